/*
 * Builds a servlet's view of one request. Headers are folded into a map when the request is made.
 * The body and the form parameters are worked out on first use and cached, so the body reader runs
 * at most once. parameters() may call body() itself.
 */
#include "server/servlets/servlet_request.h"

#include "foundation/string_bridge.h"
#include "server/protocol/name_value_list.h"

ServletRequest::ServletRequest(RequestRecord record, BodyReader reader)
    : record_(std::move(record)), reader_(std::move(reader)) {
    // Assigning in received order makes a later header of the same name overwrite an earlier one.
    for (const auto& [name, value] : record_.headers) headers_[name] = value;
}

std::optional<std::string> ServletRequest::header(const std::string& exact_name) const {
    auto it = headers_.find(exact_name);
    if (it == headers_.end()) return std::nullopt;
    return it->second;
}

const RequestBody& ServletRequest::body() {
    if (!body_) {
        body_ = reader_ ? reader_() : RequestBody{};
        // Clearing the reader means it can never run a second time, and it frees whatever its
        // capture held.
        reader_ = nullptr;
    }
    return *body_;
}

const std::map<std::string, std::string>& ServletRequest::parameters() {
    if (parametersDone_) return parameters_;
    parametersDone_ = true;
    if (record_.method == "POST") {
        for (const auto& [name, value] : record_.headers) {
            // Only an exact name and value match counts, so a value with a charset suffix yields
            // no body pairs.
            if (name != "Content-Type" || value != "application/x-www-form-urlencoded") continue;
            const RequestBody& sent = body();
            if (sent.state == RequestBody::State::received && osb::is_valid_utf8(sent.bytes)) {
                extractParametersFrom(sent.bytes);
            }
            break;
        }
    }
    // Query pairs are added after the body's, so a name in both keeps the query's value.
    if (record_.query) extractParametersFrom(*record_.query);
    return parameters_;
}

void ServletRequest::extractParametersFrom(std::string_view text) {
    osb::name_value_list pairs;
    pairs.parse(text, "&");
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        parameters_[pairs.names()[i]] = pairs.values()[i];
    }
}
