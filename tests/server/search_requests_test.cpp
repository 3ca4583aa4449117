// The index, unindex and sync requests over real index files: progress steps, cancelling while
// the second of five urls is written, a kept index, sync over deleted files, results that say
// whether every url was applied, completion on the main loop, and the XMP toolkit's lock.
#include "server/search/search_requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/envelope.h"
#include "foundation/log_recorder.h"
#include "metadata/xmp/xmp_toolkit.h"
#include "server/search/search_photo_facts.h"
#include "server/serve_desktop_data.h"
#include "tests/server/search_fixture.h"

namespace osb::test {
namespace {

// Collects every progress value the request reports.
struct progress_log {
    explicit progress_log(thread_request& r) : request(r) {
        r.progress.changed.connect(funct<progress_log>(this, &progress_log::on_changed));
    }
    void on_changed() { values.push_back(request.progress.value); }
    thread_request& request;
    std::vector<float> values;
};

class SearchRequests : public search_index_test {
  protected:
    string_list photos(int count) {
        string_list urls;
        for (int i = 0; i < count; ++i) {
            urls.push_back(photo("p/" + std::to_string(i) + ".jpg",
                                 {"-IPTC:Headline=photo " + std::to_string(i)}));
        }
        return urls;
    }
    std::string indexed_urls() {
        return rows("SELECT group_concat(url_id) FROM info_table;");
    }
};

TEST_F(SearchRequests, ProgressGoesInEqualStepsToExactlyOneHundred) {
    for (const int count : {4, 3, 1}) {
        std::filesystem::remove(index);
        index_url_request request(index, photos(count), false);
        progress_log progress(request);
        const auto result = request.execute();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->code.value, 1);
        std::vector<float> expected;
        for (int i = 1; i < count; ++i) expected.push_back(static_cast<float>(i) * 100.0f / count);
        expected.push_back(100.0f);
        EXPECT_EQ(progress.values, expected) << count;
        EXPECT_EQ(rows("SELECT count(*) FROM info_table;"), std::to_string(count) + "\n");
    }
}

// A connection whose index_url of one url tells the test it is inside and waits for a go.
class gated_index : public db_search {
  public:
    gated_index(std::string gate_url, std::mutex& m, std::condition_variable& cv, bool& inside,
                bool& go)
        : gate_url_(std::move(gate_url)), m_(m), cv_(cv), inside_(inside), go_(go) {}
    bool index_url(const std::string& url, bool keep_existing) override {
        if (url == gate_url_) {
            std::unique_lock lock(m_);
            inside_ = true;
            cv_.notify_all();
            cv_.wait(lock, [&] { return go_; });
        }
        return db_search::index_url(url, keep_existing);
    }

  private:
    std::string gate_url_;
    std::mutex& m_;
    std::condition_variable& cv_;
    bool& inside_;
    bool& go_;
};

class gated_request : public index_url_request {
  public:
    using index_url_request::index_url_request;
    std::unique_ptr<db_search> make_index() const override {
        return std::make_unique<gated_index>(urls[1], m, cv, inside, go);
    }
    mutable std::mutex m;
    mutable std::condition_variable cv;
    mutable bool inside = false;
    mutable bool go = false;
};

TEST_F(SearchRequests, CancellingDuringTheSecondOfFiveKeepsItAndTouchesNoMore) {
    const string_list urls = photos(5);
    gated_request request(index, urls, false);
    progress_log progress(request);
    std::unique_ptr<thread_reponse> result;
    std::thread runner([&] { result = request.execute(); });
    {
        std::unique_lock lock(request.m);
        request.cv.wait(lock, [&] { return request.inside; });
    }
    request.cancel();  // from another thread than the one executing
    {
        std::lock_guard lock(request.m);
        request.go = true;
    }
    request.cv.notify_all();
    runner.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code.value, 0);  // not every url was applied
    EXPECT_EQ(progress.values, (std::vector<float>{20.0f, 40.0f}));
    EXPECT_EQ(rows("SELECT url FROM urls_table ORDER BY url_id;"), urls[0] + "\n" + urls[1] + "\n");
    EXPECT_EQ(indexed_urls(), "1,2\n");
}

