/*
 * Turns the ctl words that the control socket hands over into calls on the application delegate.
 * Each command's argument count is checked first; a wrong count is answered with ok false and the
 * usage text. Commands are matched in turn on the first word, and anything unmatched gets an
 * unknown-command reply followed by the usage.
 */
#include "app/control_commands.h"

namespace osb {

// An exact, case-sensitive match: "On" or "1" gives none, which the switch commands refuse with a
// message.
std::optional<bool> switch_word(std::string_view word) {
    if (word == "on") return true;
    if (word == "off") return false;
    return std::nullopt;
}

const char* control_usage() {
    return "usage: kestrelview-server ctl COMMAND\n"
           "  status                    show the status menu\n"
           "  public-port [PORT]        show or set the desired public port\n"
           "  private-port [PORT]       show or set the private port\n"
           "  login                     show the user name\n"
           "  set-login [USER]          set the user name and password (the password is read\n"
           "                            from the terminal with echo off, or from standard input)\n"
           "  read-folder-thumbnail [on|off]\n"
           "                            switch folder thumbnails on or off (no word: toggle)\n"
           "  support-writing [on|off]  switch changes to files on or off (no word: toggle)\n"
           "  start-at-login [on|off]   switch start at login on or off (no word: toggle)\n"
           "  help                      show these commands\n"
           "  help-page                 open the help page\n"
           "  update                    open the product page when an update is announced\n"
           "  quit                      quit the server\n";
}

control_reply run_control_command(AppDelegate& delegate, const control_request& words) {
    if (words.empty()) return {false, control_usage()};
    const std::string& command = words[0];
    // words is not empty here, so this cannot underflow; for ["public-port", "8080"] it is 1.
    std::size_t arguments = words.size() - 1;
    // For commands that take no words: the action runs only when the count is zero, so "quit now"
    // is refused and nothing quits.
    auto no_arguments = [&](auto action) -> control_reply {
        if (arguments != 0) return {false, control_usage()};
        return action();
    };
    if (command == "status") return no_arguments([&] { return control_reply{true, delegate.statusText()}; });
    if (command == "public-port" || command == "private-port") {
        bool public_port = command == "public-port";
        // With no PORT the dialog's values are shown; a single PORT is passed to savePort as the
        // unparsed text.
        if (arguments == 0)
            return public_port ? delegate.showCustomPublicPortDialog()
                               : delegate.showCustomPrivatePortDialog();
        if (arguments == 1) return delegate.savePort(public_port, words[1]);
        return {false, control_usage()};
    }
    if (command == "login") return no_arguments([&] { return delegate.showLoginDialog(); });
    if (command == "set-login") {
        // Exactly user and password are needed, so ["set-login", "bob"] is refused; the client
        // always appends the password to meet this.
        if (arguments != 2) return {false, control_usage()};
        return delegate.saveLogin(words[1], words[2]);
    }
    if (command == "read-folder-thumbnail" || command == "support-writing" ||
        command == "start-at-login") {
        if (arguments > 1) return {false, control_usage()};
        // Stays empty when no word is given and is passed on to the delegate that way.
        std::optional<bool> wanted;
        if (arguments == 1) {
            wanted = switch_word(words[1]);
            if (!wanted)
                return {false,
                        "A switch takes \"on\" or \"off\".\n" + std::string(control_usage())};
        }
        if (command == "read-folder-thumbnail") return delegate.folderThumbnail(wanted);
        if (command == "support-writing") return delegate.operationRO(wanted);
        return delegate.startAtLoginClicked(wanted);
    }
    if (command == "help")
        return no_arguments([&] { return control_reply{true, control_usage()}; });
    if (command == "help-page") return no_arguments([&] { return delegate.help(); });
    if (command == "update") return no_arguments([&] { return delegate.update(); });
    if (command == "quit") {
        // terminateApp is called before the reply is returned, so "Quitting" is sent only if that
        // call returns.
        return no_arguments([&] {
            delegate.terminateApp();
            return control_reply{true, "Quitting\n"};
        });
    }
    // The unknown command is echoed back in quotes as given, before the usage.
    return {false, "Unknown command \"" + command + "\".\n" + control_usage()};
}

}  // namespace osb
