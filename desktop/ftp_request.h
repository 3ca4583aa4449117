// osb::ftp_request: one FTP command word carried out on a server with a login, and
// osb::ftp_reponse, its answer: code 0 when the command completed, and the bytes received.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "desktop/ftp_upload_stream.h"
#include "desktop/web_request.h"
#include "foundation/event.h"
#include "foundation/mem_stream.h"

namespace osb {

class ftp_reponse : public web_reponse {
  public:
    // body opened empty and growable.
    ftp_reponse();
    stream* body_stream() override { return &body; }

    // Nothing fires, reads or sets these.
    event spare_event1, spare_event2, spare_event3, spare_event4;
    std::uint32_t spare_word = 0;
    // What the server said of the file after SIZE or MDTM: its modification
    // time in seconds since the epoch, -1 when it gave none.
    std::int64_t file_time = -1;
    // The bytes received; after a "STOR" that succeeded, the bytes to store, sent when it is
    // closed.
    ftp_upload_stream body;
};

// url is "ftp://host[:port]/path" or the same without "ftp://". The commands (see
// web_commands.h): RETR fetches url into the body; NLIST and LIST list the folder at url (names,
// or the long listing); MEM stores the request's body at url (at its end when append is set);
// STOR answers a body that stores its bytes at url when it is closed; DELE, MKD, RMD, MDTM and
// SIZE act on first_argument, RENAME renames first_argument to second_argument, EXIST asks
// whether first_argument names a file, else a folder. An argument is a path on url's server, or
// a url of that same server (reduced to its path); another server's is refused. Every path
// counts from the folder the login lands in ("/" is that folder), for urls and arguments alike.
// The login goes to libcurl as options, never into a url; names are percent-encoded in urls.
// Connections are kept between requests (ftp_connections.h): a request to the same server and
// user reuses one.
class ftp_request : public web_request {
  public:
    // command "NLIST", header "Content-type: application/xml", empty login and arguments, the
    // flag true, body opened empty and growable.
    ftp_request();

    // code 0 only when the command completed; else the body is empty and code is libcurl's
    // code (CURLE_OPERATION_TIMEDOUT for a transfer below the speed floor, a slow reply or a
    // listing or command past its whole time), request_too_large (the file or listing passed
    // its cap: listing_cap for NLIST and LIST, disk_cap for a RETR handed to deliver (its
    // callers hold it to the room where the bytes go, disk_room.h),
    // memory_cap for any other RETR; a file announced past its cap is not started; what
    // arrived is dropped), CURLE_PARTIAL_FILE (a RETR that brought another number of bytes
    // than announced or expected: never a whole file), request_refused (a url, path,
    // argument, user or password holding CR, LF or NUL, a login in a url, an argument on
    // another server: nothing is sent) or request_unsupported (an unknown command, a scheme
    // other than ftp). The reason goes to the log, without the
    // password and with urls shown without a login. SIZE answers the size as decimal text;
    // SIZE and MDTM also give the file's time in the answer's file_time (one round of both).
    std::unique_ptr<thread_reponse> execute() override;
    void set_url(std::string_view new_url) override;
    stream* body_stream() override { return &body; }

    std::string user;
    std::string password;
    std::string first_argument;
    std::string second_argument;
    pbool spare_flag{true};  // nothing reads it
    // MEM adds the body to the end of the file at url instead of replacing the file.
    bool append = false;
    // When set, RETR hands the file's bytes to it as they arrive (to be written to the disk)
    // instead of keeping them in the answer's body; false from it ends the transfer.
    std::function<bool(std::span<const char>)> deliver;
    // The file's size as the caller was told it (by a listing, or an earlier SIZE); -1 when
    // none. A RETR that brings another number of bytes fails with CURLE_PARTIAL_FILE, as one
    // does that brings another number than the server announces (its SIZE reply, or "(N bytes)"
    // in its reply to RETR).
    std::int64_t expected_size = -1;
    mem_stream body;
    std::uint32_t spare_word = 0;

  private:
    int run(ftp_reponse& answer);
};

}  // namespace osb