TEST_F(SearchRequests, KeptIndexesAndSyncOverDeletedFiles) {
    const string_list urls = photos(3);
    {
        index_url_request first(index, urls, false);
        ASSERT_EQ(first.execute()->code.value, 1);
    }
    // Everything indexed already and keep_existing set: no row changes, though photos did.
    photo("p/0.jpg", {"-IPTC:Headline=changed"});
    const std::string before = dump();
    index_url_request kept(index, urls, true);
    EXPECT_EQ(kept.execute()->code.value, 1);
    EXPECT_EQ(dump(), before);

    // Sync: the changed photo refreshed, the deleted ones lose their detail rows, keep their url.
    std::filesystem::remove(urls[1]);
    std::filesystem::remove(urls[2]);
    sync_url_request sync(index, urls);
    EXPECT_EQ(sync.execute()->code.value, 1);
    EXPECT_EQ(rows("SELECT count(*) FROM urls_table;"), "3\n");
    EXPECT_EQ(indexed_urls(), "1\n");
    EXPECT_EQ(rows("SELECT headline FROM iptc_content_table;"), "changed\n");
    EXPECT_EQ(rows("SELECT count(*) FROM keywords_table WHERE url_id > 1;"), "0\n");

    // Unindex: the rows go, the urls stay.
    unindex_url_request unindex(index, {urls[0]});
    EXPECT_EQ(unindex.execute()->code.value, 1);
    EXPECT_EQ(indexed_urls(), "\n");
    EXPECT_EQ(rows("SELECT count(*) FROM urls_table;"), "3\n");
}

TEST_F(SearchRequests, TheCodeSaysWhetherEveryUrlWasApplied) {
    recording_log log;
    // A missing photo: the others are indexed, the code is 0.
    const string_list urls = {photo("p/a.jpg"), dir / "p/missing.jpg", photo("p/b.jpg")};
    index_url_request missing(index, urls, false);
    progress_log progress(missing);
    EXPECT_EQ(missing.execute()->code.value, 0);
    EXPECT_EQ(progress.values.back(), 100.0f);
    EXPECT_EQ(rows("SELECT count(*) FROM info_table;"), "2\n");

    // An index that cannot be opened: nothing processed, progress untouched, code 0.
    const std::string folder = dir.folder("folder.idx");
    for (thread_request* request :
         std::initializer_list<thread_request*>{new index_url_request(folder, urls, false),
                                                new unindex_url_request(folder, urls),
                                                new sync_url_request(folder, urls)}) {
        std::unique_ptr<thread_request> owned(request);
        progress_log p(*request);
        EXPECT_EQ(request->execute()->code.value, 0);
        EXPECT_TRUE(p.values.empty());
    }
    EXPECT_TRUE(log.contains("Can't open database: "));

    // An empty list opens nothing and has nothing left undone.
    const std::string unopened = dir / "never.idx";
    index_url_request empty(unopened, {}, false);
    EXPECT_EQ(empty.execute()->code.value, 1);
    EXPECT_FALSE(std::filesystem::exists(unopened));
}

TEST_F(SearchRequests, OnItsOwnThreadItCompletesOnTheMainLoop) {
    run_loop main_loop;
    EXPECT_TRUE(main_loop.start());
    {
        main_loop_registration registration(main_loop);
        thread_request_manger manager;
        auto request = std::make_unique<index_url_request>(index, photos(2), false);
        request->auto_delete = false;
        std::mutex m;
        std::condition_variable cv;
        bool completed = false;
        struct on_completed {
            void fire() {
                {
                    std::lock_guard lock(*m);
                    *done = true;
                }
                cv->notify_all();
            }
            std::mutex* m;
            std::condition_variable* cv;
            bool* done;
        } handler{&m, &cv, &completed};
        request->completed.connect(funct<on_completed>(&handler, &on_completed::fire));
        request->submit();
        ASSERT_TRUE(request->start_thread());
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return completed; });
        }
        EXPECT_TRUE(main_loop.post_and_wait([] {}));  // the delivery has ended
        ASSERT_NE(request->get_result(), nullptr);
        EXPECT_EQ(request->get_result()->code.value, 1);
        EXPECT_EQ(request->progress.value, 100.0f);
        request.reset();
    }
    main_loop.quit();
    EXPECT_EQ(rows("SELECT count(*) FROM info_table;"), "2\n");
}

// While another thread holds the XMP toolkit's lock, a thumbnail request is answered (its
// decode and encode never wait for the toolkit) and an index read of a photo with XMP waits
// (it cannot end before the lock is let go), then reads the photo's XMP.
TEST_F(SearchRequests, ThumbnailsPassTheToolkitLockThatIndexReadsWaitFor) {
    const std::string tagged = photo("lock/tagged.jpg", {"-XMP:Rating=4"});
    std::unique_lock toolkit = meta::lock_xmp_toolkit();
    auto thumbnail = std::async(std::launch::async, [&] {
        data_source_request request =
            make_data_request("thumbnail_image", "path=" + tagged + "&26datasign=s");
        serve_desktop_data(request, {});
        return request.answer;
    });
    auto facts = std::async(std::launch::async, [&] {
        photo_facts read;
        return read_photo_facts(tagged, read) ? read.info.rating : -1;
    });
    // The bound is a safety net only: a thumbnail that waited for the lock would never come.
    const bool answered = thumbnail.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    const bool index_read_waited =
        facts.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    toolkit.unlock();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(index_read_waited);
    EXPECT_EQ(jpeg_size(thumbnail.get(), dir / "answer.jpg").second, 128);  // scaled up to it
    EXPECT_EQ(facts.get(), 4);
}

}  // namespace
}  // namespace osb::test
