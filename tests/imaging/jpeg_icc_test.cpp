// ICC profiles in JPEG files: reassembly of APP2 chunks and their writing.
#include "imaging/jpeg/jpeg_icc.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>

#include "imaging/jpeg/jpeg_compressor.h"
#include "imaging/jpeg/jpeg_decode.h"
#include "imaging/jpeg/jpeg_decompressor.h"
#include "imaging/jpeg/jpeg_encode.h"
#include "jpeg_fixtures.h"

namespace pix::test {
namespace {

// Kept markers built by hand, linked in the given order.
class marker_chain {
  public:
    // Node links are filled in only by link(), because push_back may move both vectors and would
    // invalidate any stored pointer.
    void add(bytes data) {
        data_.push_back(std::move(data));
        nodes_.push_back(jpeg_marker_struct{});
    }
    void add_chunk(unsigned sequence, unsigned count, const bytes& content) {
        // The 12-byte identifier "ICC_PROFILE" with its zero comes first, then the sequence byte
        // at 12 and the count byte at 13. Content starts at 14.
        bytes data{'I',
                   'C',
                   'C',
                   '_',
                   'P',
                   'R',
                   'O',
                   'F',
                   'I',
                   'L',
                   'E',
                   0,
                   std::uint8_t(sequence),
                   std::uint8_t(count)};
        data.insert(data.end(), content.begin(), content.end());
        add(std::move(data));
        markers_.push_back(jpeg::icc_marker);
    }
    void add_other(int marker, bytes data) {
        add(std::move(data));
        markers_.push_back(marker);
    }
    // Call this after the last add, since a later add can move the nodes and the data. An empty
    // chain gives null.
    const jpeg_marker_struct* link() {
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            nodes_[i].next = i + 1 < nodes_.size() ? &nodes_[i + 1] : nullptr;
            nodes_[i].marker = static_cast<UINT8>(markers_[i]);
            // Original and stored lengths are equal, so no marker looks truncated.
            nodes_[i].original_length = static_cast<unsigned>(data_[i].size());
            nodes_[i].data_length = static_cast<unsigned>(data_[i].size());
            nodes_[i].data = data_[i].data();
        }
        return nodes_.empty() ? nullptr : &nodes_[0];
    }

