// Fakes of the application shell's platform layer for the tests: a clock that tests advance by
// hand, a port mapper and a publisher whose calls are recorded, a web fetcher with canned pages
// (one of which it can hold back), login items in memory and a page opener that remembers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/login_items.h"
#include "app/page_opener.h"
#include "app/port_mapper.h"
#include "app/service_publisher.h"
#include "app/timer_source.h"
#include "app/web_fetch.h"

namespace osb::test {

// Timers fire only when the test advances the clock, in the order of their due times.
class fake_clock : public timer_source {
  public:
    id schedule(duration after, bool repeat, std::function<void()> fn) override {
        id timer = next_++;
        timers_[timer] = {now_ + after, after, repeat, std::move(fn)};
        return timer;
    }
    void cancel(id timer) override { timers_.erase(timer); }

    void advance(duration length) {
        const duration target = now_ + length;
        for (int fired = 0; fired < 100000; ++fired) {
            auto due = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                if (it->second.due <= target && (due == timers_.end() || it->second.due < due->second.due))
                    due = it;
            }
            if (due == timers_.end()) break;
            now_ = due->second.due;
            std::function<void()> fn = due->second.fn;
            if (due->second.repeat) {
                due->second.due += due->second.interval;
            } else {
                timers_.erase(due);
            }
            fn();
        }
        now_ = target;
    }
    std::size_t pending() const { return timers_.size(); }

  private:
    struct timer {
        duration due;
        duration interval;
        bool repeat;
        std::function<void()> fn;
    };
    duration now_{};
    id next_ = 1;
    std::map<id, timer> timers_;
};

// What the fakes were asked, in order ("open 8000 8080", "close", "publish 8000", "withdraw").
class call_log {
  public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// The test calls `changed` itself; the mapper keeps the last report it was told.
struct mapper_control {
    bool open_succeeds = true;
    port_mapper::change_handler changed;
    mapping_report current;
    void emit(const mapping_report& report) {
        current = report;
        changed(report);
    }
};

class fake_mapper : public port_mapper {
  public:
    fake_mapper(std::shared_ptr<call_log> log, std::shared_ptr<mapper_control> control)
        : log_(std::move(log)), control_(std::move(control)) {}
    bool open(std::uint16_t private_port, std::uint16_t public_port,
              change_handler changed) override {
        log_->add("open " + std::to_string(private_port) + " " + std::to_string(public_port));
        control_->changed = std::move(changed);
        return control_->open_succeeds;
    }
    int error() const override { return -7; }
    mapping_report report() const override { return control_->current; }
    void close() override { log_->add("close"); }

  private:
    std::shared_ptr<call_log> log_;
    std::shared_ptr<mapper_control> control_;
};

class fake_publisher : public service_publisher {
  public:
    explicit fake_publisher(std::shared_ptr<call_log> log) : log_(std::move(log)) {}
    bool publish(int port) override {
        log_->add("publish " + std::to_string(port));
        return true;
    }
    void withdraw() override { log_->add("withdraw"); }

  private:
    std::shared_ptr<call_log> log_;
};

class fake_fetcher : public web_fetcher {
  public:
    void set(const std::string& url, std::string text) {
        std::lock_guard lock(mutex_);
        pages_[url] = std::move(text);
    }
    // A fetch of the URL waits until release() (at most ten seconds).
    void hold(const std::string& url) {
        std::lock_guard lock(mutex_);
        held_url_ = url;
    }
    // Whether a fetch waits on the held URL (within ten seconds).
    bool wait_until_held() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return holding_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_url_.clear();
        changed_.notify_all();
    }
    fetch_result fetch(const std::string& url) override {
        std::unique_lock lock(mutex_);
        if (!held_url_.empty() && url == held_url_) {
            holding_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_url_.empty(); });
            holding_ = false;
        }
        asked_.push_back(url);
        auto page = pages_.find(url);
        if (page == pages_.end()) return {false, {}, 7, "Couldn't connect to server"};
        return {true, page->second, 0, {}};
    }
    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::string> pages_;
    std::vector<std::string> asked_;
    std::string held_url_;
    bool holding_ = false;
};

// Login items in memory. With a failure text, every change fails with it as the reason. The
// test reports a change made elsewhere through report().
class fake_login_items : public login_items {
  public:
    explicit fake_login_items(std::shared_ptr<bool> on, std::string failure = {})
        : on_(std::move(on)), failure_(std::move(failure)) {}
    bool startAtLogin() override { return *on_; }
    bool setStartAtLogin(bool on) override {
        if (!failure_.empty()) return false;
        *on_ = on;
        return true;
    }
    std::string failureReason() const override { return failure_; }
    void observe(std::function<void()> changed) override {
        std::lock_guard lock(mutex_);
        changed_ = std::move(changed);
    }
    // As the login items' own thread would: calls the observer, if there is one.
    void report() {
        std::lock_guard lock(mutex_);
        if (changed_) changed_();
    }

  private:
    std::shared_ptr<bool> on_;
    std::string failure_;
    std::mutex mutex_;
    std::function<void()> changed_;
};

class fake_pages : public page_opener {
  public:
    explicit fake_pages(std::shared_ptr<call_log> log) : log_(std::move(log)) {}
    void open(const std::string& url) override { log_->add("open page " + url); }

  private:
    std::shared_ptr<call_log> log_;
};

}  // namespace osb::test
