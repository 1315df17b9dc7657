#pragma once
// Pooled blocks for entities and components (see object_pool.cpp).

#include <cstddef>
#include <cstdint>

namespace wj {

/// Which pools a block comes from: entities (and their details) sit apart from components.
enum class pool_family : std::uint8_t { components, entities };

/// A block of `size` bytes for an object of that size, aligned as such an object needs (as the
/// heap aligns when `size` is a multiple of 16); large sizes take the heap.
void* pooled_new(std::size_t size, pool_family family);
/// Gives back a block from pooled_new; `size` and `family` must be those it was asked with.
void pooled_delete(void* ptr, std::size_t size, pool_family family) noexcept;

} // namespace wj
