/*
 * Holds a servlet's answer and lays it out for the socket. toPieces writes the head into storage
 * the caller owns and returns views into that head and into this response's body, so both must
 * outlive the views.
 */
#include "server/servlets/servlet_response.h"

#include "foundation/string_bridge.h"

void ServletResponse::addHeader(const std::string& name, std::string value) {
    headers_[name] = std::move(value);
}

std::optional<std::string> ServletResponse::body() const {
    if (!body_) return std::nullopt;
    // Joins the two pieces into a fresh string, which copies the whole body on each call.
    return bodyHead_ + *body_;
}

void ServletResponse::setBody(std::optional<std::string> body) {
    bodyHead_.clear();
    body_ = std::move(body);
}

void ServletResponse::setBody(std::string head, std::string rest) {
    bodyHead_ = std::move(head);
    body_ = std::move(rest);
}

std::optional<std::string> ServletResponse::bodyString() const {
    std::optional<std::string> text = body();
    if (!text || !osb::is_valid_utf8(*text)) return std::nullopt;
    return text;
}

std::vector<std::string_view> ServletResponse::toPieces(std::string& head) {
    // A custom response is sent alone, and head is left untouched.
    if (custom_) return {*custom_};
    // For example, a 2-byte head and a 10-byte rest give "Content-Length: 12". Without a body, any
    // earlier value stays as it was set.
    if (body_) headers_["Content-Length"] = std::to_string(bodyHead_.size() + body_->size());
    head = "HTTP/1.1 " + statusCode + "\r\n";
    for (const auto& [name, value] : headers_) {
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    head += "\r\n";
    std::vector<std::string_view> pieces = {head};
    if (body_) {
        if (!bodyHead_.empty()) pieces.push_back(bodyHead_);
        pieces.push_back(*body_);
    }
    return pieces;
}

std::string ServletResponse::toBinary() {
    std::string head;
    std::string out;
    for (const std::string_view piece : toPieces(head)) out += piece;
    return out;
}
