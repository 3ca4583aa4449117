// Canonical Huffman codes from the code-length counts of a DHT table, for the encoder and the
// decoder of lossless-JPEG scan data.
#include "imaging/cr2/cr2_huffman.h"

#include <numeric>

#include "foundation/log.h"

namespace pix::cr2 {

namespace {

constexpr std::size_t lookup_size = std::size_t{1} << 16;

// Calls sink(symbol, code, length) for each symbol in code order; false (and the overflow
// report) when some length runs out of codes.
template <class Sink>
bool each_code(const dht_table& table, Sink sink) {
    // Canonical order: the codes of one length are consecutive, and the next code doubles on
    // moving to the next length.
    std::uint32_t code = 0;
    std::size_t k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table.counts[length - 1]; ++i) {
            // Reaching 1 << length means that length has no codes left; the k check keeps reads
            // inside the symbols.
            if (code >= (std::uint32_t{1} << length) || k >= table.symbols.size()) {
                osb::log(osb::log_level::warning, "imaging", "HufTab overflow, aborting");
                return false;
            }
            sink(table.symbols[k++], code, length);
            ++code;
        }
        // Example: three 2-bit codes 00, 01 and 10 leave code 3, which becomes 110 for the first
        // 3-bit code.
        code <<= 1;
    }
    return true;
}

}  // namespace

std::optional<dht_table> read_dht_table(std::span<const std::uint8_t>& segment) {
    // 17 bytes: the class and id byte, then the 16 counts.
    if (segment.size() < 17) return std::nullopt;
    dht_table table;
    table.table_class = segment[0] >> 4;
    table.id = segment[0] & 0x0F;
    if (table.table_class > 1 || table.id > 3) return std::nullopt;
    std::copy(segment.begin() + 1, segment.begin() + 17, table.counts.begin());
    const unsigned total = std::accumulate(table.counts.begin(), table.counts.end(), 0u);
    // The subtraction cannot wrap, since at least 17 bytes were checked above.
    if (total > 256 || segment.size() - 17 < total) return std::nullopt;
    table.symbols.assign(segment.begin() + 17, segment.begin() + 17 + total);
    // Moving the span lets the caller read the next table of the same DHT segment.
    segment = segment.subspan(17 + total);
    return table;
}

std::optional<huffman_coder> MakeCoderTables(const dht_table& table) {
    huffman_coder coder;
    if (!each_code(table, [&](std::uint8_t symbol, std::uint32_t code, int length) {
            // Symbols absent from the table keep length 0; a symbol listed twice keeps its last
            // code.
            coder.code[symbol] = static_cast<std::uint16_t>(code);
            coder.length[symbol] = static_cast<std::uint8_t>(length);
        }))
        return std::nullopt;
    return coder;
}

std::optional<huffman_decoder> MakeHuffmannDecoderTable(const dht_table& table,
                                                        bool split_nibbles) {
    huffman_decoder decoder;
    // Zero length marks bit patterns that start no code.
    decoder.length.assign(lookup_size, 0);
    decoder.symbol.assign(lookup_size, 0);
    if (split_nibbles) decoder.high_nibble.assign(lookup_size, 0);
    if (!each_code(table, [&](std::uint8_t symbol, std::uint32_t code, int length) {
            // Every 16-bit value that starts with the code.
            const std::size_t first = std::size_t{code} << (16 - length);
            // Example: code 101 of length 3 fills 8192 entries from 0xA000.
            const std::size_t span = std::size_t{1} << (16 - length);
            for (std::size_t i = first; i < first + span; ++i) {
                decoder.length[i] = static_cast<std::uint8_t>(length);
                decoder.symbol[i] = split_nibbles ? symbol & 0x0F : symbol;
                if (split_nibbles) decoder.high_nibble[i] = symbol >> 4;
            }
        }))
        return std::nullopt;
    return decoder;
}

}  // namespace pix::cr2
