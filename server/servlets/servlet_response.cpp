#include "server/servlets/servlet_response.h"

#include "foundation/string_bridge.h"

void ServletResponse::addHeader(const std::string& name, std::string value) {
    headers_[name] = std::move(value);
}

std::optional<std::string> ServletResponse::bodyString() const {
    if (!body_ || !osb::is_valid_utf8(*body_)) return std::nullopt;
    return body_;
}

std::string ServletResponse::toBinary() {
    if (custom_) return *custom_;
    if (body_) headers_["Content-Length"] = std::to_string(body_->size());
    std::string out = "HTTP/1.1 " + statusCode + "\r\n";
    for (const auto& [name, value] : headers_) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "\r\n";
    if (body_) out += *body_;
    return out;
}
