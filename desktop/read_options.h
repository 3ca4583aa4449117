// osb::read_options: what a requester asks of the image import job (the source's mode and
// size, the pixel layout, whether to read rating and colour label) and what it gets back: the
// pixels, rating, label and colour temperature. An asynchronous request travels to the main
// loop as an envelope and is deleted there once its arrived event has fired.
#pragma once

#include <memory>
#include <mutex>

#include "foundation/envelope.h"
#include "foundation/property.h"
#include "imaging/bitmap.h"
#include "metadata/rating.h"

namespace osb {

class read_options : public envelope {
  public:
    read_options() = default;
    // The envelope's cancel (which detaches a job still holding the request), then every
    // handler of cancelled_event is disconnected. A request disposed of meanwhile is freed
    // when this returns.
    void cancel() override;
    // Does what cancel does, then frees the pixels.
    ~read_options() override;

    // True: the job runs inside submit and the result is here when it returns. False: the job
    // runs on the import pool and the request is delivered on the main loop.
    pbool synchronous{false};
    pix::bitmap image;
    // Allows reading rating and colour label.
    pbool read_metadata{true};
    // -3 asks for rating and label to be read; -2 after a placeholder; else the rating read.
    meta::rating rating{0};
    // -2 asks for rating and label to be read; else the label read.
    meta::color_label color_label{0};
    double temperature = 5000.0;
    // 1: through the cache at `size`; 0: the source at full size (only with size 0).
    int mode = 1;
    // Pixels; 0 for full size.
    int size = 512;
    // The layout of the delivered pixels; 1 keeps the layout they were read in.
    int pixel_type = 5;

    // Frees a heap request now, or, while a cancel of it runs, when the last one returns (so
    // that a job letting go of a request never frees it under a cancelling thread).
    static void dispose(std::unique_ptr<read_options> request);

  private:
    void cancel_and_let_go();

    std::mutex cancel_mutex_;  // guards cancelling_ and dispose_after_cancel_
    int cancelling_ = 0;
    bool dispose_after_cancel_ = false;
};

// A new request with the defaults above.
std::unique_ptr<read_options> new_read_options();

}  // namespace osb
