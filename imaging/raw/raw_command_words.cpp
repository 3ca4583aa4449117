/*
 * Keeps owned word strings together with a null-terminated table of pointers into them, and
 * rebuilds that table after each change so argv() matches the words. Copies and moves rebuild
 * their own table rather than taking the other's pointers, which point into the other list's
 * strings. A moved-from list is left with no words and only its null pointer. split_arguments
 * appends each run of non-separator characters as one word.
 */
#include "imaging/raw/raw_command_words.h"

#include <utility>

namespace pix {

namespace {

bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

argument_list& argument_list::operator=(const argument_list& other) {
    if (this != &other) {
        words_ = other.words_;
        refresh();
    }
    return *this;
}

argument_list::argument_list(argument_list&& other) : words_(std::move(other.words_)) {
    refresh();
    other.words_.clear();
    other.refresh();
}

argument_list& argument_list::operator=(argument_list&& other) {
    if (this != &other) {
        words_ = std::move(other.words_);
        refresh();
        other.words_.clear();
        other.refresh();
    }
    return *this;
}

void argument_list::append(std::string word) {
    words_.push_back(std::move(word));
    refresh();
}

// The short-string buffers move when the vector grows, so every pointer is
// taken anew.
void argument_list::refresh() {
    pointers_.clear();
    pointers_.reserve(words_.size() + 1);
    for (const std::string& w : words_) pointers_.push_back(w.c_str());
    pointers_.push_back(nullptr);
}

void split_arguments(std::string_view text, argument_list& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_separator(text[i])) ++i;
        // Leading, trailing and repeated separators yield no empty words: "  -v  x " gives two
        // words.
        if (i > start) out.append(std::string(text.substr(start, i - start)));
    }
}

}  // namespace pix
