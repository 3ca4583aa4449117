// The image import job on the import pool, delivering to a main loop the test runs: delivery,
// a request cancelled before its job runs or while its job runs (with no main loop too),
// requests never delivered, two jobs on one source, and every request freed exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/import_image_job.h"
#include "desktop/import_settings.h"
#include "desktop/read_options.h"
#include "foundation/envelope.h"
#include "foundation/run_loop.h"
#include "imaging/image_file.h"
#include "tests/desktop/import_fixture.h"

namespace osb::test {
namespace {

namespace fs = std::filesystem;

// A request that counts the live ones and says on which thread it died.
class counted_options : public read_options {
  public:
    counted_options() { ++live; }
    ~counted_options() override {
        --live;
        died_on_main = died_on_main && is_main_thread();
        if (on_death) on_death();
    }
    static inline std::atomic<int> live{0};
    static inline std::atomic<bool> died_on_main{true};
    static inline std::function<void()> on_death;
};

// What the main loop received.
struct arrivals {
    void arrived(counted_options* request) {
        sizes.emplace_back(request->image.width(), request->image.height());
        types.push_back(request->image.type());
        if (static_cast<int>(sizes.size()) == expected && loop != nullptr) loop->quit();
    }
    std::vector<std::pair<int, int>> sizes;
    std::vector<pix::pixel_type> types;
    int expected = 1;
    run_loop* loop = nullptr;
};

// Jobs that hold every pool worker until released: once all have started, every job taken
// before them has ended, and none pushed meanwhile runs until they are released.
class worker_gate {
  public:
    explicit worker_gate(int workers) : workers_(workers) {
        for (int i = 0; i < workers; ++i) {
            auto held = std::make_unique<gate_job>(*this);
            held->auto_delete.set(true);
            import_job_pool().push_job(held.release());
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ == workers_; });
    }
    ~worker_gate() { release(); }
    void release() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ended_ == workers_; });
    }

  private:
    class gate_job : public job {
      public:
        explicit gate_job(worker_gate& gate) : gate_(gate) {}
        void run(thread* worker) override {
            job::run(worker);
            std::unique_lock lock(gate_.mutex_);
            ++gate_.started_;
            gate_.changed_.notify_all();
            gate_.changed_.wait(lock, [&] { return gate_.open_; });
            ++gate_.ended_;
            gate_.changed_.notify_all();
        }

      private:
        worker_gate& gate_;
    };

    const int workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    int ended_ = 0;
    bool open_ = false;
};

// A source whose copies say when the last of them is destroyed: the job keeps one until it is
// deleted.
class watched_source : public open_option {
  public:
    watched_source(const std::string& path, std::function<void()> on_gone)
        : watched_source(path, std::make_shared<copies>(std::move(on_gone))) {}
    ~watched_source() override {
        if (--copies_->live == 0) copies_->on_gone();
    }
    std::unique_ptr<open_option> clone() const override {
        return std::unique_ptr<open_option>(new watched_source(url, copies_));
    }

  private:
    struct copies {
        explicit copies(std::function<void()> gone) : on_gone(std::move(gone)) {}
        std::atomic<int> live{0};
        std::function<void()> on_gone;
    };
    watched_source(const std::string& path, std::shared_ptr<copies> shared)
        : open_option(path, "", ""), copies_(std::move(shared)) {
        ++copies_->live;
    }
    std::shared_ptr<copies> copies_;
};