  private:
    std::vector<bytes> data_;
    std::vector<int> markers_;
    std::vector<jpeg_marker_struct> nodes_;
};

const bytes part1{1, 2, 3}, part2{4, 5}, part3{6, 7, 8, 9};

TEST(IccAssembly, JoinsChunksInSequenceOrderWhateverTheFileOrder) {
    marker_chain chain;
    // Only APP2 markers with the ICC identifier count. This MPF APP2 is skipped, and so is the
    // APP1 below even though it carries an ICC header.
    chain.add_other(JPEG_APP0 + 2, {'M', 'P', 'F', 0});  // another APP2: not a chunk
    chain.add_chunk(3, 3, part3);
    chain.add_other(JPEG_APP0 + 1,
                    {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 2, 3, 99});
    chain.add_chunk(1, 3, part1);
    chain.add_chunk(2, 3, part2);
    // The chunks arrive as 3, 1, 2 and are joined as 1, 2, 3. The stray 99 from the APP1 must not
    // appear.
    EXPECT_EQ(jpeg::assemble_icc_profile(chain.link()), (bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(IccAssembly, InconsistentChunksGiveNoProfile) {
    struct chunk {
        unsigned sequence, count;
    };
    struct bad_case {
        const char* name;
        std::vector<chunk> chunks;
    };
    const bad_case cases[] = {
        {"missing", {{1, 3}, {3, 3}}},
        {"repeated", {{1, 2}, {1, 2}, {2, 2}}},
        {"count_differs", {{1, 2}, {2, 3}}},
        {"sequence_zero", {{0, 2}, {1, 2}, {2, 2}}},
        {"sequence_above_count", {{1, 2}, {3, 2}}},
        {"none", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        marker_chain chain;
        for (const chunk& k : c.chunks) chain.add_chunk(k.sequence, k.count, part1);
        EXPECT_TRUE(jpeg::assemble_icc_profile(chain.link()).empty());
    }
    marker_chain empty_chunks;
    // A single complete chunk with no content also gives no profile.
    empty_chunks.add_chunk(1, 1, {});
    EXPECT_TRUE(jpeg::assemble_icc_profile(empty_chunks.link()).empty());
}

// Reads back the APP2 markers of a JPEG.
struct kept_icc {
    std::vector<std::pair<unsigned, unsigned>> sequence_and_count;
    std::vector<std::size_t> data_lengths;
    bytes profile;
};

kept_icc read_icc(const bytes& jpeg) {
    kept_icc kept;
    jpeg::decompressor decoder;
    decoder.read_from(jpeg.data(), jpeg.size());
    // Only icc_marker segments, up to 0xFFFF bytes each, are kept. The loop below therefore reads
    // bytes 12 and 13 as sequence and count.
    EXPECT_TRUE(decoder.keep_markers(jpeg::icc_marker, 0xFFFF));
    if (!decoder.read_header()) return kept;
    for (auto* m = decoder.info().marker_list; m != nullptr; m = m->next) {
        kept.sequence_and_count.emplace_back(m->data[12], m->data[13]);
        kept.data_lengths.push_back(m->data_length);
    }
    kept.profile = jpeg::assemble_icc_profile(decoder.info().marker_list);
    return kept;
}

TEST(IccWriting, ALargeProfileIsSplitIntoChunksOf65519Bytes) {
    // 70000 = 65519 + 4481. Each chunk adds a 14-byte header, so the first reaches 65533 bytes,
    // the most a segment can hold after its 2-byte length.
    bytes profile(70000);
    for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = std::uint8_t(i * 7);
    // Write the markers through a compressor into memory.
    jpeg::memory_destination destination;
    jpeg::compressor encoder;
    encoder.write_to(destination);
    ASSERT_TRUE(encoder.start({8, 8, 80, 1, 72}));
    // The profile is written after start and before any rows, since the library only accepts
    // markers ahead of image data.
    ASSERT_TRUE(encoder.write_icc_profile(profile));
    bytes row(8 * 3, 128);
    // The row index is ignored. Every row is the same grey row, reached through the context
    // pointer.
    auto same_row = [](void* context, int) -> const unsigned char* {
        return static_cast<bytes*>(context)->data();
    };
    ASSERT_TRUE(encoder.write_rows(same_row, &row));
    ASSERT_TRUE(encoder.finish());
    bytes jpeg(destination.buffer, destination.buffer + destination.length);

    kept_icc kept = read_icc(jpeg);
    EXPECT_EQ(kept.sequence_and_count,
              (std::vector<std::pair<unsigned, unsigned>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(kept.data_lengths, (std::vector<std::size_t>{65519 + 14, 4481 + 14}));
    EXPECT_EQ(kept.profile, profile);
}

TEST(IccWriting, WriteJpegEmbedsTheOptionsProfile) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    ASSERT_NE(srgb, nullptr);
    cmsUInt32Number size = 0;
    // The first call passes null to get the size, and the second fills the buffer.
    cmsSaveProfileToMem(srgb, nullptr, &size);
    bytes expected(size);
    cmsSaveProfileToMem(srgb, expected.data(), &size);

    temp_folder dir;
    bitmap image = solid(24, 16, {10, 20, 30});
    write_image_options options;
    options.source = bitmap::view_of(image);
    options.profile = srgb;
    std::string path = dir / "icc.jpg";
    ASSERT_TRUE(write_jpeg(path, options));
    kept_icc kept = read_icc(read_file(path));
    EXPECT_EQ(kept.profile, expected);
    cmsCloseProfile(srgb);

    // Reading with read_icc finds the profile but, with no display profile, leaves the
    // pixels as they are (and keeps no profile memory: the leak checker would tell).
    for (int size : {0, 128}) {
        read_image_options with_icc, without;
        with_icc.read_icc = true;
        with_icc.size = without.size = size;
        ASSERT_TRUE(read_jpeg(path, with_icc));
        ASSERT_TRUE(read_jpeg(path, without));
        ASSERT_EQ(with_icc.result.total_bytes(), without.result.total_bytes());
        EXPECT_TRUE(std::equal(with_icc.result.bytes().begin(), with_icc.result.bytes().end(),
                               without.result.bytes().begin()));
    }
}

}  // namespace
}  // namespace pix::test
