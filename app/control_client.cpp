/*
 * Runs the ctl side in the client process, sending one request and printing its reply. For
 * set-login it asks for the user name and password itself, reading them from the terminal or
 * standard input and appending them as words. The words then go to the control socket, and the
 * reply's text goes to stdout when ok or stderr when refused. While a password is typed, echo is
 * off and the saved terminal settings are shared with a signal handler, so Ctrl-C still restores
 * them.
 */
#include "app/control_client.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>

#include "app/control_commands.h"
#include "app/control_socket.h"
#include "app/platform/runtime_folder.h"

namespace osb {

namespace {

// The terminal's settings while echo is off, restored on every way out (Ctrl-C included).
termios saved_terminal;
// Set only once tcsetattr has really turned echo off, so restore_terminal never writes back
// settings it did not save; sig_atomic_t because the signal handler reads it.
volatile sig_atomic_t echo_is_off = 0;

void restore_terminal() {
    if (echo_is_off) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    echo_is_off = 0;
}

// Restores the terminal, then re-raises the signal under its default action so the process still
// ends as the interrupt asked.
void interrupted(int signal) {
    restore_terminal();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

std::string read_line_from_terminal(const char* prompt, bool hide) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    // Echo is turned off only when the terminal's settings could be read; otherwise the line is
    // read with echo on.
    if (hide && ::tcgetattr(STDIN_FILENO, &saved_terminal) == 0) {
        termios quiet = saved_terminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::signal(SIGINT, interrupted);
        ::signal(SIGTERM, interrupted);
        if (::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0) echo_is_off = 1;
    }
    std::string line;
    std::getline(std::cin, line);
    // Removes the handlers and prints the newline that the hidden Enter did not show.
    if (hide) {
        restore_terminal();
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        std::fputs("\n", stderr);
    }
    return line;
}

}  // namespace

std::string password_from_stream(std::istream& in) {
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Only one final line end is dropped: "pw\r\n" gives "pw", but "pw\n\n" gives "pw\n".
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

std::string control_socket_path() {
    std::string folder = platform::runtime_folder_path();
    return folder.empty() ? std::string() : folder + "/control";
}

int run_control_client(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments[0] == "-h" || arguments[0] == "--help" ||
        (arguments.size() == 1 && arguments[0] == "help")) {
        std::fputs(control_usage(), arguments.empty() ? stderr : stdout);
        // No arguments at all is a usage error (status 2, usage on stderr); an explicit help
        // request succeeds with the usage on stdout.
        return arguments.empty() ? 2 : 0;
    }
    control_request words = arguments;
    if (words[0] == "set-login") {
        // A second word after the user name would be a password typed into argv, so it is refused
        // before anything is sent.
        if (words.size() > 2) {
            std::fputs("The password is never given on the command line.\n", stderr);
            std::fputs(control_usage(), stderr);
            return 2;
        }
        bool terminal = ::isatty(STDIN_FILENO);
        if (words.size() == 1) {
            if (!terminal) {
                std::fputs("Give the user name: kestrelview-server ctl set-login USER\n", stderr);
                return 2;
            }
            words.push_back(read_line_from_terminal("User Name: ", false));
        }
        // The password becomes the third word, matching the server's set-login USER PASSWORD.
        words.push_back(terminal ? read_line_from_terminal("password: ", true)
                                 : password_from_stream(std::cin));
    }
    std::string path = control_socket_path();
    std::optional<control_reply> reply = send_control_request(path, words);
    // Every failure of send_control_request, from a missing runtime folder to a refused
    // connection, a timeout or an empty answer, is reported as no server running.
    if (!reply) {
        std::fputs("Kestrelview Server is not running.\n", stderr);
        return 1;
    }
    std::fputs(reply->text.c_str(), reply->ok ? stdout : stderr);
    return reply->ok ? 0 : 1;
}

}  // namespace osb
