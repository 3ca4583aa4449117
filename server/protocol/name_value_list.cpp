/*
 * Splits request text into name and value pairs held in two parallel lists. add and remove keep
 * the lists the same length, and get and contains scan in order, taking the first match.
 */
#include "server/protocol/name_value_list.h"

namespace osb {

std::pair<std::string, std::string> split_pair(std::string_view piece) {
    auto equals = piece.find('=');
    if (equals == std::string_view::npos) return {std::string(piece), std::string()};
    return {std::string(piece.substr(0, equals)), std::string(piece.substr(equals + 1))};
}

void name_value_list::add(std::string value, std::string name) {
    names_.push_back(std::move(name));
    values_.push_back(std::move(value));
}

// Only the first pair with the name goes, so a name given twice needs two calls to remove both.
void name_value_list::remove(std::string_view name) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) {
            // The same index leaves both lists, so names_[i] and values_[i] still form one pair
            // afterwards.
            names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(i));
            values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void name_value_list::parse(std::string_view text, std::string_view separator) {
    for (const std::string& piece : split(text, separator)) {
        // Adjacent separators, or one at either end, leave empty pieces; skipping them keeps
        // nameless pairs out, so "a=1&26&26b=2" gives two pairs.
        if (piece.empty()) continue;
        auto [name, value] = split_pair(piece);
        add(std::move(value), std::move(name));
    }
}

std::string name_value_list::get(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) return values_[i];
    }
    return {};
}

bool name_value_list::contains(std::string_view name) const {
    for (const std::string& n : names_) {
        if (n == name) return true;
    }
    return false;
}

}  // namespace osb
