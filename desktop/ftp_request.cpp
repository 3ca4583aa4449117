#include "desktop/ftp_request.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "desktop/web_commands.h"
#include "foundation/log.h"
#include "foundation/url.h"

namespace osb {

namespace {

struct slist_deleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using slist = std::unique_ptr<curl_slist, slist_deleter>;

// A location taken apart: the server ("host[:port]") and the path on it ("/" at least).
struct location {
    std::string server;
    std::string path;
};

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// "ftp://host:port/path" or "host:port/path".
location split_location(std::string_view text) {
    const std::size_t scheme_end = text.find("://");
    if (scheme_end != std::string_view::npos) text.remove_prefix(scheme_end + 3);
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return {std::string(text), "/"};
    return {std::string(text.substr(0, slash)), std::string(text.substr(slash))};
}

// The argument as a path on `server`: a url (or server text and path) of the same server gives
// its path, a plain path is itself; another server's gives nothing.
std::optional<std::string> path_on(std::string_view argument, const std::string& server) {
    if (argument.find("://") != std::string_view::npos) {
        location at = split_location(argument);
        if (lower(at.server) != lower(server)) return std::nullopt;
        return at.path;
    }
    if (argument.size() > server.size() &&
        lower(argument.substr(0, server.size())) == lower(server) && argument[server.size()] == '/')
        return std::string(argument.substr(server.size()));
    return std::string(argument);
}

// Every byte but the unreserved ones and "/" as %XX.
std::string percent_encoded(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string url_of(const std::string& server, std::string_view path) {
    std::string relative(path);
    if (relative.empty() || relative.front() != '/') relative.insert(relative.begin(), '/');
    return "ftp://" + server + percent_encoded(relative);
}

size_t keep_body(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<mem_stream*>(user);
    const auto bytes = static_cast<std::int64_t>(size * count);
    const std::int64_t written =
        body->write(std::span<const char>(data, static_cast<std::size_t>(bytes)), 0, bytes);
    return written == bytes ? static_cast<size_t>(bytes) : 0;  // 0 ends the transfer
}

size_t give_body(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<mem_stream*>(user);
    const auto room = static_cast<std::int64_t>(size * count);
    const std::int64_t n =
        body->read(std::span<char>(data, static_cast<std::size_t>(room)), 0, room);
    return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
}

// libcurl's pseudo-headers of a no-body FTP request (given to the write function too) are not
// part of any answer.
size_t drop_headers(char*, size_t size, size_t count, void*) {
    return size * count;
}

int keep_going(void* request, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const thread_request*>(request)->cancelled.value.load() ? 1 : 0;
}

bool is_one_of(const std::string& word, std::initializer_list<const std::string*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string* w) { return *w == word; });
}

}  // namespace

ftp_reponse::ftp_reponse() {
    body.open();
}

ftp_request::ftp_request() {
    command = ftp_nlist;
    header.set("Content-type: application/xml");
    spare_number.set(0);
    result.reset();
    cancelled.set(false);
    own_thread = false;
    spare_flag.set(true);
    body.open();
    spare_word = 0;
}

void ftp_request::set_url(std::string_view new_url) {
    url.set(std::string(new_url));
}

std::unique_ptr<thread_reponse> ftp_request::execute() {
    auto answer = std::make_unique<ftp_reponse>();
    const int code = run(*answer);
    if (code != 0)
        answer->body.open();  // a failure leaves nothing received
    else
        answer->body.seek(0, seek_start);
    answer->code.set(code);
    finish_execute();
    return answer;
}

