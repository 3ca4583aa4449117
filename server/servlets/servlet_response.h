// ServletResponse: the answer a servlet builds (status, headers, body) and its serialisation
// into the bytes of an HTTP/1.1 response.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ServletResponse {
  public:
    // The status after "HTTP/1.1 ", number and reason together: "200 OK", "401 ERROR".
    std::string statusCode;

    // Sets the header, replacing an earlier value under the same name.
    void addHeader(const std::string& name, std::string value);
    const std::map<std::string, std::string>& headers() const { return headers_; }

    // The whole body (a copy joined from its pieces); none without a body.
    [[nodiscard]] std::optional<std::string> body() const;
    void setBody(std::optional<std::string> body);
    // The body as a short head and the rest, kept apart: the rest, which may be large (a JPEG
    // answer), is written to the socket as it is, never copied behind its head.
    void setBody(std::string head, std::string rest);
    // The body as text; none without a body or when it is not valid UTF-8.
    [[nodiscard]] std::optional<std::string> bodyString() const;
    void setBodyString(std::string_view text) { setBody(std::string(text)); }

    // When set, the complete bytes to send instead of a built response.
    const std::optional<std::string>& customResponse() const { return custom_; }
    void setCustomResponse(std::optional<std::string> bytes) { custom_ = std::move(bytes); }

    // The bytes to write, in order, as views: the custom response when set; else `head` (made
    // here: the status line, every header, "Content-Length" set to the body's length when
    // there is a body, and a blank line), then the body's pieces, which stay in this response.
    // There is no "Connection", "Date" or "Server" header.
    std::vector<std::string_view> toPieces(std::string& head);
    // The same bytes in one string.
    std::string toBinary();

  private:
    std::map<std::string, std::string> headers_;
    std::string bodyHead_;  // written before body_, when there is a body
    std::optional<std::string> body_;
    std::optional<std::string> custom_;
};
