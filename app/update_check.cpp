/*
 * Decides whether the maker's feed announces a newer release. has_update_available builds the feed
 * URL from the host and fetches it through a web_fetcher. It pulls the version and build texts out
 * by plain text search, turns them and the application's own constants into four numbers, and
 * compares major, minor, patch, then build. A missing host, failed fetch or unreadable version on
 * either side gives false.
 */
#include "app/update_check.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "app/app_version.h"

namespace osb {

namespace {

// The text after the first `marker` up to the next "<"; none without the marker.
std::optional<std::string_view> element_text(std::string_view feed, std::string_view marker) {
    std::size_t start = feed.find(marker);
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view rest = feed.substr(start + marker.size());
    // With no "<" after the marker, find gives npos and the text runs to the end of the feed.
    return rest.substr(0, rest.find('<'));
}

}  // namespace

int leading_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    // Capping at INT_MAX + 1 stops the 64-bit sum from overflowing on long digit runs. After
    // negation it yields INT_MIN exactly, as "-2147483648" needs.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<int>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit) value = limit;
    }
    if (negative) value = -value;
    // Positive text past the range stops here: "99999999999" gives 2147483647.
    if (value > std::numeric_limits<int>::max()) value = std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

std::optional<version_numbers> read_version(std::string_view version, std::string_view build) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        std::size_t dot = version.find('.', start);
        // On the last part dot is npos, and substr then takes the rest of the text. "1..3" gives
        // an empty middle part, which reads as 0.
        parts.push_back(version.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (parts.size() < 3) return std::nullopt;
    return version_numbers{leading_number(parts[0]), leading_number(parts[1]),
                           leading_number(parts[2]), leading_number(build)};
}

std::optional<version_numbers> read_feed(std::string_view feed) {
    auto version = element_text(feed, "version>");
    auto build = element_text(feed, "build>");
    if (!version || !build) return std::nullopt;
    return read_version(*version, *build);
}

std::string update_feed_url(std::string_view host) {
    // An empty host gives an empty URL, which has_update_available treats as "no check".
    if (host.empty()) return {};
    return "http://" + std::string(host) + "/download/KestrelviewServerUpdate.xml";
}

std::string product_page_url(std::string_view host) {
    if (host.empty()) return {};
    return "http://" + std::string(host) + "/kestrelview";
}

std::string help_page_url(std::string_view host) {
    if (host.empty()) return {};
    return "http://" + std::string(host) + "/help/kestrelview";
}

bool has_update_available(web_fetcher& fetcher, std::string_view maker_host) {
    std::string url = update_feed_url(maker_host);
    if (url.empty()) return false;
    fetch_result feed = fetcher.fetch(url);
    if (!feed.ok) return false;
    auto announced = read_feed(feed.text);
    auto own = read_version(app_short_version, app_build_version);
    // The defaulted comparison goes field by field. Feed 1.2.0 build 5 beats own 1.1.9 build 40,
    // because minor decides first.
    return announced && own && *announced > *own;
}

std::string version_title(bool update_available) {
    std::string title =
        std::string("Version:") + app_short_version + " (" + app_build_version + ")";
    if (update_available) title += " - Update available here...";
    return title;
}

}  // namespace osb
