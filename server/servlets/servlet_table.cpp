#include "server/servlets/servlet_table.h"

#include <mutex>

bool likeMatch(std::string_view pattern, std::string_view text) {
    // Greedy matching with one backtrack point for the last "*": linear in practice.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t]) &&
            pattern[p] != '*') {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

void ServletTable::add(std::shared_ptr<Servlet> servlet, std::string path) {
    std::unique_lock lock(mutex_);
    servlets_[std::move(path)] = std::move(servlet);
}

void ServletTable::remove(const std::string& path) {
    std::unique_lock lock(mutex_);
    servlets_.erase(path);
}

std::shared_ptr<Servlet> ServletTable::find(const std::string& path) const {
    std::shared_lock lock(mutex_);
    auto exact = servlets_.find(path);
    if (exact != servlets_.end()) return exact->second;
    std::shared_ptr<Servlet> found;
    for (const auto& [pattern, servlet] : servlets_) {
        if (likeMatch(pattern, path)) found = servlet;
    }
    return found;
}

std::map<std::string, std::shared_ptr<Servlet>> ServletTable::all() const {
    std::shared_lock lock(mutex_);
    return servlets_;
}
