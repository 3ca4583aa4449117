// ServletResponse: the answer a servlet builds (status, headers, body) and its serialisation
// into the bytes of an HTTP/1.1 response.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

class ServletResponse {
  public:
    // The status after "HTTP/1.1 ", number and reason together: "200 OK", "401 ERROR".
    std::string statusCode;

    // Sets the header, replacing an earlier value under the same name.
    void addHeader(const std::string& name, std::string value);
    const std::map<std::string, std::string>& headers() const { return headers_; }

    const std::optional<std::string>& body() const { return body_; }
    void setBody(std::optional<std::string> body) { body_ = std::move(body); }
    // The body as text; none without a body or when it is not valid UTF-8.
    [[nodiscard]] std::optional<std::string> bodyString() const;
    void setBodyString(std::string_view text) { body_ = std::string(text); }

    // When set, the complete bytes to send instead of a built response.
    const std::optional<std::string>& customResponse() const { return custom_; }
    void setCustomResponse(std::optional<std::string> bytes) { custom_ = std::move(bytes); }

    // The bytes to write: the custom response when set; else the status line, every header
    // ("Content-Length" set to the body's length when there is a body), a blank line and the
    // body. There is no "Connection", "Date" or "Server" header.
    std::string toBinary();

  private:
    std::map<std::string, std::string> headers_;
    std::optional<std::string> body_;
    std::optional<std::string> custom_;
};
