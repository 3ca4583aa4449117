// Uploading an ingest copy to an FTP server without overwriting anything there.
#include "desktop/ingest_ftp_target.h"

#include <string_view>

#include "desktop/web_commands.h"
#include "foundation/log.h"
#include "foundation/temporary_names.h"
#include "foundation/url.h"

namespace osb {
namespace {

constexpr std::string_view subsystem = "desktop";

// A hidden name beside the url's last component: "/.NAME.part-" and eight random letters or
// digits. The name stays whole: its component may hold escapes, which a cut could split.
std::string hidden_upload_url(const std::string& url) {
    return temporary_path_beside(url, "part-", 8, true, std::string::npos);
}

int code_of(const std::unique_ptr<thread_reponse>& response) {
    return response ? response->code.value : -1;
}

}  // namespace

std::unique_ptr<thread_reponse> ingest_ftp_target::run(const std::string& command,
                                                       const std::string& argument,
                                                       const std::string& second) const {
    ftp_request r;
    r.auto_delete = false;
    r.set_url(argument);
    r.user = location_.user;
    r.password = location_.password;
    r.command = command;
    r.first_argument = argument;
    r.second_argument = second;
    return r.execute();
}

bool ingest_ftp_target::exists(const open_option& location) {
    ingest_ftp_target probe;
    probe.location_ = location;
    return code_of(probe.run(ftp_exist, location.url)) == 0;
}

bool ingest_ftp_target::open(const open_option& location) {
    location_ = location;
    if (exists(location)) {
        logf(log_level::warning, subsystem, "ingest: %s exists on the server and is kept",
             url_without_login(location.url).c_str());
        return false;
    }
    upload_url_ = hidden_upload_url(location.url);
    response_ = run(ftp_stor, upload_url_);
    auto* answer = dynamic_cast<web_reponse*>(response_.get());
    if (code_of(response_) != 0 || answer == nullptr || answer->body_stream() == nullptr) {
        response_.reset();
        return false;
    }
    body_ = answer->body_stream();
    return true;
}

void ingest_ftp_target::remove_upload() const {
    run(ftp_dele, upload_url_);
}

bool ingest_ftp_target::commit(std::int64_t size) {
    if (body_ == nullptr) return false;
    const bool sent = body_->close();
    body_ = nullptr;
    if (!sent) {
        logf(log_level::warning, subsystem, "ingest: the upload to %s failed",
             url_without_login(location_.url).c_str());
        remove_upload();
        return false;
    }
    const std::unique_ptr<thread_reponse> sized = run(ftp_size, upload_url_);
    auto* answer = dynamic_cast<web_reponse*>(sized.get());
    // A body that cannot be read from its start gives a wrong size, which the check refuses.
    const std::string held =
        code_of(sized) == 0 && answer && answer->body_stream()
            ? ((void)answer->body_stream()->seek(0, seek_start),
               answer->body_stream()->read_rest())
            : std::string();
    if (held != std::to_string(size)) {
        logf(log_level::warning, subsystem,
             "ingest: the server holds %s bytes of the %lld sent to %s", held.c_str(),
             static_cast<long long>(size), url_without_login(location_.url).c_str());
        remove_upload();
        return false;
    }
    // Renaming on an FTP server may replace: look once more just before.
    if (exists(location_)) {
        logf(log_level::warning, subsystem, "ingest: %s appeared meanwhile and is kept",
             url_without_login(location_.url).c_str());
        remove_upload();
        return false;
    }
    if (code_of(run(ftp_rename, upload_url_, location_.url)) != 0) {
        remove_upload();
        return false;
    }
    return true;
}

}  // namespace osb
