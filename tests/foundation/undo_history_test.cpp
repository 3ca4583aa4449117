// Tests of the undo model: the history's sequences as one table, the macro command's order,
// jumps past both ends, the process-wide history, and the trimming and cutting edges.
#include "foundation/undo_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace osb {
namespace {

// What the commands did and when they were freed, in order: "+A" performed, "-A" reverted,
// "~A" freed.
using journal = std::vector<std::string>;

class journal_command : public command {
  public:
    journal_command(std::string n, journal& log) : log_(log) { name = std::move(n); }
    ~journal_command() override { log_.push_back("~" + name); }
    void perform() override { log_.push_back("+" + name); }
    void revert() override { log_.push_back("-" + name); }

  private:
    journal& log_;
};

struct history_counts {
    int updated = 0;
    int added = 0;
    std::vector<command*> handed;
    void on_updated() { ++updated; }
    void on_added() { ++added; }
    void on_command(command* c) { handed.push_back(c); }
};

// The names in the history, oldest first.
std::string names(const undo_redo_history& h) {
    std::string out;
    for (int i = 0; i < h.count(); ++i) out += h.command_at(i)->name;
    return out;
}

// One step of a sequence: "add X", "undo", "redo", "goto N", "max N", "clear", "norec".
struct step_case {
    const char* label;
    std::vector<std::string> steps;
    std::string list;       // the names afterwards
    int index;              // index afterwards
    std::string undo_name;  // afterwards
    std::string redo_name;
    journal log;  // what was performed, reverted and freed along the way
};

void run_step(undo_redo_history& h, const std::string& step, journal& log) {
    const auto space = step.find(' ');
    const std::string verb = step.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : step.substr(space + 1);
    if (verb == "add") {
        h.add_command(std::make_unique<journal_command>(arg, log));
    } else if (verb == "undo") {
        h.undo();
    } else if (verb == "redo") {
        h.redo();
    } else if (verb == "goto") {
        h.go_to(std::stoi(arg));
    } else if (verb == "max") {
        h.max_size.set(std::stoi(arg));
    } else if (verb == "clear") {
        h.clear();
    } else if (verb == "norec") {
        h.recording.set(false);
    } else {
        FAIL() << "unknown step " << step;
    }
}

TEST(UndoHistory, Sequences) {
    const std::vector<step_case> cases = {
        {"new history", {}, "", 0, "", "", {}},
        {"add A, add B", {"add A", "add B"}, "AB", 1, "B", "", {}},
        {"add A, add B, undo", {"add A", "add B", "undo"}, "AB", 0, "A", "B", {"-B"}},
        {"adding after an undo frees the redo tail",
         {"add A", "add B", "undo", "add C"},
         "AC",
         1,
         "C",
         "",
         {"-B", "~B"}},
        {"undo to -1, then add frees all",
         {"add A", "add B", "undo", "add C", "undo", "undo", "add D"},
         "D",
         0,
         "D",
         "",
         {"-B", "~B", "-C", "-A", "~A", "~C"}},
        {"undo at -1 does nothing", {"add A", "undo", "undo"}, "A", -1, "", "A", {"-A"}},
        {"redo at the end does nothing", {"add A", "redo"}, "A", 0, "A", "", {}},
        {"undo then redo",
         {"add A", "add B", "undo", "undo", "redo"},
         "AB",
         0,
         "A",
         "B",
         {"-B", "-A", "+A"}},
        {"max 2 frees the oldest", {"max 2", "add A", "add B", "add C"}, "BC", 1, "C", "", {"~A"}},
        {"max 0 empties the list before each add (it looped forever)",
         {"max 0", "add A", "add B"},
         "B",
         0,
         "B",
         "",
         {"~A"}},
        {"max below -1 empties the list too (it looped forever)",
         {"max -5", "add A", "add B", "add C"},
         "C",
         0,
         "C",
         "",
         {"~A", "~B"}},
        {"without recording only the last command stays",
         {"add A", "add B", "norec", "add C"},
         "C",
         0,
         "C",
         "",
         {"~A", "~B"}},
        {"clear keeps the index; add after it stays within the list",
         {"add A", "add B", "add C", "clear", "add D"},
         "D",
         0,
         "D",
         "",
         {"~A", "~B", "~C"}},
        {"clear, then undo and redo do nothing",
         {"add A", "clear", "undo", "redo"},
         "",
         0,
         "",
         "",
         {"~A"}},
        {"goto past the end stops at the last",
         {"add A", "add B", "add C", "goto -1", "goto 7"},
         "ABC",
         2,
         "C",
         "",
         {"-C", "-B", "-A", "+A", "+B", "+C"}},
        {"goto below -1 stops at -1",
         {"add A", "add B", "goto -9"},
         "AB",
         -1,
         "",
         "A",
         {"-B", "-A"}},
        {"goto inside", {"add A", "add B", "add C", "goto 0"}, "ABC", 0, "A", "B", {"-C", "-B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        journal log;
        {
            undo_redo_history h;
            for (const auto& s : c.steps) run_step(h, s, log);
            EXPECT_EQ(names(h), c.list);
            EXPECT_EQ(h.index.value, c.index);
            EXPECT_EQ(h.undo_name(), c.undo_name);
            EXPECT_EQ(h.redo_name(), c.redo_name);
            EXPECT_EQ(h.can_undo(), !c.undo_name.empty());
            EXPECT_EQ(h.can_redo(), !c.redo_name.empty());
            EXPECT_EQ(log, c.log);
        }
        // Destruction frees what is left: every added command freed exactly once.
        const auto adds = std::count_if(c.steps.begin(), c.steps.end(),
                                        [](const std::string& s) { return s.starts_with("add"); });
        const auto frees =
            std::count_if(log.begin(), log.end(), [](const std::string& e) { return e[0] == '~'; });
        EXPECT_EQ(frees, adds);
    }
}

TEST(UndoHistory, EventsOfAddUndoRedoAndJumps) {
    journal log;
    undo_redo_history h;
    history_counts counts;
    h.updated.connect(funct<history_counts>(&counts, &history_counts::on_updated));
    h.added.connect(funct<history_counts>(&counts, &history_counts::on_added));
    h.command_added.add(
        delegate_funct_p1<history_counts, command*>(&counts, &history_counts::on_command));

    bool executing_seen = false;
    struct probe_command : command {
        undo_redo_history* history;
        bool* seen;
        void revert() override { *seen = history->executing.value; }
    };
    auto probe = std::make_unique<probe_command>();
    probe->history = &h;
    probe->seen = &executing_seen;
    command* probe_ptr = probe.get();
    h.add_command(std::make_unique<journal_command>("A", log));
    h.add_command(std::move(probe));
    EXPECT_EQ(counts.added, 2);
    ASSERT_EQ(counts.handed.size(), 2u);
    EXPECT_EQ(counts.handed[1], probe_ptr);  // the command itself
    EXPECT_EQ(counts.updated, 0);

    h.undo();
    EXPECT_TRUE(executing_seen);
    EXPECT_FALSE(h.executing.value);
    EXPECT_EQ(counts.updated, 1);
    h.redo();
    EXPECT_EQ(counts.updated, 2);
    h.go_to(-1);  // two steps, one firing
    EXPECT_EQ(counts.updated, 3);
    h.go_to(50);  // past the end: stops at the last
    EXPECT_EQ(h.index.value, 1);
    EXPECT_EQ(counts.updated, 4);
    h.undo();
    h.undo();
    h.undo();  // at -1: nothing, no firing
    EXPECT_EQ(counts.updated, 6);
}

TEST(UndoHistory, MacroRevertsInReverseOrderAndFreesItsCommands) {
    journal log;
    {
        macro_command macro;
        for (const char* n : {"X", "Y", "Z"})
            macro.commands.push_back(std::make_unique<journal_command>(n, log));
        macro.perform();
        macro.revert();
    }
    EXPECT_EQ(log, (journal{"+X", "+Y", "+Z", "-Z", "-Y", "-X", "~X", "~Y", "~Z"}));
}

TEST(UndoHistory, ProcessWideHistoryIsTheLastConstructedUntilDestroyed) {
    auto first = std::make_unique<undo_redo_history>();
    EXPECT_EQ(undo_redo_history::history_instance(), first.get());
    {
        undo_redo_history second;
        EXPECT_EQ(undo_redo_history::history_instance(), &second);
    }
    EXPECT_EQ(undo_redo_history::history_instance(), nullptr);  // no dangling pointer
    first.reset();
    EXPECT_EQ(undo_redo_history::history_instance(), nullptr);
}

TEST(UndoHistory, CopyTakesIndexAndExecutingOnly) {
    journal log;
    undo_redo_history h;
    h.add_command(std::make_unique<journal_command>("A", log));
    h.add_command(std::make_unique<journal_command>("B", log));
    undo_redo_history copy(h);
    EXPECT_EQ(copy.index.value, 1);
    EXPECT_EQ(copy.count(), 0);
    EXPECT_EQ(undo_redo_history::history_instance(), &copy);
    undo_redo_history assigned;
    assigned = h;
    EXPECT_EQ(assigned.index.value, 1);
    EXPECT_EQ(assigned.count(), 0);
}

}  // namespace
}  // namespace osb
