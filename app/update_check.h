// The update check: the version and build announced by the maker's update feed against the
// application's own, and the title of the version row of the status menu.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/web_fetch.h"

namespace osb {

struct version_numbers {
    int major = 0;
    int minor = 0;
    int patch = 0;
    int build = 0;

    auto operator<=>(const version_numbers&) const = default;
};

// The leading decimal number of a text (an optional sign, then digits), like atoi but held to
// 32 bits; 0 when the text does not begin with a number.
int leading_number(std::string_view text);

// The version from "major.minor.patch" and the build text; none when the version has fewer
// than three parts.
[[nodiscard]] std::optional<version_numbers> read_version(std::string_view version,
                                                          std::string_view build);

// The feed's version (the text after the first "version>" up to the next "<") and build (after
// the first "build>"); none when either is missing or the version has fewer than three parts.
[[nodiscard]] std::optional<version_numbers> read_feed(std::string_view feed);

// "http://HOST/download/KestrelviewServerUpdate.xml"; "" when no host is set.
std::string update_feed_url(std::string_view host);
// The product and help pages on the maker's web server; "" when no host is set.
std::string product_page_url(std::string_view host);
std::string help_page_url(std::string_view host);

// Whether the feed announces a newer version than the application's. False whenever the feed
// cannot be fetched or read.
[[nodiscard]] bool has_update_available(web_fetcher& fetcher, std::string_view maker_host);

// "Version:1.0.0 (1)", with " - Update available here..." when an update is announced.
std::string version_title(bool update_available);

}  // namespace osb
