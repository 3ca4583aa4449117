// ServletRequest: one request as the web server parsed it, handed to a servlet: method, path,
// query, headers as sent, form parameters, and the body, which is read only when first asked
// for (so a token can be checked before any body byte is taken).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/http/request_record.h"

// Reads the body; called at most once per request.
using BodyReader = std::function<RequestBody()>;

class ServletRequest {
  public:
    // A request with no body reader has no body.
    explicit ServletRequest(RequestRecord record, BodyReader reader = {});

    const std::string& method() const { return record_.method; }
    const std::optional<std::string>& path() const { return record_.path; }
    const std::optional<std::string>& query() const { return record_.query; }

    // Every header under its name exactly as sent; a later one replaces an earlier one.
    const std::map<std::string, std::string>& headers() const { return headers_; }
    // Every header in the order received, repeats included.
    const std::vector<std::pair<std::string, std::string>>& headerList() const {
        return record_.headers;
    }
    // The header stored under exactly that name (case counts).
    [[nodiscard]] std::optional<std::string> header(const std::string& exact_name) const;

    // The body, read on first use.
    const RequestBody& body();
    [[nodiscard]] bool bodyRefused() { return body().state == RequestBody::State::refused; }

    // Form parameters, worked out on first use: the pairs of a POST body sent as
    // "Content-Type" "application/x-www-form-urlencoded" exactly, then those of the query
    // string, which replace body pairs of the same name. Nothing is percent-decoded.
    const std::map<std::string, std::string>& parameters();

    // Adds the pairs of a form-encoded text: pieces cut at "&", empty pieces skipped, each
    // piece split at its first "="; a later pair replaces an earlier one of the same name.
    void extractParametersFrom(std::string_view text);

  private:
    RequestRecord record_;
    BodyReader reader_;
    std::map<std::string, std::string> headers_;
    std::optional<RequestBody> body_;
    std::map<std::string, std::string> parameters_;
    bool parametersDone_ = false;
};
