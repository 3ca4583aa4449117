// Binding and expanding naming templates.
#include "desktop/name_pattern.h"

namespace osb {

// Only the whole seconds of the clock's reading are kept; any fraction of a second is dropped, not
// rounded.
date_time clock_now(const time_source& clock) {
    return date_time(clock.now().tv_sec);
}

void name_pattern::add(std::string_view token, std::string_view value) {
    bindings.emplace_back(std::string(token), std::string(value));
}

// Every pair of the token is updated, not just the first, because add and clear_dates can leave
// several pairs for one token and expand would otherwise use a stale one.
void name_pattern::set(std::string_view token, std::string_view value) {
    bool found = false;
    for (binding& pair : bindings) {
        if (pair.first == token) {
            pair.second = value;
            found = true;
        }
    }
    if (!found) add(token, value);
}

// This uses add, so each call appends twenty-four more pairs. A later set still reaches all of
// them, since set updates every pair of a token.
void name_pattern::clear_dates() {
    for (const date_token_set* set :
         {&current_date_tokens, &created_date_tokens, &modified_date_tokens}) {
        for (const date_token& t : *set) add(t.token, "");
    }
}

void name_pattern::set_dates(const date_token_set& tokens, const date_time& time) {
    for (const date_token& t : tokens) set(t.token, time.format(t.layout));
}

void name_pattern::bind_all(std::string_view file_name, std::string_view counter,
                            std::string_view custom_name, const date_time& created,
                            const date_time& modified, const time_source& clock) {
    set(token_original_name, file_name);
    set(token_custom_name, custom_name);
    set(token_sub_folder, "/");
    set(token_separator_minus, "-");
    set(token_separator_underscores, "_");
    set(token_counter, counter);
    // The clock is read once here, so all eight current tokens describe the same instant and
    // cannot straddle a second.
    set_dates(current_date_tokens, clock_now(clock));
    set_dates(created_date_tokens, created);
    set_dates(modified_date_tokens, modified);
}

// Example: pattern "<custom_name><counter>", separator "_", custom name "trip", counter "7".
// "<custom_name>" is not at the end, so the text becomes "trip_<counter>". "<counter>" now ends
// the text, which gives "trip_7".
std::string name_pattern::expand() const {
    std::string text = pattern;
    for (const auto& [token, value] : bindings) {
        // An empty token would match everywhere, forever.
        if (token.empty()) continue;
        std::size_t from = 0;
        for (std::size_t at = text.find(token, from); at != std::string::npos;
             at = text.find(token, from)) {
            // The end is judged on the text as it stands now. A token followed by a token that is
            // still unreplaced is not at the end yet.
            const bool ends_text = at + token.size() == text.size();
            std::string inserted = value;
            if (!ends_text && !value.empty()) inserted += separator;
            text.replace(at, token.size(), inserted);
            // The search resumes after the inserted text, so a value that contains its own token
            // does not loop forever.
            from = at + inserted.size();
        }
    }
    return text;
}

}  // namespace osb
