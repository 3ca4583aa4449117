#include "desktop/ftp_request.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/ftp_connections.h"
#include "desktop/ftp_transfer.h"
#include "desktop/transfer_watch.h"
#include "desktop/web_commands.h"
#include "foundation/log.h"
#include "foundation/url.h"

namespace osb {

namespace {

using ftp_transfer::location;

struct slist_deleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using slist = std::unique_ptr<curl_slist, slist_deleter>;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The bytes received, held to a cap, so that they are copied once and never held twice over: in
// one block made as large as the server says the file is (when that is within the cap), or,
// without a size (a listing), as large as the cap (up to a limit): the block is only reserved,
// and memory is taken as the bytes fill it. Past the limit, further blocks are joined at the
// end. Or the bytes are handed on as they arrive.
struct received {
    CURL* handle = nullptr;
    std::int64_t cap = 0;
    const std::function<bool(std::span<const char>)>* deliver = nullptr;
    bool sized = false;
    bool over = false;  // the server sent more than the cap, or announced more
    std::int64_t count = 0;
    // The size the server announced (its SIZE reply, its "150" reply's "(N bytes)"), -1 before
    // any; `contradicted` when two announcements differ.
    std::int64_t announced = -1;
    bool contradicted = false;
    transfer_watch* watch = nullptr;
    std::vector<std::vector<char>> blocks;

    // The bytes in one block; the blocks are emptied.
    std::vector<char> joined() {
        if (blocks.size() == 1) return std::move(blocks.front());
        std::vector<char> all;
        // Reserved, not filled: the pages are only touched as the blocks are copied in.
        all.reserve(static_cast<std::size_t>(count));
        for (std::vector<char>& block : blocks) {
            all.insert(all.end(), block.begin(), block.end());
            std::vector<char>().swap(block);
        }
        blocks.clear();
        return all;
    }
};

constexpr std::int64_t largest_first_block = std::int64_t{256} << 20;
constexpr std::size_t later_block = std::size_t{4} << 20;

size_t keep_body(char* data, size_t size, size_t count, void* user) {
    auto* into = static_cast<received*>(user);
    const std::size_t n = size * count;
    if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(into->cap - into->count)) {
        into->over = true;
        return 0;  // ends the transfer
    }
    into->count += static_cast<std::int64_t>(n);
    if (into->deliver != nullptr) return (*into->deliver)(std::span<const char>(data, n)) ? n : 0;
    try {
        if (!into->sized) {
            into->sized = true;
            const std::int64_t expected = into->announced;
            into->blocks.emplace_back().reserve(static_cast<std::size_t>(
                expected > 0 && expected <= into->cap ? expected
                                                      : std::min(into->cap, largest_first_block)));
        }
        std::size_t at = 0;
        while (at < n) {
            std::vector<char>& block = into->blocks.back();
            const std::size_t room = block.capacity() - block.size();
            if (room == 0) {
                into->blocks.emplace_back().reserve(later_block);
                continue;
            }
            const std::size_t part = std::min(room, n - at);
            block.insert(block.end(), data + at, data + at + part);
            at += part;
        }
    } catch (const std::exception&) {
        return 0;  // ends the transfer
    }
    return n;
}

// The size a reply line announces: "213 N" (to SIZE), or a "150" reply ending in "(N bytes)";
// -1 for any other line.
std::int64_t size_in_reply(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    std::string_view digits;
    if (line.starts_with("213 ")) {
        digits = line.substr(4);
    } else if (line.starts_with("150")) {
        const std::size_t open = line.rfind('(');
        const std::size_t words = line.find(" bytes)", open);
        if (open == std::string_view::npos || words == std::string_view::npos) return -1;
        digits = line.substr(open + 1, words - open - 1);
    } else {
        return -1;
    }
    std::int64_t size = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    return error == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
                   size >= 0
               ? size
               : -1;
}

// The control replies of a file's transfer: a size announced past the cap ends it before a byte
// comes; the size announced is what the transfer must bring.
size_t note_announced_size(char* data, size_t size, size_t count, void* user) {
    auto* into = static_cast<received*>(user);
    const std::size_t n = size * count;
    const std::int64_t said = size_in_reply(std::string_view(data, n));
    if (said < 0) return n;
    if (into->announced >= 0 && into->announced != said) into->contradicted = true;
    into->announced = said;
    if (into->watch != nullptr) into->watch->announce(said);
    if (said > into->cap) {
        into->over = true;
        return 0;  // ends the transfer
    }
    return n;
}

// libcurl's pseudo-headers of a no-body FTP request (given to the write function too) are not
// part of any answer.
size_t drop_bytes(char*, size_t size, size_t count, void*) {
    return size * count;
}

bool is_one_of(const std::string& word, std::initializer_list<const std::string*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string* w) { return *w == word; });
}

