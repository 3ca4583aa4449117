/*
 * Shows each notification after a delay on the notifier's own run loop, through a given show
 * function or by default through libnotify, and logs the notification when showing fails. The
 * destructor sets a closed flag on that loop's thread before quitting, so timers still pending do
 * nothing.
 */
#include "app/platform/desktop_notifier.h"

#include <libnotify/notify.h>

#include <memory>

#include "foundation/platform/glib_owners.h"
#include "app/platform/secret_service_store.h"
#include "foundation/log.h"

namespace osb::platform {

namespace {

// Runs on the notifier's thread only: libnotify is not used from anywhere else.
bool show_with_libnotify(const std::string& title, const std::string& text, bool sound) {
    // With no session bus there is no notification server to reach; false sends the caller to the
    // log.
    if (!session_bus_present()) return false;
    // Initialised once on this thread and reused by later notifications.
    if (!notify_is_initted() && !notify_init("Kestrelview Server")) return false;
    std::unique_ptr<NotifyNotification, object_unref> note(
        notify_notification_new(title.c_str(), text.c_str(), nullptr));
    if (!note) return false;
    // The sound hint names a sound-theme event; otherwise the server is asked to stay silent.
    if (sound) {
        notify_notification_set_hint(note.get(), "sound-name",
                                     g_variant_new_string("message-new-instant"));
    } else {
        notify_notification_set_hint(note.get(), "suppress-sound", g_variant_new_boolean(TRUE));
    }
    GError* raw = nullptr;
    bool shown = notify_notification_show(note.get(), &raw);
    glib_error error(raw);
    // Only a true result with no GError counts as shown.
    return shown && !error;
}

}  // namespace

desktop_notifier::desktop_notifier(std::chrono::milliseconds delay, show_function show)
    : delay_(delay), show_(std::move(show)) {
    // An empty function means libnotify, remembered so the destructor undoes its initialisation.
    if (!show_) {
        show_ = show_with_libnotify;
        uses_libnotify_ = true;
    }
    // The loop is new, so it starts.
    (void)loop_.start();
}

desktop_notifier::~desktop_notifier() {
    // A loop that quit already has nothing left to close.
    (void)loop_.post_and_wait([this] {
        // Set on the loop's thread, so any timer that fires after this returns at once instead of
        // using this object.
        closed_ = true;
        if (uses_libnotify_ && notify_is_initted()) notify_uninit();
    });
    loop_.quit();
}

void desktop_notifier::post_user_notification(const std::string& title, const std::string& text,
                                              bool play_sound) {
    // Title and text are captured by value because the caller's strings may be gone when the timer
    // fires.
    loop_.add_timer(delay_, false, [this, title, text, play_sound] {
        if (closed_) return;
        if (!show_(title, text, play_sound))
            osb::log(osb::log_level::info, "app", "Notification: " + title + ": " + text);
    });
}

}  // namespace osb::platform
