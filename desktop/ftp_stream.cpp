/*
 * Opens a file on an FTP server as an in-memory stream and writes it back on close, through the
 * stream's own request. Modes 0 and 1 start empty. Modes 2 and 3 run a RETR and take over the
 * answer's bytes. close sends the bytes with MEM (appending for mode 1), and every close ends with
 * all flags false.
 */
#include "desktop/ftp_stream.h"

#include <vector>
#include <memory>
#include <utility>

#include "desktop/web_commands.h"

namespace osb {

void ftp_stream::set_flags(bool open, bool can_write) {
    opened.set(open);
    // A closed stream is never writable, whatever can_write says.
    writable.set(open && can_write);
    seekable.set(open);
}

bool ftp_stream::open(std::string_view url, std::string_view user, std::string_view password,
                      int mode) {
    request.auto_delete = false;
    request.spare_flag.set(false);
    request.set_url(url);
    request.command = ftp_retr;
    request.user = std::string(user);
    request.password = std::string(password);
    request.first_argument.clear();
    request.append = false;
    name.set(std::string(url));

    // Each flag changes once: to what the mode gives, or to false when the open fails.
    const auto fail = [this] {
        take_buffer();  // whatever an earlier open left goes
        set_flags(false, false);
        return false;
    };
    // Any mode outside 0 to 3 (for example 4 or -1) fails before mode_ changes.
    if (mode < ftp_stream_write || mode > ftp_stream_update) return fail();
    mode_ = mode;
    if (mode == ftp_stream_write || mode == ftp_stream_append) {
        mem_stream::open();  // empty and growable
        return true;
    }
    std::unique_ptr<thread_reponse> made = request.execute();
    auto* answer = static_cast<ftp_reponse*>(made.get());
    if (answer->code.value != 0) return fail();
    const std::int64_t n = answer->body.size.value;
    // The answer's block moves into this stream, so the transfer's bytes live on in the buffer.
    open_buffer(answer->body.take_block(), 0, n);  // owned and growable, not copied
    if (mode == ftp_stream_read) writable.set(false);
    return true;
}

bool ftp_stream::close() {
    if (!opened.value) return false;
    // The block leaves the stream, so the upload owns the bytes and the stream is emptied.
    byte_block bytes = take_block();
    bool stored = true;
    if (mode_ != ftp_stream_read) {
        request.set_url(name.value);
        request.command = ftp_mem;
        request.append = mode_ == ftp_stream_append;
        const auto n = static_cast<std::int64_t>(bytes.size());
        request.body.open_buffer(std::move(bytes), 0, n);
        std::unique_ptr<thread_reponse> made = request.execute();
        stored = made->code.value == 0;
        // Reopening the request's body empty releases the uploaded bytes, so a later transfer
        // through this request does not carry them.
        request.body.open();
        request.append = false;
    }
    set_flags(false, false);
    return stored;
}

}  // namespace osb
