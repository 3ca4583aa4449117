// osb::command, osb::macro_command and osb::undo_redo_history.
#include "foundation/undo_history.h"

#include <algorithm>

namespace osb {
namespace {

// Points to the most recently constructed or copy-constructed history. A destructor clears it only
// while it still points there, and assignment leaves it as it is.
undo_redo_history* current_history = nullptr;

}  // namespace

void macro_command::perform() {
    for (auto& c : commands) c->perform();
}

// Reverts in reverse order, so the last command performed is the first one undone.
void macro_command::revert() {
    for (auto it = commands.rbegin(); it != commands.rend(); ++it) (*it)->revert();
}

undo_redo_history::undo_redo_history() {
    current_history = this;
}

// Copies executing and index only, so the new history starts with no commands.
undo_redo_history::undo_redo_history(const undo_redo_history& other)
    : executing(other.executing.value), index(other.index.value) {
    current_history = this;
}

undo_redo_history& undo_redo_history::operator=(const undo_redo_history& other) {
    if (this != &other) {
        executing.set(other.executing.value);
        index.set(other.index.value);
    }
    return *this;
}

undo_redo_history::~undo_redo_history() {
    if (current_history == this) current_history = nullptr;
}

undo_redo_history* undo_redo_history::history_instance() {
    return current_history;
}

// Null commands are ignored without events. Recording with 5 commands and index 2 keeps 3 and
// drops the 2 redo commands. A max_size of 3 then trims from the front until fewer than 3 remain,
// the new command is pushed, and index becomes 2. When not recording, the list holds only the new
// command, at index 0.
void undo_redo_history::add_command(std::unique_ptr<command> c) {
    if (!c) return;
    command* added_command = c.get();
    int new_index = 0;
    if (recording.value) {
        // The redo tail: everything after index, kept within the list whatever index holds
        // (clear leaves index as it was).
        const auto size = static_cast<long long>(commands_.size());
        const long long keep = std::clamp(static_cast<long long>(index.value) + 1, 0LL, size);
        commands_.erase(commands_.begin() + keep, commands_.end());
        if (max_size.value != -1) {
            while (!commands_.empty() &&
                   static_cast<long long>(commands_.size()) >= max_size.value) {
                commands_.erase(commands_.begin());
            }
        }
        commands_.push_back(std::move(c));
        new_index = count() - 1;
    } else {
        commands_.clear();
        commands_.push_back(std::move(c));
    }
    index.set(new_index);
    command_added.invoke(added_command);
    added.fire();
}

// An index of -1 means every command is undone.
bool undo_redo_history::can_undo() const {
    return index.value >= 0 && index.value < count();
}

bool undo_redo_history::can_redo() const {
    return index.value >= -1 && static_cast<long long>(index.value) + 1 < count();
}

void undo_redo_history::undo() {
    if (!can_undo()) return;
    executing.set(true);
    commands_[static_cast<std::size_t>(index.value)]->revert();
    index.set(index.value - 1);
    executing.set(false);
    updated.fire();
}

void undo_redo_history::redo() {
    if (!can_redo()) return;
    executing.set(true);
    commands_[static_cast<std::size_t>(index.value + 1)]->perform();
    index.set(index.value + 1);
    executing.set(false);
    updated.fire();
}

// updated is blocked during the steps, so it fires once at the end. A step that leaves index
// unchanged stops the loop. With 5 commands and index 3, go_to(10) redoes to 4 and then stops.
void undo_redo_history::go_to(int position) {
    const bool was_blocked = updated.blocked;
    updated.blocked = true;
    while (index.value != position) {
        const int before = index.value;
        if (index.value < position)
            redo();
        else
            undo();
        if (index.value == before) break;
    }
    updated.blocked = was_blocked;
    updated.fire();
}

// The index is kept and no event fires, so can_undo and can_redo are false until a command is
// added.
void undo_redo_history::clear() {
    commands_.clear();
}

command* undo_redo_history::command_at(int position) const {
    if (position < 0 || position >= count()) return nullptr;
    return commands_[static_cast<std::size_t>(position)].get();
}

command* undo_redo_history::undo_command() const {
    return can_undo() ? command_at(index.value) : nullptr;
}

command* undo_redo_history::redo_command() const {
    return can_redo() ? command_at(index.value + 1) : nullptr;
}

std::string undo_redo_history::undo_name() const {
    const command* c = undo_command();
    return c != nullptr ? c->name : std::string();
}

std::string undo_redo_history::redo_name() const {
    const command* c = redo_command();
    return c != nullptr ? c->name : std::string();
}

}  // namespace osb
