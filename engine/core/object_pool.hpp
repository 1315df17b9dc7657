#pragma once
// Pooled blocks for entities and components (see object_pool.cpp).

#include <cstddef>

namespace wj {

/// A block of at least `size` bytes, aligned as the heap aligns; large sizes take the heap.
void* pooled_new(std::size_t size);
/// Gives back a block from pooled_new; `size` must be the size it was asked for.
void pooled_delete(void* ptr, std::size_t size) noexcept;

} // namespace wj