int ftp_request::run(ftp_reponse& answer) {
    for (const std::string* text :
         {&url.value, &user, &password, &first_argument, &second_argument, &command}) {
        if (holds_line_break(*text)) {
            log(log_level::warning, "desktop",
                "FTP request refused: a url, name, user or password holds a line break or a zero "
                "byte");
            return request_refused;
        }
    }
    const std::string shown = url_without_login(url.value);
    if (url.value.find("://") != std::string::npos && lower(url_scheme(url.value)) != "ftp") {
        logf(log_level::warning, "desktop", "FTP request for %s refused: not an ftp url",
             shown.c_str());
        return request_unsupported;
    }
    for (const std::string* text : {&url.value, &first_argument, &second_argument}) {
        const std::string full = text->find("://") == std::string::npos ? "ftp://" + *text : *text;
        if (!text->empty() && url_has_login(full)) {
            logf(log_level::warning, "desktop",
                 "FTP request %s refused: a login is never sent in a url", command.c_str());
            return request_refused;
        }
    }
    const location at = split_location(url.value);
    if (at.server.empty()) {
        logf(log_level::warning, "desktop", "FTP request %s refused: no server in \"%s\"",
             command.c_str(), shown.c_str());
        return request_refused;
    }

    const bool on_url = is_one_of(command, {&ftp_retr, &ftp_nlist, &ftp_list, &ftp_mem});
    const bool on_argument = is_one_of(
        command, {&ftp_dele, &ftp_mkd, &ftp_rmd, &ftp_mdtm, &ftp_size, &ftp_rename, &ftp_exist});
    if (!on_url && !on_argument) {
        logf(log_level::warning, "desktop", "FTP request %s refused: not a command made here",
             command.c_str());
        return request_unsupported;
    }
    std::string first, second;
    if (on_argument) {
        std::optional<std::string> a = path_on(first_argument, at.server);
        std::optional<std::string> b = path_on(second_argument, at.server);
        if (!a || !b || a->empty() || (command == ftp_rename && b->empty())) {
            logf(log_level::warning, "desktop",
                 "FTP request %s on %s refused: a name is missing or on another server",
                 command.c_str(), at.server.c_str());
            return request_refused;
        }
        first = *a;
        second = *b;
    }

    platform::curl_handle handle = platform::new_curl_handle();
    if (!handle) {
        log(log_level::error, "desktop", "FTP request: libcurl could not make a handle");
        return CURLE_FAILED_INIT;
    }
    CURL* h = handle.get();
    char error[CURL_ERROR_SIZE] = {};
    platform::set_time_limits(h, limits);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    // A server that stops answering between commands ends the request as a slow transfer does.
    if (limits.low_speed_time.count() > 0)
        curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                         static_cast<long>(limits.low_speed_time.count()));
    curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, keep_going);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, static_cast<thread_request*>(this));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, drop_headers);

    slist quote;
    std::string target;
    if (command == ftp_retr) {
        target = url_of(at.server, at.path);
    } else if (command == ftp_nlist || command == ftp_list) {
        std::string folder = at.path;
        if (folder.back() != '/') folder += '/';
        target = url_of(at.server, folder);
        if (command == ftp_nlist) curl_easy_setopt(h, CURLOPT_DIRLISTONLY, 1L);
    } else if (command == ftp_mem) {
        target = url_of(at.server, at.path);
        body.seek(0, seek_start);
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, give_body);
        curl_easy_setopt(h, CURLOPT_READDATA, &body);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size.value));
    } else if (command == ftp_mdtm || command == ftp_size || command == ftp_exist) {
        target = url_of(at.server, first);
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(h, CURLOPT_FILETIME, 1L);
    } else {
        target = url_of(at.server, "/");
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        curl_slist* list = nullptr;
        if (command == ftp_rename) {
            list = curl_slist_append(list, ("RNFR " + first).c_str());
            if (list) list = curl_slist_append(list, ("RNTO " + second).c_str());
        } else {
            list = curl_slist_append(list, (command + " " + first).c_str());
        }
        quote.reset(list);
        if (!quote) return CURLE_OUT_OF_MEMORY;
        curl_easy_setopt(h, CURLOPT_QUOTE, quote.get());
    }
    curl_easy_setopt(h, CURLOPT_URL, target.c_str());
    if (command != ftp_retr && command != ftp_nlist && command != ftp_list)
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, drop_headers);
    CURLcode done = curl_easy_perform(h);
    if (command == ftp_exist && done != CURLE_OK && done != CURLE_ABORTED_BY_CALLBACK) {
        // Not a file: a folder?
        std::string folder = first;
        if (folder.back() != '/') folder += '/';
        const std::string as_folder = url_of(at.server, folder);
        curl_easy_setopt(h, CURLOPT_URL, as_folder.c_str());
        error[0] = 0;
        done = curl_easy_perform(h);
    }
    if (done != CURLE_OK) {
        if (command != ftp_exist)
            logf(log_level::warning, "desktop", "FTP %s on %s failed: %s", command.c_str(),
                 at.server.c_str(), error[0] ? error : curl_easy_strerror(done));
        return static_cast<int>(done);
    }
    if (command == ftp_size) {
        curl_off_t size = -1;
        curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
        if (size < 0) return CURLE_FTP_COULDNT_RETR_FILE;
        const std::string text = std::to_string(size);
        answer.body.write(std::span<const char>(text.data(), text.size()), 0,
                          static_cast<std::int64_t>(text.size()));
    }
    return 0;
}

}  // namespace osb
