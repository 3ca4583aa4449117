// A worker's standard output and error reach the log as whole lines under its name: a long
// line cut at a character, a line without its end at the job's end, and only a few lines a job.
#include "imaging/raw/raw_worker_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/log_recorder.h"

namespace pix {
namespace {

std::vector<std::string> forwarded(const std::vector<std::string>& chunks) {
    osb::recording_log log(osb::log_level::info);
    raw_worker_output output(42);
    for (const std::string& chunk : chunks) output.take(chunk);
    output.finish_job();
    std::vector<std::string> lines;
    for (const osb::log_entry& entry : log.entries()) lines.push_back(entry.text);
    return lines;
}

TEST(RawWorkerOutput, WholeLinesCutAtACharacterAndBounded) {
    const std::string said = "The raw decoder 42 said: ";
    std::string accents;  // one byte, then two-byte characters past the line's length
    accents += 'x';
    for (int i = 0; i < 400; ++i) accents += "\u00e9";
    const std::string cut = accents.substr(0, raw_worker_output::longest_line - 1);
    struct output_case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    };
    std::vector<std::string> many_chunks;
    std::vector<std::string> many_lines;
    for (int i = 0; i < 40; ++i) {
        many_chunks.push_back("line " + std::to_string(i) + "\n");
        if (i < raw_worker_output::most_lines)
            many_lines.push_back(said + "line " + std::to_string(i));
    }
    many_lines.push_back("The raw decoder 42 left out 24 more lines");
    const output_case cases[] = {
        {"lines across chunks",
         {"first li", "ne\nsecond", " line\n"},
         {said + "first line", said + "second line"}},
        {"a line without its end", {"no end"}, {said + "no end"}},
        {"separators inside a line",
         {"a\u2028b\u0085c\u2029d\x01" "e\r\n"},
         {said + "a?b?c?d?e?"}},
        {"a long line in pieces",
         {accents.substr(0, 300), accents.substr(300) + "\nnext\n"},
         {said + cut, said + "next"}},
        {"many lines", many_chunks, many_lines},
    };
    for (const output_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(forwarded(c.chunks), c.lines);
    }
}

}  // namespace
}  // namespace pix
