/*
 * Keeps edits to a borrowed stream without copying it: bytes before kept_ come from the original,
 * except in pages that a write has copied into pages_, and bytes from kept_ on live in added_.
 * write sends each byte to a page copy or to added_ by its position, resize and append move the
 * boundary or grow added_, and pieces and joined read the three sources back in stream order.
 */
#include "metadata/writer/patched_stream.h"

#include <algorithm>
#include <cstring>

namespace meta {

// Growing, or shrinking within the appended bytes, only resizes added_ and zero-fills new bytes;
// cutting into the kept bytes drops all appended bytes and lowers kept_.
void patched_stream::resize(std::uint64_t n) {
    if (n >= kept_) {
        added_.resize(static_cast<std::size_t>(n - kept_), 0);
        return;
    }
    // With kept_ cut to 5000, (5000 + 4095) / 4096 = 2, so pages 0 and 1 stay and page 1 gives
    // only its first 904 bytes.
    kept_ = n;
    added_.clear();
    // Copied pages wholly past the cut go; the one it cuts stays (its tail is never given).
    pages_.erase(pages_.lower_bound((kept_ + page_size - 1) / page_size), pages_.end());
}

void patched_stream::append(bytes_view bytes) {
    added_.insert(added_.end(), bytes.begin(), bytes.end());
}

std::uint8_t* patched_stream::page_for_writing(std::uint64_t page) {
    auto found = pages_.find(page);
    if (found != pages_.end()) return found->second.get();
    // The last page of the original may be short, so only the bytes the original has there are
    // copied; pieces never gives the rest of the copy because it stops at kept_.
    auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(page_size);
    const std::uint64_t from = page * page_size;
    const std::uint64_t n = std::min(page_size, original_.size() - from);
    std::memcpy(copy.get(), original_.data() + from, static_cast<std::size_t>(n));
    return pages_.emplace(page, std::move(copy)).first->second.get();
}

void patched_stream::write(std::uint64_t at, bytes_view bytes) {
    std::uint64_t done = 0;
    // Bytes below kept_ go to page copies, split at page edges: 10 bytes at 4090 are 6 in page 0,
    // then 4 in page 1.
    while (done < bytes.size() && at + done < kept_) {
        const std::uint64_t p = at + done;
        const std::uint64_t in_page = p % page_size;
        const std::uint64_t n =
            std::min({bytes.size() - done, page_size - in_page, kept_ - p});
        std::memcpy(page_for_writing(p / page_size) + in_page, bytes.data() + done,
                    static_cast<std::size_t>(n));
        done += n;
    }
    // The rest lands in added_, which the caller's bound (within size()) keeps in range.
    if (done < bytes.size())
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(done), bytes.end(),
                  added_.begin() + static_cast<std::ptrdiff_t>(at + done - kept_));
}

void patched_stream::fill(std::uint64_t at, std::uint64_t n, std::uint8_t value) {
    // Writes in runs of one page from a stack buffer of the value, so n bytes take n / 4096 calls
    // to write, rounded up.
    static constexpr std::uint64_t chunk = page_size;
    std::uint8_t values[chunk];
    std::memset(values, value, sizeof values);
    for (std::uint64_t done = 0; done < n; done += chunk)
        write(at + done, bytes_view(values, static_cast<std::size_t>(std::min(chunk, n - done))));
}

std::vector<bytes_view> patched_stream::pieces() const {
    std::vector<bytes_view> out;
    std::uint64_t at = 0;  // the first byte not given yet
    // pages_ is ordered by page number, so the gaps between copied pages are filled with stretches
    // of the original; pages at or past kept_ end the loop.
    for (const auto& [page, copy] : pages_) {
        const std::uint64_t from = page * page_size;
        if (from >= kept_) break;
        if (from > at) out.push_back(original_.subspan(at, from - at));
        const std::uint64_t n = std::min(page_size, kept_ - from);
        out.push_back(bytes_view(copy.get(), static_cast<std::size_t>(n)));
        at = from + n;
    }
    if (kept_ > at) out.push_back(original_.subspan(at, kept_ - at));
    if (!added_.empty()) out.push_back(added_);
    return out;
}

std::vector<std::uint8_t> patched_stream::joined() const {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(size()));
    for (const bytes_view piece : pieces()) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

}  // namespace meta
