// osb::name_value_list: the ordered list of name and value pairs that request bodies, query
// strings and form bodies are read into; a name may occur more than once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/text.h"

namespace osb {

// One "name=value" piece: the name is the text before the first "=", the value everything
// after it ("a=b=c" gives a and "b=c", so a file named "a=b.jpg" keeps its name). A piece
// without "=" is a name with the empty value.
std::pair<std::string, std::string> split_pair(std::string_view piece);

class name_value_list {
  public:
    // Appends the pair. Note the order: value first.
    void add(std::string value, std::string name);
    // Erases the first pair with that name; nothing when there is none.
    void remove(std::string_view name);
    // Cuts the text at every occurrence of the whole separator and appends each non-empty
    // piece as a pair (split_pair), in text order. Nothing is unescaped or percent-decoded.
    void parse(std::string_view text, std::string_view separator);
    // The value of the first pair with that name; "" when there is none.
    std::string get(std::string_view name) const;
    // Whether a pair with that name exists.
    [[nodiscard]] bool contains(std::string_view name) const;

    std::size_t size() const { return names_.size(); }
    const string_list& names() const { return names_; }
    const string_list& values() const { return values_; }

  private:
    string_list names_;
    string_list values_;
};

}  // namespace osb