std::string as_folder(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// The folder holding the file at path ("/" for a file at the top).
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "/" : path.substr(0, slash + 1);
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
        (void)answer->body.seek(0, seek_start);  // a memory stream's start: never fails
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
    const location at = ftp_transfer::split_location(url.value);
    if (at.server.empty()) {
        logf(log_level::warning, "desktop", "FTP request %s refused: no server in \"%s\"",
             command.c_str(), shown.c_str());
        return request_refused;
    }

    const bool on_url =
        is_one_of(command, {&ftp_retr, &ftp_nlist, &ftp_list, &ftp_mem, &ftp_stor});
    const bool on_argument = is_one_of(
        command, {&ftp_dele, &ftp_mkd, &ftp_rmd, &ftp_mdtm, &ftp_size, &ftp_rename, &ftp_exist});
    if (!on_url && !on_argument) {
        logf(log_level::warning, "desktop", "FTP request %s refused: not a command made here",
             command.c_str());
        return request_unsupported;
    }
    std::string first, second;
    if (on_argument) {
        std::optional<std::string> a = ftp_transfer::path_on(first_argument, at.server);
        std::optional<std::string> b = ftp_transfer::path_on(second_argument, at.server);
        if (!a || !b || ftp_transfer::command_path(*a).empty() ||
            (command == ftp_rename && ftp_transfer::command_path(*b).empty())) {
            logf(log_level::warning, "desktop",
                 "FTP request %s on %s refused: a name is missing or on another server",
                 command.c_str(), at.server.c_str());
            return request_refused;
        }
        first = *a;
        second = *b;
    }
    if ((command == ftp_mem || command == ftp_stor) && at.path.back() == '/') {
        logf(log_level::warning, "desktop", "FTP request %s refused: \"%s\" names no file",
             command.c_str(), shown.c_str());
        return request_refused;
    }

    if (command == ftp_mem) {
        ftp_transfer::store_target target{at.server, at.path, user, password, limits};
        target.reply_time = reply_time;
        target.speed_grace = speed_grace;
        target.append = append;
        return ftp_transfer::store(target, body.contents(), command, this, stop);
    }

    ftp_connections::lease handle = ftp_connections::borrow(at.server, user);
    if (!handle) {
        log(log_level::error, "desktop", "FTP request: libcurl could not make a handle");
        return CURLE_FAILED_INIT;
    }
    CURL* h = handle.get();
    char error[CURL_ERROR_SIZE] = {};
    // A file's transfer is held to the floor; a listing or a command to its whole time below.
    const bool file = command == ftp_retr;
    const std::int64_t file_cap = std::max<std::int64_t>(deliver ? disk_cap : memory_cap, 0);
    transfer_watch watch(file ? limits.low_speed_bytes : 0, speed_grace, file_cap, this, stop);
    ftp_transfer::prepare(h, user, password, limits, reply_time, error, &watch);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, drop_bytes);

    slist quote;
    std::string target;
    received bytes;
    bytes.handle = h;
    const bool listing = command == ftp_nlist || command == ftp_list;
    if (command == ftp_retr || listing) {
        if (listing) {
            target = ftp_transfer::url_of(at.server, as_folder(at.path));
            if (command == ftp_nlist) curl_easy_setopt(h, CURLOPT_DIRLISTONLY, 1L);
            bytes.cap = std::max<std::int64_t>(listing_cap, 0);
        } else {
            target = ftp_transfer::url_of(at.server, at.path);
            bytes.cap = file_cap;
            if (deliver) bytes.deliver = &deliver;
            // libcurl stops reading at the size a server announces and calls that whole: a
            // file is read to the end of its data connection, and what came is then held to
            // what was announced. SIZE is asked here (on the file's folder, where libcurl has
            // gone by then) so that its reply is seen; a server without it still sends.
            curl_easy_setopt(h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
            const std::size_t slash = at.path.find_last_of('/');
            const std::string name = at.path.substr(slash == std::string::npos ? 0 : slash + 1);
            if (!name.empty()) {
                quote.reset(curl_slist_append(nullptr, ("*SIZE " + name).c_str()));
                if (!quote) return CURLE_OUT_OF_MEMORY;
                curl_easy_setopt(h, CURLOPT_PREQUOTE, quote.get());
            }
            bytes.watch = &watch;
            curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, note_announced_size);
            curl_easy_setopt(h, CURLOPT_HEADERDATA, &bytes);
        }
        // A file the server says is larger is not even started.
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(bytes.cap));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keep_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &bytes);
    } else if (command == ftp_stor) {
        // The login and the target's folder are tried now; the bytes go when the body closes.
        target = ftp_transfer::url_of(at.server, folder_of(at.path));
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (command == ftp_mdtm || command == ftp_size || command == ftp_exist) {
        target = ftp_transfer::url_of(at.server, first);
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(h, CURLOPT_FILETIME, 1L);
    } else {
        // Sent after libcurl has gone to the login folder, so that the names count from there
        // as the urls' paths do, also on a connection a previous request left elsewhere.
        target = ftp_transfer::url_of(at.server, "/");
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        curl_slist* list = nullptr;
        if (command == ftp_rename) {
            list = curl_slist_append(list, ("RNFR " + ftp_transfer::command_path(first)).c_str());
            if (list)
                list = curl_slist_append(list,
                                         ("RNTO " + ftp_transfer::command_path(second)).c_str());
        } else {
            list = curl_slist_append(list,
                                     (command + " " + ftp_transfer::command_path(first)).c_str());
        }
        quote.reset(list);
        if (!quote) return CURLE_OUT_OF_MEMORY;
        curl_easy_setopt(h, CURLOPT_POSTQUOTE, quote.get());
    }
    // A listing or a command moves little: it is also given a whole time.
    if (command != ftp_retr && small_request_time.count() > 0 &&
        (limits.total_timeout.count() <= 0 || small_request_time < limits.total_timeout))
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::chrono::milliseconds(small_request_time).count()));
    curl_easy_setopt(h, CURLOPT_URL, target.c_str());
    CURLcode done = watch.result(handle.perform());
    if (bytes.over || done == CURLE_FILESIZE_EXCEEDED) {
        logf(log_level::warning, "desktop",
             "FTP %s on %s failed: the answer is larger than the limit of %lld bytes",
             command.c_str(), at.server.c_str(), static_cast<long long>(bytes.cap));
        return request_too_large;
    }
    if (command == ftp_exist && done != CURLE_OK && done != CURLE_ABORTED_BY_CALLBACK) {
        // Not a file: a folder?
        const std::string folder = ftp_transfer::url_of(at.server, as_folder(first));
        curl_easy_setopt(h, CURLOPT_URL, folder.c_str());
        error[0] = 0;
        done = watch.result(handle.perform());
    }
    if (done == CURLE_OK && file) {
        // Short of, or past, what the server announced (or the caller was told): not the file.
        const std::int64_t told = expected_size >= 0 ? expected_size : bytes.announced;
        if (bytes.contradicted || (told >= 0 && bytes.count != told) ||
            (bytes.announced >= 0 && bytes.count != bytes.announced)) {
            logf(log_level::warning, "desktop",
                 "FTP %s on %s failed: %lld bytes came of the %lld announced", command.c_str(),
                 at.server.c_str(), static_cast<long long>(bytes.count),
                 static_cast<long long>(told));
            return CURLE_PARTIAL_FILE;
        }
    }
    if (done != CURLE_OK) {
        if (command != ftp_exist)
            logf(log_level::warning, "desktop", "FTP %s on %s failed: %s", command.c_str(),
                 at.server.c_str(), error[0] ? error : curl_easy_strerror(done));
        return static_cast<int>(done);
    }
    if (bytes.count > 0) {
        answer.body.open_buffer(bytes.joined(), 0, bytes.count);
    }
    if (command == ftp_size || command == ftp_mdtm) {
        curl_off_t time = -1;
        if (curl_easy_getinfo(h, CURLINFO_FILETIME_T, &time) == CURLE_OK && time >= 0)
            answer.file_time = static_cast<std::int64_t>(time);
    }
    if (command == ftp_size) {
        curl_off_t size = -1;
        curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
        if (size < 0) return CURLE_FTP_COULDNT_RETR_FILE;
        const std::string text = std::to_string(size);
        answer.body.write(std::span<const char>(text.data(), text.size()), 0,
                          static_cast<std::int64_t>(text.size()));
    }
    if (command == ftp_stor) {
        ftp_transfer::store_target stored_at{at.server, at.path, user, password, limits};
        stored_at.reply_time = reply_time;
        stored_at.speed_grace = speed_grace;
        answer.body.arm(std::move(stored_at));
    }
    return 0;
}

}  // namespace osb
