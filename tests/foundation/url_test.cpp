// Location texts taken apart: one table over every helper.
#include "foundation/url.h"

#include <gtest/gtest.h>

#include <functional>

namespace osb {
namespace {

struct url_case {
    const char* helper;
    std::function<std::string(std::string_view)> fn;
    const char* input;
    const char* expected;
};

TEST(Url, PartsOfLocationTexts) {
    const auto scheme = [](std::string_view u) { return url_scheme(u); };
    const auto host = [](std::string_view u) { return url_host(u); };
    const auto query = [](std::string_view u) { return url_query(u); };
    const auto fragment = [](std::string_view u) { return url_fragment(u); };
    const auto path = [](std::string_view u) { return url_path(u); };
    const auto make = [](std::string_view u) { return make_url(u); };
    const url_case cases[] = {
        {"make_url", make, "/p/a.jpg", "file:///p/a.jpg"},
        {"make_url", make, "ftp://h/x", "ftp://h/x"},
        {"make_url", make, "", "file://"},
        {"make_url", make, "relative/a b.jpg", "file://relative/a b.jpg"},
        {"url_scheme", scheme, "ftp://h/x", "ftp"},
        {"url_scheme", scheme, "/p/a.jpg", ""},
        {"url_scheme", scheme, "mailto:someone@example.org", "mailto"},
        {"url_scheme", scheme, "", ""},
        {"url_host", host, "http://h:8000/x", "h:8000"},
        {"url_host", host, "http://h", ""},
        {"url_host", host, "file:///p/a.jpg", ""},
        {"url_host", host, "/p/a.jpg", ""},
        {"url_query", query, "http://h/a?x=1#f", "?x=1#f"},
        {"url_query", query, "http://h/a#f", ""},
        {"url_fragment", fragment, "http://h/a?x=1#f", "#f"},
        {"url_fragment", fragment, "http://h/a", ""},
        {"url_path", path, "http://h/a/b?x=1#f", "/a/b"},
        {"url_path", path, "http://h/a#f", "/a"},
        {"url_path", path, "http://h/a", "/a"},
        {"url_path", path, "http://h", "h"},
        {"url_path", path, "https://h/a", "h/a"},
        {"url_path", path, "ftp://h/d/f", "h/d/f"},
        {"url_path", path, "file:///p/a.jpg", "/p/a.jpg"},
        {"url_path", path, "/p/a.jpg", "/p/a.jpg"},
        {"url_path", path, "", ""},
        // The query or fragment mark lies before the path: nothing is found behind it.
        {"url_path", path, "http://h?x/a", ""},
        {"url_path", path, "http://h#x/a", ""},
        // A colon without "://" is a plain path.
        {"url_path", path, "c:/p/a.jpg", "c:/p/a.jpg"},
    };
    for (const url_case& c : cases) {
        EXPECT_EQ(c.fn(c.input), c.expected) << c.helper << "(" << c.input << ")";
    }
}

TEST(Url, SchemeNames) {
    EXPECT_EQ(url_scheme_file, "file");
    EXPECT_EQ(url_scheme_ftp, "ftp");
    EXPECT_EQ(url_scheme_http, "http");
    EXPECT_EQ(url_scheme_https, "https");
    EXPECT_EQ(url_scheme_mailto, "mailto");
}

TEST(Url, LoginsAndLineBreaks) {
    struct login_case {
        const char* url;
        bool has_login;
        const char* shown;
    };
    const login_case cases[] = {
        {"ftp://alice:s3cret@host:21/a/b", true, "ftp://host:21/a/b"},
        {"http://alice@host/p?q=a@b", true, "http://host/p?q=a@b"},
        {"http://host/p?q=a@b", false, "http://host/p?q=a@b"},
        {"http://host/a@b/c", false, "http://host/a@b/c"},
        {"https://a:b@c@host", true, "https://host"},
        {"host/a@b", false, "host/a@b"},
        {"", false, ""},
    };
    for (const login_case& c : cases) {
        EXPECT_EQ(url_has_login(c.url), c.has_login) << c.url;
        EXPECT_EQ(url_without_login(c.url), c.shown) << c.url;
    }
    EXPECT_TRUE(holds_line_break("a\r\nb"));
    EXPECT_TRUE(holds_line_break("a\n"));
    EXPECT_TRUE(holds_line_break("\rb"));
    EXPECT_TRUE(holds_line_break(std::string_view("a\0b", 3)));
    EXPECT_FALSE(holds_line_break("a b\tc%0D%0A"));
    EXPECT_FALSE(holds_line_break(""));
}

}  // namespace
}  // namespace osb
