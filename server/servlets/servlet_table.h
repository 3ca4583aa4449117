// The path table of the HTTP server: servlets by request path, found by the exact path first,
// else by a registered path read as a pattern ("*" any run of characters, "?" one character).
// Lookups may run on many threads while a path is registered.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "server/servlets/servlet.h"

// Whether the whole text matches the pattern, case counting: "*" matches any run of
// characters (none included), "?" exactly one byte; everything else stands for itself.
[[nodiscard]] bool likeMatch(std::string_view pattern, std::string_view text);

class ServletTable {
  public:
    // Stores the servlet under the path, replacing one stored there before.
    void add(std::shared_ptr<Servlet> servlet, std::string path);
    void remove(const std::string& path);
    // The servlet for the path: the exact entry, else the last entry (in path order) whose
    // path matches as a pattern; none when nothing matches.
    std::shared_ptr<Servlet> find(const std::string& path) const;
    std::map<std::string, std::shared_ptr<Servlet>> all() const;

  private:
    mutable std::shared_mutex mutex_;
    std::map<std::string, std::shared_ptr<Servlet>> servlets_;
};
