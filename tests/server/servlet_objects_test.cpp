// The pair list, the request's parameters and lazy body, the response's serialisation (and
// the data answer's bytes kept where they were made), the canned answers, the path table and
// the rate gate.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/run_loop.h"
#include "server/http/rate_gate.h"
#include "server/protocol/access_token.h"
#include "server/protocol/name_value_list.h"
#include "server/servlets/metadata_servlet.h"
#include "server/servlets/servlet.h"
#include "server/servlets/servlet_table.h"

namespace osb {
namespace {

using pairs = std::vector<std::pair<std::string, std::string>>;

pairs pairs_of(const name_value_list& list) {
    pairs out;
    for (std::size_t i = 0; i < list.size(); ++i)
        out.emplace_back(list.names()[i], list.values()[i]);
    return out;
}

// Each row is split at the whole three-character separator "&26". The rows show that empty pieces
// from a leading, doubled or trailing separator give no pair. A piece without "=" becomes a name
// with an empty value, and "=x" keeps an empty name.
TEST(NameValueList, ParsesPiecesAtTheWholeSeparator) {
    struct row {
        std::string text;
        pairs expected;
    } rows[] = {
        {"path=/a/b.jpg&26datasign=s1", {{"path", "/a/b.jpg"}, {"datasign", "s1"}}},
        {"path=/a&b&2", {{"path", "/a&b&2"}}},  // "&" alone is no separator
        {"&26path=/x&26&26datasign=", {{"path", "/x"}, {"datasign", ""}}},
        {"a", {{"a", ""}}},
        {"a=", {{"a", ""}}},
        {"=x", {{"", "x"}}},
        // A value is everything after the first "=".
        {"path=/p/a=b.jpg", {{"path", "/p/a=b.jpg"}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"a==b", {{"a", "=b"}}},
        {"k=%41+b", {{"k", "%41+b"}}},  // nothing is decoded
        {"", {}},
        {"path=/x&26", {{"path", "/x"}}},
    };
    for (const auto& r : rows) {
        name_value_list list;
        list.parse(r.text, "&26");
        EXPECT_EQ(pairs_of(list), r.expected) << r.text;
    }
}

// The list is parsed with "&26", so it holds two pairs named path; get on a missing name gives ""
// and contains gives false.
TEST(NameValueList, LookupTakesTheFirstPairAndAddTakesTheValueFirst) {
    name_value_list list;
    list.parse("path=/one&26path=/two", "&26");
    EXPECT_EQ(list.get("path"), "/one");
    EXPECT_EQ(list.get("missing"), "");
    EXPECT_FALSE(list.contains("missing"));
    // add takes the value before the name, so this call stores the pair n=v.
    list.add("v", "n");
    EXPECT_EQ(list.get("n"), "v");
    // remove drops only the first pair of that name, so the later /two is what get finds next.
    // Removing an absent name changes nothing, which leaves path=/two and n=v.
    list.remove("path");
    EXPECT_EQ(list.get("path"), "/two");
    list.remove("nothing");
    EXPECT_EQ(list.size(), 2u);
}

// Builds a request for /hello. A body, when given, becomes a reader that reports it as received;
// otherwise the BodyReader stays default-constructed.
ServletRequest make_request(std::string method, std::optional<std::string> query,
                            pairs headers = {}, std::optional<std::string> body = std::nullopt) {
    RequestRecord record;
    record.method = std::move(method);
    record.path = "/hello";
    record.query = std::move(query);
    record.headers = std::move(headers);
    BodyReader reader;
    // The lambda captures its own copy of the body, so the reader holds its bytes after this
    // function's parameter is gone.
    if (body) reader = [b = *body] { return RequestBody{RequestBody::State::received, b}; };
    return ServletRequest(std::move(record), std::move(reader));
}

TEST(ServletRequest, ParametersFromQueryAndFormBody) {
    const pairs form = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // Query rows are split at a plain "&", and a later duplicate wins, unlike name_value_list's
    // get. The body is read only for a POST whose header is named exactly Content-Type with
    // exactly the urlencoded value. A charset suffix, a lowercase header name, GET or a non-UTF-8
    // body yields no body parameters. Query values beat body values of the same name, and
    // body-only names still join.
    struct row {
        const char* label;
        std::string method;
        std::optional<std::string> query;
        pairs headers;
        std::optional<std::string> body;
        std::map<std::string, std::string> expected;
    } rows[] = {
        {"query", "GET", "name=Bob", {}, {}, {{"name", "Bob"}}},
        {"not decoded", "GET", "name=Bob%20Smith+x", {}, {}, {{"name", "Bob%20Smith+x"}}},
        {"later wins", "GET", "a=1&a=2", {}, {}, {{"a", "2"}}},
        {"bare name", "GET", "flag", {}, {}, {{"flag", ""}}},
        {"empty query", "GET", "", {}, {}, {}},
        {"trailing &", "GET", "a=1&", {}, {}, {{"a", "1"}}},
        {"value after first =", "GET", "a=b=c", {}, {}, {{"a", "b=c"}}},
        {"form body", "POST", std::nullopt, form, "name=Ann", {{"name", "Ann"}}},
        {"query beats body",
         "POST",
         "name=Bob",
         form,
         "name=Ann&x=1",
         {{"name", "Bob"}, {"x", "1"}}},
        {"charset",
         "POST",
         std::nullopt,
         {{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"}},
         "name=Ann",
         {}},
        {"header case",
         "POST",
         std::nullopt,
         {{"content-type", "application/x-www-form-urlencoded"}},
         "name=Ann",
         {}},
        {"GET ignores body", "GET", std::nullopt, form, "name=Ann", {}},
        {"not UTF-8", "POST", std::nullopt, form, "name=\xff", {}},
    };
    for (auto& r : rows) {
        ServletRequest request = make_request(r.method, r.query, r.headers, r.body);
        EXPECT_EQ(request.parameters(), r.expected) << r.label;
    }
}

TEST(ServletRequest, HeadersKeepTheirCaseAndTheLaterOneWins) {
    ServletRequest request = make_request(
        "POST", std::nullopt, {{"Oauth_token", "A"}, {"oauth_token", "B"}, {"oauth_token", "C"}});
    // Header lookup matches the name's case exactly. Among the two exact "oauth_token" lines the
    // later C wins, "Oauth_token" finds only A, and the all-caps name finds nothing.
    EXPECT_EQ(request.header("oauth_token"), "C");
    EXPECT_EQ(request.header("Oauth_token"), "A");
    EXPECT_EQ(request.header("OAUTH_TOKEN"), std::nullopt);
}

TEST(ServletRequest, BodyIsReadOnceAndOnlyWhenAskedFor) {
    int reads = 0;
    RequestRecord record;
    record.method = "POST";
    // The reader counts its calls, so the test can see when the body is pulled and how often.
    ServletRequest request(record, [&] {
        ++reads;
        return RequestBody{RequestBody::State::refused, {}};
    });
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(request.parameters().empty());  // not a form: the body stays unread
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(request.bodyRefused());
    // The first bodyRefused pulls the body; the second reuses that result, which is why reads ends
    // at 1 and not 2.
    EXPECT_TRUE(request.bodyRefused());
    EXPECT_EQ(reads, 1);

    // A request built without a reader reports its body as absent rather than refused.
    ServletRequest without(record);
    EXPECT_EQ(without.body().state, RequestBody::State::absent);
}

TEST(ServletResponse, SerialisesStatusHeadersAndBody) {
    ServletResponse none;
    none.statusCode = "200 OK";
    none.addHeader("X", "1");
    EXPECT_EQ(none.toBinary(), "HTTP/1.1 200 OK\r\nX: 1\r\n\r\n");

    ServletResponse empty;
    empty.statusCode = "200 OK";
    empty.setBody(std::string());
    // Content-Length follows the body at serialisation, so the added 99 never reaches the output;
    // only the body's length 0 does.
    empty.addHeader("Content-Length", "99");
    EXPECT_EQ(empty.toBinary(), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");

    ServletResponse binary;
    binary.statusCode = "200 OK";
    // The NUL and 0xff bytes make bodyString empty, yet toBinary carries them. The expected string
    // needs its explicit length 40, a 38-byte head plus 2 body bytes, because of the embedded NUL.
    binary.setBody(std::string("\0\xff", 2));
    EXPECT_EQ(binary.bodyString(), std::nullopt);
    EXPECT_EQ(binary.toBinary(),
              std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n\0\xff", 40));

    ServletResponse custom;
    custom.statusCode = "200 OK";
    // A custom response replaces the whole output, status line included. toPieces gives it as one
    // piece and leaves the passed string unused.
    custom.setCustomResponse("raw bytes");
    EXPECT_EQ(custom.toBinary(), "raw bytes");
    std::string unused;
    EXPECT_EQ(custom.toPieces(unused), std::vector<std::string_view>{"raw bytes"});

    // A body in two pieces: one stream on the wire, the large rest written where it lies.
    ServletResponse framed;
    framed.statusCode = "200 OK";
    // The head is five fixed bytes and the rest is 100000 bytes, so Content-Length is 100005.
    // rest.data() is taken before the move so the test can check the rest is not copied.
    const std::string head_bytes("\x01\x00\x00\x00s", 5);
    std::string rest(100000, 'j');
    const char* const rest_bytes = rest.data();
    framed.setBody(head_bytes, std::move(rest));
    const std::string wire_head = "HTTP/1.1 200 OK\r\nContent-Length: 100005\r\n\r\n";
    EXPECT_EQ(framed.body(), head_bytes + std::string(100000, 'j'));
    EXPECT_EQ(framed.toBinary(), wire_head + head_bytes + std::string(100000, 'j'));
    std::string head;
    // pieces[0] is the status line and headers, pieces[1] the short head, and pieces[2] must point
    // at the moved string's own buffer.
    const std::vector<std::string_view> pieces = framed.toPieces(head);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], wire_head);
    EXPECT_EQ(pieces[1], head_bytes);
    EXPECT_EQ(static_cast<const void*>(pieces[2].data()), rest_bytes);
    EXPECT_EQ(pieces[2].size(), 100000u);
    // A one-string setBody replaces the split body, and the length becomes 3.
    framed.setBody(std::string("one"));
    EXPECT_EQ(framed.toBinary(), "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none");
}

// The data servlet frames the data source's answer without copying it: the bytes the socket is
// handed are those the data source made.
TEST(MetadataServlet, AnswerIsWrittenFromWhereTheDataSourceMadeIt) {
    auto settings = std::make_shared<server_settings>();
    settings->set_login({"alice", "secret"});
    auto worker = std::make_shared<run_loop>();
    ASSERT_TRUE(worker->start());
    const char* made = nullptr;
    // The data source records where its 100000-byte answer lives, so the piece handed out can be
    // compared by address.
    MetadataServlet servlet(
        settings, worker,
        [&](data_source_request& request, const data_switches&) {
            request.datasign = "s";
            request.answer.assign(100000, 'j');
            made = request.answer.data();
            return 1;
        },
        nullptr);
    ServletRequest request = make_request(
        "POST", std::nullopt, {{"oauth_token", access_token("alice", "secret")}}, "datasign=s");
    ServletResponse response = servlet.doPost(request);
    // The data source runs on the worker, so the worker is started before doPost and quit only
    // after doPost returns.
    worker->quit();
    EXPECT_EQ(response.statusCode, "200 OK");
    std::string head;
    const std::vector<std::string_view> pieces = response.toPieces(head);
    ASSERT_EQ(pieces.size(), 3u);
    // The five bytes before the answer are the same frame bytes as in the framed response above.
    EXPECT_EQ(pieces[1], std::string("\x01\x00\x00\x00s", 5));
    EXPECT_EQ(static_cast<const void*>(pieces[2].data()), made);
    EXPECT_EQ(pieces[2], std::string(100000, 'j'));
}

TEST(Servlet, CannedAnswers) {
    struct row {
        ServletResponse response;
        std::string status;
        std::string body;
        bool html;
    } rows[] = {
        {Servlet::sendNotFound(), "404 Not Found",
         "<html><head><title>404 - Not Found</title></head><body><h1>404 - Not "
         "Found</h1></body></html>",
         true},
        {Servlet::sendNotImplemented(), "501 Not Implemented",
         "<html><head><title>501 - Not Implemented</title></head><body><h1>501 - Not "
         "Implemented</h1></body></html>",
         true},
        {Servlet::sendInternalError(), "500 Internal Server Error",
         "<html><head><title>500 - Internal Server Error</title></head><body><h1>500 - Internal "
         "Server Error</h1></body></html>",
         true},
        {Servlet::sendUnauthorized(), "401 ERROR",
         "<html><body><p>401 ERROR Unauthorized</p></body></html>", false},
        {Servlet::sendBadRequest(), "400 ERROR",
         "<html><body><p>400 ERROR Bad Request</p></body></html>", false},
    };
    // Only the three HTML pages add a Content-Type line; the 401 and 400 answers carry just
    // Content-Length.
    for (auto& r : rows) {
        std::string head = "HTTP/1.1 " + r.status +
                           "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\n" +
                           (r.html ? "Content-Type: text/html\r\n" : "") + "\r\n";
        EXPECT_EQ(r.response.toBinary(), head + r.body) << r.status;
    }
    // 93 is the byte count of the 404 page body in the first row.
    EXPECT_EQ(Servlet::sendNotFound().body()->size(), 93u);
}

// likeMatch anchors the whole text and is case-sensitive. "*" matches any run, including an empty
// one, and "?" exactly one character. "a*b*c" against "aXbYbZc" needs the second star to move past
// the first later b.
TEST(ServletTable, ExactPathFirstThenPatterns) {
    struct row {
        const char* pattern;
        const char* text;
        bool match;
    } rows[] = {
        {"/hello", "/hello", true},
        {"/hello", "/hello/", false},
        {"/hello", "/Hello", false},
        {"/h*", "/hello", true},
        {"/h*o", "/hello", true},
        {"/h*x", "/hello", false},
        {"/h?llo", "/hello", true},
        {"/h?llo", "/hllo", false},
        {"*", "", true},
        {"*/*", "/a/b", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"", "", true},
        {"", "x", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(likeMatch(r.pattern, r.text), r.match) << r.pattern << " " << r.text;

    ServletTable table;
    auto hello = std::make_shared<Servlet>();
    auto images = std::make_shared<Servlet>();
    table.add(hello, "/hello");
    table.add(images, "/img*");
    EXPECT_EQ(table.find("/hello"), hello);
    EXPECT_EQ(table.find("/img/x"), images);
    EXPECT_EQ(table.find("/hello/"), nullptr);
    // Adding under a path already taken replaces that entry's servlet, so the exact match now
    // returns images.
    table.add(images, "/hello");  // replaces
    EXPECT_EQ(table.find("/hello"), images);
    table.remove("/hello");
    EXPECT_EQ(table.find("/hello"), nullptr);
    // After the removal only the "/img*" entry is left.
    EXPECT_EQ(table.all().size(), 1u);
}

// The gate measures from its last pass, not from its last attempt. After the pass at 100 s, the
// refusals at 101 and 159 s do not restart the minute, so 160 s passes exactly at the interval;
// 161 s is then refused, measured from 160.
TEST(RateGate, PassesOncePerInterval) {
    using namespace std::chrono;
    rate_gate gate(minutes(1));
    rate_gate::clock::time_point t0{};
    EXPECT_TRUE(gate.pass(t0 + seconds(100)));
    EXPECT_FALSE(gate.pass(t0 + seconds(101)));
    EXPECT_FALSE(gate.pass(t0 + seconds(159)));
    EXPECT_TRUE(gate.pass(t0 + seconds(160)));
    EXPECT_FALSE(gate.pass(t0 + seconds(161)));
}

}  // namespace
}  // namespace osb
