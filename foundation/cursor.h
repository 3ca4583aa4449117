// The mouse cursor's shape and visibility. The state and the table of kinds live here; showing,
// hiding and setting go to a cursor_display that a front end with windows installs. Without one
// (headless) the state is kept and nothing is shown.
#pragma once

#include <string_view>

namespace osb {

// What puts a cursor on screen. Names are freedesktop cursor names ("text", "crosshair", ...).
class cursor_display {
  public:
    virtual ~cursor_display() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void set(std::string_view cursor_name) = 0;
};

// Installs the display (null: none). The caller keeps it alive while installed.
void set_cursor_display(cursor_display* display);

// The cursor name of a kind: 1 "text"; 2, 5 and 9 "crosshair"; 3 "ns-resize"; 4 and 6
// "ew-resize"; 7 "pointer"; 8 "context-menu"; 0 and any other "default".
std::string_view cursor_name(int kind);

void show_cursor();
void hide_cursor();
// Visible until hide_cursor is called.
[[nodiscard]] bool cursor_visible();
// Shows the cursor of the kind and keeps the kind as the current one.
void set_cursor(int kind);
// 0 until set_cursor is called.
int current_cursor();
// set_cursor with the current kind.
void reapply_cursor();

}  // namespace osb
