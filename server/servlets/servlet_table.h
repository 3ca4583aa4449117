// The router of the HTTP front ends: one path table, whose targets are found by request path.
// Lookups may run on many threads while a path is registered. The running front end's table
// (ServletTable) finds the exact path first, else a registered path read as a pattern ("*" any
// run of characters, "?" one character); the core front end (core_server.h) keeps its own rule
// in the same table: the exact path, else the first registered path that contains it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "server/servlets/servlet.h"

// Whether the whole text matches the pattern, case counting: "*" matches any run of
// characters (none included), "?" exactly one byte; everything else stands for itself.
[[nodiscard]] bool likeMatch(std::string_view pattern, std::string_view text);

namespace osb {

// How a path table finds the target of a request path.
enum class path_match {
    // The exact entry, else the last entry (in path order) whose path matches as a pattern.
    pattern,
    // The exact entry when it holds a target, else the first entry (in path order) holding one
    // whose path contains the whole request path: a substring test, not a pattern.
    substring,
};

// Targets by request path, kept in ascending byte order of the paths. Target is a pointer
// type (owning or not); an empty one means "none".
template <class Target>
class path_table {
  public:
    explicit path_table(path_match rule = path_match::pattern) : rule_(rule) {}

    // Stores the target under the path, replacing one stored there before.
    void add(Target target, std::string path) {
        std::unique_lock lock(mutex_);
        targets_[std::move(path)] = std::move(target);
    }
    void remove(const std::string& path) {
        std::unique_lock lock(mutex_);
        targets_.erase(path);
    }
    // The target for the path by the table's rule; none when nothing matches.
    Target find(const std::string& path) const {
        std::shared_lock lock(mutex_);
        const auto exact = targets_.find(path);
        if (rule_ == path_match::pattern) {
            if (exact != targets_.end()) return exact->second;
            Target found{};
            for (const auto& [key, target] : targets_) {
                if (likeMatch(key, path)) found = target;
            }
            return found;
        }
        if (exact != targets_.end() && exact->second) return exact->second;
        for (const auto& [key, target] : targets_) {
            if (target && key.find(path) != std::string::npos) return target;
        }
        return Target{};
    }
    std::map<std::string, Target> all() const {
        std::shared_lock lock(mutex_);
        return targets_;
    }

  private:
    path_match rule_;
    mutable std::shared_mutex mutex_;
    std::map<std::string, Target> targets_;
};

}  // namespace osb

// The running front end's table: servlets by path, found by the exact path, else by pattern.
using ServletTable = osb::path_table<std::shared_ptr<Servlet>>;
