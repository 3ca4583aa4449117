// The byte block: a vector while small, anonymous pages grown by mremap once large.
#include "foundation/byte_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace osb {

namespace {

// The page size is asked of the system once, on the first call; 4096 is used only when sysconf
// gives no positive answer.
std::size_t page_size() {
    static const std::size_t size = [] {
        const long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<std::size_t>(p) : std::size_t{4096};
    }();
    return size;
}

// n rounded up to whole pages; false when that overflows.
bool whole_pages(std::size_t n, std::size_t& out) {
    const std::size_t page = page_size();
    // Adding page - 1 and then dropping the remainder rounds up: with 4096-byte pages, 5000
    // becomes 9095, less 903, so 8192. An exact multiple stays as it is.
    if (__builtin_add_overflow(n, page - 1, &out)) return false;
    out -= out % page;
    return true;
}

}  // namespace

byte_block::byte_block(std::vector<char>&& bytes) noexcept
    : vector_(std::move(bytes)), size_(vector_.size()) {}

byte_block::~byte_block() { unmap(); }

byte_block::byte_block(byte_block&& other) noexcept
    : vector_(std::move(other.vector_)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      mapped_length_(std::exchange(other.mapped_length_, 0)),
      size_(std::exchange(other.size_, 0)) {
    // A moved-from vector is valid but unspecified, so it is emptied to leave the other block
    // holding no bytes.
    other.vector_ = {};
}

byte_block& byte_block::operator=(byte_block&& other) noexcept {
    if (this == &other) return *this;
    unmap();
    vector_ = std::move(other.vector_);
    other.vector_ = {};
    mapped_ = std::exchange(other.mapped_, nullptr);
    mapped_length_ = std::exchange(other.mapped_length_, 0);
    size_ = std::exchange(other.size_, 0);
    return *this;
}

void byte_block::unmap() noexcept {
    if (mapped_ != nullptr) ::munmap(mapped_, mapped_length_);
    mapped_ = nullptr;
    mapped_length_ = 0;
}

bool byte_block::resize(std::size_t n) {
    if (mapped_ != nullptr) {
        // Bytes past size are kept zero, so that growing again adds zeros.
        if (n <= size_) {
            std::size_t keep = 0;
            if (n == 0) {
                unmap();
                size_ = 0;
                return true;
            }
            // Shrinking keeps the whole pages that cover n and zeroes from n to the end of what
            // was in use within them. With 4096-byte pages, size 10000 in 12288 mapped bytes and n
            // 5000, keep is 8192: bytes 5000 to 8191 are cleared and the third page is given back.
            if (!whole_pages(n, keep)) return false;
            std::memset(mapped_ + n, 0, std::min(keep, size_) - n);
            if (keep < mapped_length_) {
                if (::mremap(mapped_, mapped_length_, keep, 0) != MAP_FAILED) {
                    mapped_length_ = keep;
                } else if (size_ > keep) {
                    std::memset(mapped_ + keep, 0, size_ - keep);  // the pages stay: clear them
                }
            }
            size_ = n;
            return true;
        }
        // Growing within the mapped length only moves size_, since the bytes past it are already
        // zero; pages added beyond it arrive zeroed.
        if (n > mapped_length_) {
            std::size_t length = 0;
            if (!whole_pages(n, length)) return false;
            // The pages keep their contents; they are moved, not copied, when they cannot grow
            // where they are.
            void* moved = ::mremap(mapped_, mapped_length_, length, MREMAP_MAYMOVE);
            if (moved == MAP_FAILED) return false;
            mapped_ = static_cast<char*>(moved);
            mapped_length_ = length;
        }
        size_ = n;
        return true;
    }
    // An unmapped block stays a vector while n is under the threshold or no larger than the vector
    // already is, as when a large vector taken over is shrunk.
    if (n < mapped_from || n <= vector_.size()) {
        try {
            vector_.resize(n);
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
        size_ = n;
        return true;
    }
    std::size_t length = 0;
    if (!whole_pages(n, length)) return false;
    // Crossing the threshold moves the bytes into new anonymous pages, which start zeroed, so the
    // bytes past the old size need no memset.
    void* pages = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return false;
    mapped_ = static_cast<char*>(pages);
    mapped_length_ = length;
    if (size_ > 0) std::memcpy(mapped_, vector_.data(), size_);
    vector_ = {};
    size_ = n;
    return true;
}

std::vector<char> byte_block::release_vector() {
    std::vector<char> out;
    if (mapped_ != nullptr) {
        // If this copy throws, the pages are still held and the block is unchanged.
        out.assign(mapped_, mapped_ + size_);
        unmap();
    } else {
        out = std::move(vector_);
        vector_ = {};
    }
    size_ = 0;
    return out;
}

}  // namespace osb
