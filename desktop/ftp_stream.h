// osb::ftp_stream: a memory stream whose bytes come from a file on an FTP server and go back to
// it when the stream is closed, through an FTP request of its own.
#pragma once

#include <string_view>

#include "desktop/ftp_request.h"
#include "foundation/mem_stream.h"

namespace osb {

// Open modes, as the file stream's: 0 write, 1 append, 2 read, 3 read and write.
enum ftp_stream_mode : int {
    ftp_stream_write = 0,
    ftp_stream_append = 1,
    ftp_stream_read = 2,
    ftp_stream_update = 3
};

class ftp_stream : public mem_stream {
  public:
    ftp_stream() = default;

    // url is "ftp://host[:port]/path" (or without "ftp://"); the login goes to the request,
    // never into the url. Modes 0 and 1 start empty; modes 2 and 3 fetch the file first, and
    // a fetch that fails leaves the stream closed (false). name := url. False too for a mode
    // outside 0 to 3.
    [[nodiscard]] virtual bool open(std::string_view url, std::string_view user,
                                    std::string_view password, int mode);

    // Modes 0 and 3 store the bytes from 0 to size at the url (replacing the file), mode 1
    // adds them to its end, mode 2 sends nothing; the stream is closed afterwards (flags
    // false), so a second close sends nothing again. False when the upload failed or the
    // stream was not open.
    [[nodiscard]] bool close() override;

    int mode() const { return mode_; }

    // The request every transfer of this stream goes through.
    ftp_request request;

  private:
    void set_flags(bool open, bool can_write);

    int mode_ = ftp_stream_read;
};

}  // namespace osb
