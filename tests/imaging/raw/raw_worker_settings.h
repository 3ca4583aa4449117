// Test helper: the raw workers' settings for the life of one object, the earlier ones after.
#pragma once

#include <string>

#include "imaging/raw/raw_workers.h"

namespace pix::test {

// Where LibRaw runs while it lives.
class decoding_in {
  public:
    explicit decoding_in(raw_decoding where) : before_(set_raw_decoding(where)) {}
    decoding_in(const decoding_in&) = delete;
    decoding_in& operator=(const decoding_in&) = delete;
    ~decoding_in() { (void)set_raw_decoding(before_); }

  private:
    raw_decoding before_;
};

// The job bounds while it lives.
class job_bounds {
  public:
    explicit job_bounds(const raw_job_bounds& bounds) : before_(set_raw_job_bounds(bounds)) {}
    job_bounds(const job_bounds&) = delete;
    job_bounds& operator=(const job_bounds&) = delete;
    ~job_bounds() { (void)set_raw_job_bounds(before_); }

  private:
    raw_job_bounds before_;
};

// The worker program while it lives; then the one beside the test program.
class worker_program {
  public:
    explicit worker_program(const std::string& program) { set_raw_worker_program(program); }
    worker_program(const worker_program&) = delete;
    worker_program& operator=(const worker_program&) = delete;
    ~worker_program() { set_raw_worker_program({}); }
};

}  // namespace pix::test
