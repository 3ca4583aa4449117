// A command line split into its white-space separated words, kept as owned
// texts with an argument-vector view (a null pointer after the last word)
// that the raw decoder's entries take.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pix {

class argument_list {
  public:
    argument_list() { pointers_.push_back(nullptr); }
    argument_list(const argument_list& other) : words_(other.words_) { refresh(); }
    argument_list& operator=(const argument_list& other);
    argument_list(argument_list&& other);
    argument_list& operator=(argument_list&& other);
    ~argument_list() = default;

    const std::vector<std::string>& words() const { return words_; }
    // The words in order, each NUL-terminated, then a null pointer; valid
    // until the list next changes.
    const char* const* argv() const { return pointers_.data(); }
    int argc() const { return static_cast<int>(words_.size()); }

    void append(std::string word);

  private:
    void refresh();

    std::vector<std::string> words_;
    std::vector<const char*> pointers_;
};

// Appends the words of `text`, separated by spaces, tabs, line ends, vertical
// tabs or form feeds, to `out`; the list's null pointer stays after its last
// word.
void split_arguments(std::string_view text, argument_list& out);

}  // namespace pix
