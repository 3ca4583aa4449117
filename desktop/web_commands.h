// The command words of the FTP requests and the methods of the HTTP requests, as global texts
// built once at start-up.
#pragma once

#include <string>

namespace osb {

// FTP command words, in their table order. "RENAME" is there twice; the rename operations use
// ftp_rename (the second).
extern const std::string ftp_appe;
extern const std::string ftp_dele;
extern const std::string ftp_rename_unused;
extern const std::string ftp_retr;
extern const std::string ftp_mdtm;
extern const std::string ftp_size;
extern const std::string ftp_nlist;
extern const std::string ftp_list;
extern const std::string ftp_mkd;
extern const std::string ftp_rmd;
extern const std::string ftp_rename;
extern const std::string ftp_stor;
extern const std::string ftp_mem;
extern const std::string ftp_exist;

// HTTP methods; only GET is used (the default command of an HTTP request).
extern const std::string http_connect;
extern const std::string http_get;
extern const std::string http_post;
extern const std::string http_put;

}  // namespace osb
