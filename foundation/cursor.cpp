// The cursor state and its display. Like every user-interface service of the framework it is
// used from the main thread only.
#include "foundation/cursor.h"

namespace osb {
namespace {

struct cursor_state {
    bool visible = true;
    int kind = 0;
    cursor_display* display = nullptr;
};

// The state is made on first use and shared by every call. With no display installed, it still
// records visibility and kind.
cursor_state& state() {
    static cursor_state s;
    return s;
}

}  // namespace

void set_cursor_display(cursor_display* display) {
    state().display = display;
}

std::string_view cursor_name(int kind) {
    switch (kind) {
        case 1:
            return "text";
        case 2:
        case 5:
        case 9:
            return "crosshair";
        case 3:
            return "ns-resize";
        case 4:
        case 6:
            return "ew-resize";
        case 7:
            return "pointer";
        case 8:
            return "context-menu";
        default:
            return "default";
    }
}

void show_cursor() {
    state().visible = true;
    if (state().display != nullptr) state().display->show();
}

void hide_cursor() {
    state().visible = false;
    if (state().display != nullptr) state().display->hide();
}

bool cursor_visible() {
    return state().visible;
}

// The display is told first, and then the kind is kept. Kinds without a name of their own show as
// "default", but they are kept as given.
void set_cursor(int kind) {
    if (state().display != nullptr) state().display->set(cursor_name(kind));
    state().kind = kind;
}

int current_cursor() {
    return state().kind;
}

// Resends the kept kind, so that a display installed later can be brought up to date.
void reapply_cursor() {
    set_cursor(current_cursor());
}

}  // namespace osb
