/*
 * Tests that pix::split_arguments breaks a text into words at white space and appends them to a
 * pix::argument_list, whose words(), argc() and null-terminated argv() must all agree. A table of
 * texts runs through expect_vector, each on a fresh list. A second test checks that repeated calls
 * append, that the list keeps its own copies after the source text changes, and that a copy or a
 * move still yields an argv that holds the expected words.
 */
#include "imaging/raw/raw_command_words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The argument vector must hold exactly the expected words, each its own
// NUL-terminated copy, then a null pointer.
void expect_vector(const pix::argument_list& list, const std::vector<std::string>& expected) {
    // ASSERT rather than EXPECT, so that a wrong count stops the check before argv is indexed past
    // its end.
    ASSERT_EQ(list.argc(), static_cast<int>(expected.size()));
    EXPECT_EQ(list.words(), expected);
    const char* const* argv = list.argv();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_NE(argv[i], nullptr) << i;
        EXPECT_STREQ(argv[i], expected[i].c_str()) << i;
    }
    // As with a program's argument vector, argv[argc] must be a null pointer.
    EXPECT_EQ(argv[expected.size()], nullptr);
}

TEST(SplitArguments, Table) {
    struct split_case {
        const char* name;
        std::string text;
        std::vector<std::string> words;
    };
    // Quotes group nothing, so only white space separates words; the 300-character word needs
    // storage beyond a short string, and the embedded NUL stays inside its word because that text
    // is built with an explicit length of 5.
    const split_case cases[] = {
        {"empty", "", {}},
        {"only white space", " \t\r\n\v\f ", {}},
        {"one word", "raw", {"raw"}},
        {"decode line",
         "raw -v -T -6 -o 1 -q 2 -t 0 -w -p embed -h /p/IMG_1.NEF",
         {"raw", "-v", "-T", "-6", "-o", "1", "-q", "2", "-t", "0", "-w", "-p", "embed", "-h",
          "/p/IMG_1.NEF"}},
        {"runs of mixed separators", "\t raw  -e\n\n/p/a.cr2 \r\n", {"raw", "-e", "/p/a.cr2"}},
        {"quotes are plain characters", "a \"b c\" d", {"a", "\"b", "c\"", "d"}},
        {"long word beyond short-string storage",
         std::string(300, 'x') + " y",
         {std::string(300, 'x'), "y"}},
        {"embedded NUL is part of a word", std::string("a\0b c", 5), {std::string("a\0b", 3), "c"}},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh list for each case, because split_arguments appends and earlier words would
        // otherwise carry over.
        pix::argument_list list;
        pix::split_arguments(c.text, list);
        expect_vector(list, c.words);
    }
}

TEST(SplitArguments, AppendsAndOwnsItsWords) {
    pix::argument_list list;
    {
        std::string first = "raw -i";
        pix::split_arguments(first, list);
        // If the list pointed into the source text, its argv would now read '#' characters.
        first.assign(first.size(), '#');  // the list keeps its own copies
    }
    // Many more words, so the storage grows and every pointer must follow it.
    std::string more;
    std::vector<std::string> expected = {"raw", "-i"};
    for (int i = 0; i < 100; ++i) {
        more += "w" + std::to_string(i) + " ";
        expected.push_back("w" + std::to_string(i));
    }
    pix::split_arguments(more, list);
    expect_vector(list, expected);

    const pix::argument_list copy = list;
    expect_vector(copy, expected);
    // The copy must own separate storage, so its first pointer differs from the original's.
    EXPECT_NE(copy.argv()[0], list.argv()[0]);

    pix::argument_list moved = std::move(list);
    expect_vector(moved, expected);
}

}  // namespace