// One-way signals between the test's threads.
class signal_flag {
  public:
    void set() {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return set_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

// A cancelled_event handler that, the first time only, says the cancel has begun and holds the
// cancelling thread until told to go on.
struct cancel_pause {
    void on_cancelled() {
        if (entered.exchange(true)) return;
        cancelling.set();
        go_on.wait();
    }
    std::atomic<bool> entered{false};
    signal_flag cancelling;
    signal_flag go_on;
};

class ImportJobOnPool : public import_test {
  protected:
    void SetUp() override {
        import_test::SetUp();
        counted_options::live = 0;
        counted_options::died_on_main = true;
        counted_options::on_death = nullptr;
        set_cache_time_threshold(1000.0f);
    }
    void TearDown() override {
        counted_options::on_death = nullptr;
        set_cache_time_threshold(1.2f);
        import_test::TearDown();
    }

    // An asynchronous request whose arrival `into` records.
    counted_options* submit(const std::string& path, arrivals& into, int mode = 1, int size = 128,
                            int pixel_type = 5) {
        auto request = std::make_unique<counted_options>();
        request->mode = mode;
        request->size = size;
        request->pixel_type = pixel_type;
        request->arrived.connect(
            funct_p1<arrivals, counted_options>(&into, &arrivals::arrived, request.get()));
        counted_options* held = request.release();
        import_image_job::submit(open_option(path, "", ""), held);
        return held;
    }

    // Starts the pool's workers when no import has yet, and answers their number.
    int pool_workers() {
        if (job_dispatcher::worker_count() == 0) {
            run_loop loop;
            main_loop_registration registration(loop);
            arrivals first;
            first.loop = &loop;
            submit(dir.file("first.jpg", "x"), first);
            EXPECT_TRUE(loop.run());
        }
        return job_dispatcher::worker_count();
    }
};

TEST_F(ImportJobOnPool, DeliversOnTheMainLoopAndFreesTheRequestThere) {
    const std::string photo = write("p/photo.jpg", quadrant_jpeg(400, 300));
    run_loop loop;
    main_loop_registration registration(loop);
    arrivals got;
    got.loop = &loop;
    got.expected = 3;
    submit(photo, got, 1, 128, 5);
    submit(photo, got, 0, 0, 3);
    submit(dir / "missing.jpg", got, 1, 256, 1);
    EXPECT_TRUE(loop.run());
    ASSERT_EQ(got.sizes.size(), 3u);
    EXPECT_NE(std::find(got.sizes.begin(), got.sizes.end(), std::make_pair(400, 300)),
              got.sizes.end());
    EXPECT_EQ(counted_options::live.load(), 0);
    EXPECT_TRUE(counted_options::died_on_main.load());
}

TEST_F(ImportJobOnPool, ARequestCancelledBeforeItsJobRunsIsFreedByTheJob) {
    const std::string photo = write("p/photo.jpg", quadrant_jpeg(400, 300));
    const int workers = pool_workers();
    ASSERT_GT(workers, 0);
    run_loop loop;
    main_loop_registration registration(loop);
    arrivals got;
    {
        worker_gate gate(workers);
        counted_options* request = submit(photo, got);
        request->cancel();
        EXPECT_EQ(counted_options::live.load(), 1);  // the job holds it now
    }
    counted_options::on_death = [&] { loop.quit(); };
    EXPECT_TRUE(loop.run());
    EXPECT_TRUE(got.sizes.empty());
    EXPECT_EQ(counted_options::live.load(), 0);
    EXPECT_TRUE(counted_options::died_on_main.load());
}

TEST_F(ImportJobOnPool, ACancelOnAnotherThreadOutlivesTheJobWithoutAMainLoop) {
    const std::string photo = write("p/photo.jpg", quadrant_jpeg(400, 300));
    const int workers = pool_workers();
    ASSERT_GT(workers, 0);
    ASSERT_FALSE(is_main_thread());
    cancel_pause pause;
    signal_flag job_gone;
    worker_gate gate(workers);
    auto owned = std::make_unique<counted_options>();
    counted_options* request = owned.release();
    import_image_job::submit(watched_source(photo, [&] { job_gone.set(); }), request);
    // Runs after the job's own handler has taken the request over.
    request->cancelled_event.connect(funct<cancel_pause>(&pause, &cancel_pause::on_cancelled));
    std::thread canceller([&] { request->cancel(); });
    pause.cancelling.wait();
    gate.release();  // the job runs, lets go of the request and is deleted
    job_gone.wait();
    pause.go_on.set();  // the cancel goes on through the request
    canceller.join();
    EXPECT_EQ(counted_options::live.load(), 0);
}

TEST_F(ImportJobOnPool, ACancelRacingADeliveryFreesTheRequestOnceOnTheMainLoop) {
    const std::string photo = write("p/photo.jpg", quadrant_jpeg(400, 300));
    const int workers = pool_workers();
    ASSERT_GT(workers, 0);
    run_loop loop;
    main_loop_registration registration(loop);
    arrivals got;
    counted_options::on_death = [&] { loop.quit(); };
    counted_options* request = nullptr;
    {
        worker_gate gate(workers);
        request = submit(photo, got);
        // Queued first: whether the job has handed its delivery over or not when this cancel
        // runs, the main loop serves the delivery only after it.
        EXPECT_TRUE(loop.post([&] { request->cancel(); }));
    }
    EXPECT_TRUE(loop.run());
    EXPECT_TRUE(got.sizes.empty());
    EXPECT_EQ(counted_options::live.load(), 0);
    EXPECT_TRUE(counted_options::died_on_main.load());
}

TEST_F(ImportJobOnPool, ARequestNeverDeliveredIsFreedByItsJob) {
    const std::string photo = write("p/photo.jpg", quadrant_jpeg(400, 300));
    run_loop loop;
    main_loop_registration registration(loop);
    arrivals got;
    const int requests = 3;
    counted_options::on_death = [&] {
        if (counted_options::live == 0) loop.quit();
    };
    submit(photo, got, 0, 512);      // a mode it does not serve
    submit(photo, got, 7, 128);      // nor this one
    submit(photo, got, 1, 128, 99);  // a layout it cannot make: nothing to deliver
    EXPECT_LE(counted_options::live.load(), requests);
    EXPECT_TRUE(loop.run());
    EXPECT_TRUE(got.sizes.empty());
    EXPECT_EQ(counted_options::live.load(), 0);
    EXPECT_TRUE(counted_options::died_on_main.load());
}

TEST_F(ImportJobOnPool, TwoJobsOnOneSourceBothDeliverAndLeaveWholeCopies) {
    set_cache_time_threshold(0.0f);
    const std::string photo = write("p/photo.jpg", quadrant_jpeg(1200, 900));
    const int workers = pool_workers();
    run_loop loop;
    main_loop_registration registration(loop);
    arrivals got;
    got.loop = &loop;
    got.expected = 2;
    submit(photo, got, 1, 0);
    submit(photo, got, 1, 0);
    EXPECT_TRUE(loop.run());
    ASSERT_EQ(got.sizes.size(), 2u);
    EXPECT_EQ(got.sizes[0], std::make_pair(1200, 900));
    EXPECT_EQ(got.sizes[1], std::make_pair(1200, 900));
    worker_gate drained(workers);  // both jobs have written their copies
    drained.release();
    for (int size : {128, 256, 512}) {
        std::string copy;
        make_cache_file_name(root, size, photo, copy);
        pix::image_info info;
        ASSERT_TRUE(pix::read_image_info(copy, info)) << size;
        EXPECT_EQ(info.height, size);
        EXPECT_EQ(names_in(fs::path(copy).parent_path().string()).size(), 1u) << size;
    }
    EXPECT_EQ(counted_options::live.load(), 0);
}

TEST_F(ImportJobOnPool, TheThreadCountIsReadOnceWhenThePoolStarts) {
    set_import_thread_count(3);
    EXPECT_EQ(import_thread_count(), 3);
    const int workers = pool_workers();
    set_import_thread_count(5);
    EXPECT_EQ(import_thread_count(), 5);
    const std::string photo = write("p/photo.jpg", quadrant_jpeg(64, 48));
    run_loop loop;
    main_loop_registration registration(loop);
    arrivals got;
    got.loop = &loop;
    submit(photo, got);
    EXPECT_TRUE(loop.run());
    EXPECT_EQ(job_dispatcher::worker_count(), workers);
    set_import_thread_count(2);
}

}  // namespace
}  // namespace osb::test
