/*
 * The FTP command words and HTTP methods declared in the header, as namespace-scope strings made
 * during static initialisation, so another file's static initialisers cannot rely on them being
 * built yet; ftp_rename_unused and ftp_rename hold the same text.
 */
#include "desktop/web_commands.h"

namespace osb {

const std::string ftp_appe = "APPE";
const std::string ftp_dele = "DELE";
const std::string ftp_rename_unused = "RENAME";
const std::string ftp_retr = "RETR";
const std::string ftp_mdtm = "MDTM";
const std::string ftp_size = "SIZE";
const std::string ftp_nlist = "NLIST";
const std::string ftp_list = "LIST";
const std::string ftp_mkd = "MKD";
const std::string ftp_rmd = "RMD";
const std::string ftp_rename = "RENAME";
const std::string ftp_stor = "STOR";
const std::string ftp_mem = "MEM";
const std::string ftp_exist = "EXIST";

const std::string http_connect = "CONNECT";
const std::string http_get = "GET";
const std::string http_post = "POST";
const std::string http_put = "PUT";

}  // namespace osb
