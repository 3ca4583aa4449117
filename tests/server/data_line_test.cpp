// The line of data requests alone, without sockets: who goes next as requests come, are handed
// over, counted, done with and their answers gone; and who waits for room.
#include "server/http/data_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace osb::test {
namespace {

// One event of the line: a request joining, leaving, handed over, counted, done with; an answer
// of no request held, or gone.
struct step {
    // small and large enqueue a request with that answer kind. remove, hand, count and done act on
    // one request by id. held and gone act on a client's answer bytes with no request id. Fields
    // an op does not read stay zero or empty.
    enum class op { small, large, remove, hand, count, done, held, gone } what;
    std::uint64_t id = 0;
    std::string client;
    std::size_t bytes = 0;
};

// Each builder fills only the fields its op reads, and apply ignores the rest.
step small(std::uint64_t id, std::string client) {
    return {step::op::small, id, std::move(client), 0};
}
step large(std::uint64_t id, std::string client) {
    return {step::op::large, id, std::move(client), 0};
}
step removed(std::uint64_t id) {
    return {step::op::remove, id, {}, 0};
}
step hand(std::uint64_t id) {
    return {step::op::hand, id, {}, 0};
}
// count reports a size measured while the answer is being made. done gives the turn back with the
// answer's final size, which is 0 when there is no answer.
step count(std::uint64_t id, std::size_t bytes) {
    return {step::op::count, id, {}, bytes};
}
step done(std::uint64_t id, std::size_t bytes) {
    return {step::op::done, id, {}, bytes};
}
// These move bytes held by a client with no request in the line. TotalsComeBackToNothing uses a
// client that never enqueued anything.
step held(std::string client, std::size_t bytes) {
    return {step::op::held, 0, std::move(client), bytes};
}
step gone(std::string client, std::size_t bytes) {
    return {step::op::gone, 0, std::move(client), bytes};
}

// Maps each step onto exactly one data_line call, so a case's steps replay in order on a fresh
// line. The result of remove is dropped because these cases check only next() and the waiting list
// at the end.
void apply(data_line& line, const step& s) {
    switch (s.what) {
        case step::op::small:
            line.enqueue(s.id, s.client, answer_kind::small);
            break;
        case step::op::large:
            line.enqueue(s.id, s.client, answer_kind::large);
            break;
        case step::op::remove:
            (void)line.remove(s.id);
            break;
        case step::op::hand:
            line.hand_over(s.id);
            break;
        case step::op::count:
            line.counted(s.id, s.bytes);
            break;
        case step::op::done:
            line.done_with(s.id, s.bytes);
            break;
        case step::op::held:
            line.answer_held(s.client, s.bytes);
            break;
        case step::op::gone:
            line.answer_gone(s.client, s.bytes);
            break;
    }
}

TEST(DataLine, WhoGoesNext) {
    // A total of 128 (three quarters 96, seven eighths 112); a client holding less than 8 holds
    // little; two handed over at once, and as many more kept for small answers as the case says
    // (the server keeps one). The owner's phone holds many downloads; its tablet and laptop ask
    // too.
    constexpr std::uint64_t none = 0;
    // Each case lists its steps, the id expected from next(), the clients expected to wait for
    // room, and kept_for_small. kept_for_small defaults to 0, so a case without a fifth entry
    // keeps no extra turn for small answers.
    const struct {
        std::string name;
        std::vector<step> steps;
        std::uint64_t next;  // none: nobody goes
        std::vector<std::string> waiting_for_room;
        int kept_for_small = 0;
    } cases[] = {
        {"a client holding much asks small: it goes",
         {held("phone", 100), small(1, "phone")},
         1,
         {}},
        {"a client holding much asks large past three quarters: it waits",
         {held("phone", 100), large(1, "phone")},
         none,
         {"phone"}},
        {"its large came first and waits: its small goes",
         {held("phone", 100), large(1, "phone"), small(2, "phone")},
         2,
         {}},
        {"below three quarters its large came first: it goes first",
         {held("phone", 40), large(1, "phone"), small(2, "phone")},
         1,
         {}},
        {"its own downloads in the making hold not its small",
         {large(1, "phone"), large(2, "phone"), hand(1), hand(2), done(1, 60), done(2, 60),
          large(3, "phone"), small(4, "phone")},
         4,
         {}},
        {"at the total even a small one waits",
         {held("phone", 128), small(1, "laptop")},
         none,
         {"laptop"}},
        {"past three quarters a client holding little gets a large one",
         {held("phone", 100), large(1, "tablet")},
         1,
         {}},
        {"past seven eighths it waits, leaving the rest to small answers",
         {held("phone", 112), large(1, "tablet"), small(2, "laptop")},
         2,
         {"tablet"}},
        {"a large one handed over counts at once: the client's second waits",
         {held("phone", 90), large(1, "tablet"), large(2, "tablet"), hand(1)},
         none,
         {"tablet"}},
        {"a large one in the making counts as the last large one counted",
         {held("phone", 85), large(1, "phone"), hand(1), count(1, 15), done(1, 15),
          large(2, "tablet"), hand(2), large(3, "laptop")},
         none,
         {"laptop"}},
        {"after a huge one, a large one in the making counts an eighth of the total at most",
         {held("phone", 90), large(1, "tablet"), hand(1), count(1, 100), done(1, 100),
          gone("tablet", 100), large(2, "tablet"), hand(2), large(3, "laptop")},
         3,
         {}},
        {"once counted it counts its size: the second goes",
         {held("phone", 90), large(1, "tablet"), large(2, "tablet"), hand(1), count(1, 2)},
         2,
         {}},
        {"a small one handed over counts nothing until made",
         {held("phone", 95), small(1, "laptop"), large(2, "tablet"), hand(1)},
         2,
         {}},
        {"two handed over at once: nobody more",
         {small(1, "phone"), small(2, "tablet"), small(3, "laptop"), hand(1), hand(2)},
         none,
         {}},
        {"a turn given back with its answer: the next goes",
         {small(1, "phone"), small(2, "tablet"), small(3, "laptop"), hand(1), hand(2), done(1, 5)},
         3,
         {}},
        {"a turn given back with no answer gives back what it counted",
         {held("phone", 90), large(1, "tablet"), hand(1), count(1, 30), done(1, 0),
          large(2, "laptop")},
         2,
         {}},
        {"a turn given back before it was counted gives back its guess",
         {held("phone", 90), large(1, "tablet"), hand(1), done(1, 0), large(2, "tablet")},
         2,
         {}},
        {"a turn given back twice counts once",
         {small(1, "phone"), small(2, "tablet"), small(3, "laptop"), hand(1), hand(2), done(1, 0),
          done(1, 0), small(4, "phone"), hand(3)},
         none,
         {}},
        {"an answer made stays held after its turn: the client still waits",
         {held("phone", 90), large(1, "phone"), hand(1), done(1, 20), large(2, "phone")},
         none,
         {"phone"}},
        {"an answer gone frees its room",
         {held("phone", 90), large(1, "phone"), hand(1), done(1, 20), large(2, "phone"),
          gone("phone", 20)},
         2,
         {}},
        {"a request removed before its turn leaves the line",
         {small(1, "phone"), removed(1)},
         none,
         {}},
        {"removing a request handed over changes nothing",
         {small(1, "phone"), small(2, "phone"), small(3, "phone"), hand(1), removed(1), hand(2)},
         none,
         {}},
        {"two clients: the one with fewer handed over goes",
         {small(1, "phone"), small(2, "phone"), small(3, "laptop"), hand(1)},
         3,
         {}},
        {"as many handed over: the one whose request came first goes",
         {small(1, "laptop"), small(2, "phone"), small(3, "laptop")},
         1,
         {}},
        {"another client's stalled share keeps the laptop's small going",
         {held("tablet", 120), small(1, "laptop"), large(2, "phone")},
         1,
         {"phone"}},
        {"its own two downloads in the making: its large waits, its small goes on the turn kept",
         {large(1, "phone"), large(2, "phone"), hand(1), hand(2), large(3, "phone"),
          small(4, "phone")},
         4,
         {},
         1},
        {"two large in the making: another client's large waits too",
         {large(1, "phone"), large(2, "phone"), hand(1), hand(2), large(3, "tablet")},
         none,
         {},
         1},
        {"a small and a large in the making: a large takes not the last turn",
         {small(1, "laptop"), large(2, "phone"), hand(1), hand(2), large(3, "tablet"),
          large(4, "phone")},
         none,
         {},
         1},
        {"two small in the making: the last turn still goes to a small",
         {small(1, "laptop"), small(2, "tablet"), hand(1), hand(2), large(3, "phone"),
          small(4, "phone")},
         4,
         {},
         1},
        {"every turn taken, the one kept too: nobody more",
         {large(1, "phone"), large(2, "phone"), small(3, "phone"), hand(1), hand(2), hand(3),
          small(4, "laptop")},
         none,
         {},
         1},
        {"the turn kept given back: the next small takes it",
         {large(1, "phone"), large(2, "phone"), small(3, "phone"), hand(1), hand(2), hand(3),
          small(4, "laptop"), done(3, 5)},
         4,
         {},
         1},
        {"a large one's turn given back: the waiting large takes it again",
         {large(1, "phone"), large(2, "phone"), hand(1), hand(2), large(3, "tablet"),
          done(1, 0)},
         3,
         {},
         1},
    };
    // Traces behind the cases. A large request handed over counts 8 before it is measured, as
    // TotalsComeBackToNothing checks: 90 + 8 = 98 is past 96, and the tablet now holds 8, so its
    // second request waits. Phone 85, plus its made answer 15, plus the tablet's guess of 15 comes
    // to 115, past 112, so even the laptop waits. After a gone 100, the guess is capped at 16: 90
    // + 16 = 106 is below 112, so the laptop goes.
    for (const auto& c : cases) {
        // The arguments follow the order of the case comment: two handed over at once, a total of
        // 128, a threshold of 8 for holding little, and the case's extra turns kept for small
        // answers. A new line per case keeps state from leaking between cases.
        data_line line({2, 128, 8, c.kept_for_small});
        for (const step& s : c.steps) apply(line, s);
        const std::optional<std::uint64_t> next = line.next();
        // value_or turns an empty answer into 0. That is why no case uses 0 as a request id.
        EXPECT_EQ(next.value_or(none), c.next) << c.name;
        // The whole vector is compared, so both the order of clients and any repeats matter.
        EXPECT_EQ(line.waiting_for_room(), c.waiting_for_room) << c.name;
    }
}

// A large, a small and a large are queued across two clients. Every way a request can end is then
// walked until the totals are back at zero.
TEST(DataLine, TotalsComeBackToNothing) {
    // Every way a request ends gives back all it counted: handed over and done with an answer
    // that then went, done with none, removed unhanded; answers of no request held and gone.
    data_line line({2, 128, 8});
    line.enqueue(1, "phone", answer_kind::large);
    line.enqueue(2, "phone", answer_kind::small);
    line.enqueue(3, "tablet", answer_kind::large);
    line.hand_over(1);
    // Before its size is known, the large request handed over already counts 8 toward the total.
    EXPECT_EQ(line.bytes(), 8u);
    line.counted(1, 50);
    // counted replaces the guess rather than adding to it, so the phone holds 50, not 58.
    EXPECT_EQ(line.held_by("phone"), 50u);
    line.hand_over(2);
    line.done_with(1, 50);
    // The small request ends with no answer. A small request counts nothing until made, so nothing
    // comes back here.
    line.done_with(2, 0);
    line.answer_held("stranger", 3);
    // The 50 bytes stay held after request 1's turn, plus the 3 held for the stranger: 50 + 3 =
    // 53.
    EXPECT_EQ(line.bytes(), 53u);
    EXPECT_TRUE(line.remove(3));
    // remove reports true only while the request is still in the line. The second call finds
    // nothing.
    EXPECT_FALSE(line.remove(3));
    // The line is empty of requests even though 53 bytes are still held.
    EXPECT_TRUE(line.empty());
    line.answer_gone("phone", 50);
    line.answer_gone("stranger", 3);
    EXPECT_EQ(line.bytes(), 0u);
    EXPECT_EQ(line.held_by("phone"), 0u);
    // Gone more than held (an answer given up twice) takes nothing below nothing.
    line.answer_gone("phone", 10);
    EXPECT_EQ(line.bytes(), 0u);
}

}  // namespace
}  // namespace osb::test
