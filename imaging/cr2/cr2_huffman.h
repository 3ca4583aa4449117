// Huffman tables of lossless-JPEG scan data: one table of a DHT segment read with its bounds
// checked, the canonical encoder tables made from it (a code and its length for each of the
// 256 symbols) and the decoder's lookup tables indexed by the next 16 bits of the scan.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pix::cr2 {

// One table of a DHT segment.
struct dht_table {
    std::uint8_t table_class = 0;  // 0 DC and lossless, 1 AC
    std::uint8_t id = 0;           // 0 to 3
    std::array<std::uint8_t, 16> counts{};  // how many codes have 1, 2, ... 16 bits
    std::vector<std::uint8_t> symbols;     // in code order, as many as the counts add up to
};

// Reads one table from the front of `segment` (class and id, 16 counts, the symbols) and
// moves `segment` past it. None when the bytes end first, the class or id is out of range,
// or the counts add up to more than 256 symbols.
[[nodiscard]] std::optional<dht_table> read_dht_table(std::span<const std::uint8_t>& segment);

// Codes, most significant bit first in the low `length` bits, of each symbol; length 0 for
// the symbols the table does not hold.
struct huffman_coder {
    std::array<std::uint16_t, 256> code{};
    std::array<std::uint8_t, 256> length{};
};

// The canonical codes of the table's symbols. None (with "HufTab overflow, aborting") when
// the counts ask for more codes of some length than that length has.
[[nodiscard]] std::optional<huffman_coder> MakeCoderTables(const dht_table& table);

// For each value of the next 16 bits of the scan: the length of the code those bits start
// with (0 for bits that start no code of the table) and its symbol. With the nibbles split,
// `symbol` holds the symbol's low four bits and `high_nibble` its high four bits.
struct huffman_decoder {
    std::vector<std::uint8_t> length;       // 65536 entries
    std::vector<std::uint8_t> symbol;       // 65536 entries
    std::vector<std::uint8_t> high_nibble;  // 65536 entries with the nibbles split, else empty
};

// The lookup tables of the table's codes; none (with "HufTab overflow, aborting") when the
// codes overflow 16 bits.
[[nodiscard]] std::optional<huffman_decoder> MakeHuffmannDecoderTable(const dht_table& table,
                                                                      bool split_nibbles = false);

}  // namespace pix::cr2
