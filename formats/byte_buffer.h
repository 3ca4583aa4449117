// formats::byte_buffer: a growable run of bytes that is not cleared when it grows, for bytes
// about to be read from a file into it (clearing them first would cost as much again).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace formats {

// std::allocator whose value-initialisation (what resize asks for) leaves the bytes as they are.
template <typename T>
struct uncleared_allocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = uncleared_allocator<U>;
    };
    uncleared_allocator() = default;
    template <typename U>
    uncleared_allocator(const uncleared_allocator<U>&) noexcept {}

    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using byte_buffer = std::vector<std::uint8_t, uncleared_allocator<std::uint8_t>>;

}  // namespace formats
