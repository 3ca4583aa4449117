// The body of an FTP "STOR" response: a memory stream the caller writes the file's bytes into,
// stored on the server when the stream is closed.
#pragma once

#include <optional>

#include "desktop/ftp_transfer.h"
#include "foundation/mem_stream.h"

namespace osb {

class ftp_upload_stream : public mem_stream {
  public:
    // From now on close stores the bytes at `target`.
    void arm(ftp_transfer::store_target target);
    [[nodiscard]] bool armed() const { return target_.has_value(); }

    // When armed: stores the bytes from 0 to size at the target, once, and closes the stream
    // (its flags false); true when the server has all of them. Otherwise false, as a memory
    // stream's close is.
    [[nodiscard]] bool close() override;

  private:
    std::optional<ftp_transfer::store_target> target_;
};

}  // namespace osb
