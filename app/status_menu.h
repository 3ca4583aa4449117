// The status menu as a model, free of any toolkit: its 26 rows (title, enabled, check mark, key
// equivalent and the control command that chooses the row), the notice that row 1 shows while
// the server cannot serve its clients, and the activity icon, whose frames run while requests
// are served. Everything here runs on the main loop's thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "app/timer_source.h"

namespace osb {

struct menu_row {
    std::string title;
    bool separator = false;
    bool enabled = false;
    bool checkable = false;
    bool checked = false;
    std::string command;  // the `ctl` subcommand of the row's action; "" without one
    std::string key_equivalent;  // the key that chooses the row with the menu's modifier
};

// The status icon: "Status" when idle; while requests run, a repeating timer of a third of a
// second shows "Status1" to "Status4" in turn. Each begin counts one up; each end counts one
// down 1.5 seconds later, and the icon goes idle when the count reaches 0 (it never falls
// below). Begins and ends handed over together count together: ends on one timer.
class activity_icon {
  public:
    explicit activity_icon(timer_source& timers) : timers_(timers) {}
    ~activity_icon();
    activity_icon(const activity_icon&) = delete;
    activity_icon& operator=(const activity_icon&) = delete;

    // Requests began: counts them up; the first starts the animation.
    void startProgress(std::uint64_t count = 1);
    // Requests ended: counts them down 1.5 seconds later (dofinishProgress), on one timer.
    void finishProgress(std::uint64_t count = 1);
    // At every server start: the animation stops and the count becomes 0; delayed ends still
    // pending then find nothing to count down.
    void reset();

    std::uint64_t busy() const { return busy_; }
    const std::string& image() const { return image_; }
    [[nodiscard]] bool animating() const { return animation_ != 0; }

  private:
    void nextProgress();
    void dofinishProgress(std::uint64_t count);
    void stop_animation();

    timer_source& timers_;
    std::uint64_t busy_ = 0;
    unsigned frame_ = 0;
    std::string image_ = "Status";
    timer_source::id animation_ = 0;
    std::set<timer_source::id> pending_ends_;
};

class status_menu {
  public:
    static constexpr std::size_t row_count = 26;
    // Row numbers (from 0) of the rows that change.
    enum row : std::size_t {
        server_status = 0,
        server_address = 2,
        reachability_row = 3,
        public_address_row = 5,
        public_port_row = 6,
        private_address_row = 8,
        private_port_row = 9,
        read_folder_thumbnail = 14,
        support_writing = 15,
        start_at_login = 19,
        version = 21,
        quit = 25,
    };

    // The rows as the menu starts: "Waiting", "..." for the addresses, port 0, the version.
    explicit status_menu(timer_source& timers);

    const std::array<menu_row, row_count>& rows() const { return rows_; }
    const menu_row& at(std::size_t row) const { return rows_[row]; }
    void set_title(std::size_t row, std::string title) { rows_[row].title = std::move(title); }
    void set_checked(std::size_t row, bool on) { rows_[row].checked = on; }

    struct texts {
        std::string public_address;
        std::string reachability;
        std::string local_address;
        int public_port = 0;
        int private_port = 0;
    };
    // Rewrites rows 3, 4, 6, 7, 9 and 10.
    void update_texts(const texts& t);
    // Row 22: the version, turned into the update item (enabled, "ctl update") when announced.
    void set_update_available(bool available);

    // While the server cannot serve its clients, row 1 shows this notice in place of its title
    // ("Not serving: port 8000 is in use", "Login needed: ..."); "" once it serves, when row 1
    // shows its own title again.
    void set_notice(std::string notice) { notice_ = std::move(notice); }
    const std::string& notice() const { return notice_; }
    // The title the row shows: row 1's is the notice while there is one.
    const std::string& shown_title(std::size_t row) const {
        return row == server_status && !notice_.empty() ? notice_ : rows_[row].title;
    }

    activity_icon& icon() { return icon_; }
    const activity_icon& icon() const { return icon_; }

    // The menu as text, one row a line, for `ctl status`.
    std::string render() const;

  private:
    std::array<menu_row, row_count> rows_;
    std::string notice_;
    activity_icon icon_;
};

}  // namespace osb
