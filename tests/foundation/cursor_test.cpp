// Tests of the cursor model on a display that records what it is asked to show.
#include "foundation/cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace osb {
namespace {

// Stands in for a real display: show and hide are stored by name and set by the cursor name it was
// given, so a test can compare the exact sequence of calls.
class recording_display final : public cursor_display {
  public:
    void show() override { calls.push_back("show"); }
    void hide() override { calls.push_back("hide"); }
    void set(std::string_view name) override { calls.push_back(std::string(name)); }
    std::vector<std::string> calls;
};

// Installs a recording display for one test and takes it away after.
struct installed_display {
    recording_display display;
    // The display is module-wide state; the destructor removes it first, so the restoring calls
    // reach no display, then puts back kind 0 and a visible cursor for the next test.
    installed_display() { set_cursor_display(&display); }
    ~installed_display() {
        set_cursor_display(nullptr);
        set_cursor(0);
        show_cursor();
    }
};

TEST(Cursor, KindsMapToTheirCursorNames) {
    // Kinds outside the table, such as 10 and -1, map to "default", and several kinds share
    // crosshair or ew-resize; each set_cursor must make exactly one set call carrying that name.
    const std::vector<std::pair<int, std::string>> kinds = {
        {0, "default"},      {1, "text"},      {2, "crosshair"}, {3, "ns-resize"},
        {4, "ew-resize"},    {5, "crosshair"}, {6, "ew-resize"}, {7, "pointer"},
        {8, "context-menu"}, {9, "crosshair"}, {10, "default"},  {-1, "default"},
    };
    installed_display d;
    for (const auto& [kind, name] : kinds) {
        SCOPED_TRACE(kind);
        d.display.calls.clear();
        set_cursor(kind);
        EXPECT_EQ(current_cursor(), kind);
        EXPECT_EQ(d.display.calls, (std::vector<std::string>{name}));
        EXPECT_EQ(cursor_name(kind), name);
    }
}

TEST(Cursor, ReapplyShowsTheCurrentKindAgain) {
    installed_display d;
    set_cursor(5);
    EXPECT_EQ(current_cursor(), 5);
    reapply_cursor();
    // reapply_cursor sends the name again even though the kind did not change.
    EXPECT_EQ(d.display.calls, (std::vector<std::string>{"crosshair", "crosshair"}));
}

TEST(Cursor, ShowAndHideKeepTheVisibility) {
    installed_display d;
    EXPECT_TRUE(cursor_visible());
    hide_cursor();
    EXPECT_FALSE(cursor_visible());
    show_cursor();
    EXPECT_TRUE(cursor_visible());
    // Each visibility change reaches the display exactly once.
    EXPECT_EQ(d.display.calls, (std::vector<std::string>{"hide", "show"}));
}

// With no display, the calls only change the kept kind and visibility; the test ends on kind 0 and
// visible so later tests start from the defaults.
TEST(Cursor, HeadlessKeepsTheStateOnly) {
    set_cursor_display(nullptr);
    set_cursor(7);
    hide_cursor();
    EXPECT_EQ(current_cursor(), 7);
    EXPECT_FALSE(cursor_visible());
    reapply_cursor();
    show_cursor();
    set_cursor(0);
    EXPECT_TRUE(cursor_visible());
}

}  // namespace
}  // namespace osb
