// osb::ftp_volume_browser: the volume browser over one FTP server. Each operation is one FTP
// command word sent through the browser's one osb::ftp_request; the listings are read from
// the answer's text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/ftp_request.h"
#include "desktop/volume_browser.h"

namespace osb {

// Its paths are the server text followed by a path on the server ("host:port/Album/a.jpg",
// "ftp://" in front or not); the server text alone names the server's top folder. A path of
// another server, or one holding CR, LF or a zero byte, is refused before anything is sent:
// the browser's login goes to its own server only, and a name never carries a second command.
class ftp_volume_browser : public volume_browser {
  public:
    // Empty server and login; every capability flag true but flag 10; volume_kind_ftp.
    ftp_volume_browser();
    // Clears ftp_volume_browser_instance when it names this browser.
    ~ftp_volume_browser() override;

    // Stores the server text and the login. Nothing is sent.
    virtual void set_server(std::string_view new_server, std::string_view new_user,
                            std::string_view new_password);

    // An "ftp://" option for the path with the browser's login; an empty option for another
    // server's path.
    open_option get_open_option(std::string_view path) override;
    // Appends the server text; true.
    [[nodiscard]] bool get_volumes(string_list& out) override;
    // NLIST of the path: the path, "/" and each listed name holding no "." (the recursive
    // flag is not used). True when the out list is not empty afterwards.
    [[nodiscard]] bool get_folders(std::string_view path, bool recursive,
                                   string_list& out) override;
    // NLIST of the path: the path, "/" and each listed name whose extension is one of the
    // filters, as the local browser compares them (whole, without regard to case), each name
    // once. True when the out list is not empty afterwards.
    [[nodiscard]] bool get_files(std::string_view path, bool recursive, const string_list& filters,
                                 string_list& out) override;
    // LIST of the path: a default record named by each listed name whose extension is one of
    // the filters, as get_files takes them. A first line "total N" is skipped. True when the
    // out list is not empty afterwards.
    [[nodiscard]] bool get_files_info(std::string_view path, bool recursive,
                                      const string_list& filters,
                                      std::vector<file_info>& out) override;
    // An ftp_stream on the path with the browser's login, in mode 0 (writing: its bytes are
    // stored when it is closed) or mode 2 (reading: the file is fetched as it opens). Returned
    // also when the open failed; a path the browser refuses gives a stream never opened.
    std::unique_ptr<stream> open_write_stream(std::string_view path) override;
    std::unique_ptr<stream> open_read_stream(std::string_view path) override;
    // MKD, RMD, RENAME, EXIST, DELE, RENAME, EXIST: true when the command completed.
    [[nodiscard]] bool create_folder(std::string_view path) override;
    [[nodiscard]] bool delete_folder(std::string_view path) override;
    [[nodiscard]] bool rename_folder(std::string_view old_path, std::string_view new_path) override;
    [[nodiscard]] bool folder_exists(std::string_view path) override;
    [[nodiscard]] bool delete_file(std::string_view path) override;
    [[nodiscard]] bool rename_file(std::string_view old_path, std::string_view new_path) override;
    [[nodiscard]] bool file_exists(std::string_view path) override;
    // Sends MDTM for the path; the current time.
    date_time get_file_date(std::string_view path) override;
    // SIZE of the path; 0 when the server gives none.
    std::int64_t get_file_size(std::string_view path) override;

    // The server as the caller named it, and the login sent with every request.
    std::string server;
    std::string user;
    std::string password;
    // Carries every command of this browser, one at a time; never deleted by its envelope.
    ftp_request request;
    // How the last listing ended: 0, the transfer's failure code, request_too_large when its
    // text passed the listing cap or its entries would take more memory than a listing of its
    // size may (listing_answer_budget), or request_refused when its path was refused.
    int listing_code = 0;

  private:
    // Whether the path is the server text, or it followed by "/" and a path, and holds no CR,
    // LF or zero byte.
    [[nodiscard]] bool on_server(std::string_view path) const;
    // Sends the command word (url: the path for listings, else the server) and answers the
    // response; null when the path is refused.
    std::unique_ptr<ftp_reponse> send(const std::string& command, std::string_view url,
                                      std::string_view first = {}, std::string_view second = {});
    // Sends a single command on the paths; true when it completed.
    [[nodiscard]] bool command_completes(const std::string& command, std::string_view first,
                                         std::string_view second = {});
    // A new ftp_stream opened on the path in the mode, or never opened when the path is refused.
    std::unique_ptr<stream> open_stream(std::string_view path, int mode);
    // The text of a listing command's answer, taken over from it; nothing when it failed or
    // was refused (listing_code says which).
    [[nodiscard]] std::optional<std::vector<char>> listing(const std::string& command,
                                                           std::string_view path);
    // Appends the entries made of the listing's kept lines when they fit the memory a listing
    // of its size may take; else appends nothing, logs, and sets listing_code to
    // request_too_large.
    template <typename List, typename Keeps, typename HeapBytes, typename Make>
    void append_entries(const std::string& command, std::string_view path,
                        const std::vector<char>& text, List& out, Keeps&& keeps,
                        HeapBytes&& heap_bytes, Make&& make);
};

// The most recently constructed FTP browser still alive; null before any.
ftp_volume_browser* ftp_volume_browser_instance();

}  // namespace osb
