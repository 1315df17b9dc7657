// Where entities and components live: pools of equal-sized blocks, handed out in order from
// large chunks. Entities made one after the other, and components of one kind, sit side by side,
// so a frame that visits them in creation order walks memory in order instead of chasing a heap
// block for each. Freed blocks are reused before the chunk grows.
//
// Built with AddressSanitizer, every block is a heap block of its own again, so that a use after
// destruction is still caught.

#include "engine/core/object_pool.hpp"

#include "game/platform/scene_graph.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define WJ_POOLED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WJ_POOLED 0
#endif
#endif
#ifndef WJ_POOLED
#define WJ_POOLED 1
#endif

namespace wj {

namespace {

#if WJ_POOLED
// Blocks come in multiples of a cache line's quarter; larger objects take the heap.
constexpr std::size_t grain = 16;
constexpr std::size_t largest_pooled = 512;
constexpr std::size_t chunk_bytes = std::size_t{64} * 1024;

struct free_block {
    free_block* next;
};

class size_class {
public:
    void* take(std::size_t block) {
        if (free_) {
            free_block* b = free_;
            free_ = b->next;
            return b;
        }
        if (left_ < block) {
            chunks_.emplace_back(static_cast<std::byte*>(::operator new[](chunk_bytes, std::align_val_t{64})));
            next_ = chunks_.back().get();
            left_ = chunk_bytes;
        }
        void* p = next_;
        next_ += block;
        left_ -= block;
        return p;
    }
    void give_back(void* p) {
        auto* b = static_cast<free_block*>(p);
        b->next = free_;
        free_ = b;
    }

private:
    struct aligned_delete {
        void operator()(std::byte* p) const { ::operator delete[](p, std::align_val_t{64}); }
    };
    std::vector<std::unique_ptr<std::byte[], aligned_delete>> chunks_;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
    free_block* free_ = nullptr;
};

// One set of pools for the process: entities and components are made on the main thread, but a
// lock keeps any other maker safe too.
struct pools {
    std::mutex lock;
    size_class classes[largest_pooled / grain];
};

pools& the_pools() {
    // Never destroyed: blocks may be given back by objects that outlive static destruction.
    static pools* p = new pools();
    return *p;
}

std::size_t rounded(std::size_t size) {
    return size == 0 ? grain : (size + grain - 1) / grain * grain;
}
#endif

} // namespace

#if WJ_POOLED
void* pooled_new(std::size_t size) {
    const std::size_t block = rounded(size);
    if (block > largest_pooled) {
        return ::operator new(size);
    }
    pools& p = the_pools();
    std::lock_guard guard(p.lock);
    return p.classes[block / grain - 1].take(block);
}

void pooled_delete(void* ptr, std::size_t size) noexcept {
    if (!ptr) {
        return;
    }
    const std::size_t block = rounded(size);
    if (block > largest_pooled) {
        ::operator delete(ptr);
        return;
    }
    pools& p = the_pools();
    std::lock_guard guard(p.lock);
    p.classes[block / grain - 1].give_back(ptr);
}
#else
void* pooled_new(std::size_t size) {
    return ::operator new(size);
}
void pooled_delete(void* ptr, std::size_t size) noexcept {
    (void)size;
    ::operator delete(ptr);
}
#endif

void* component::operator new(std::size_t size) {
    return pooled_new(size);
}
void component::operator delete(void* p, std::size_t size) noexcept {
    pooled_delete(p, size);
}
void* component::operator new(std::size_t size, std::align_val_t alignment) {
    return ::operator new(size, alignment);
}
void component::operator delete(void* p, std::size_t size, std::align_val_t alignment) noexcept {
    // The sized form is not declared everywhere (clang without sized deallocation).
    (void)size;
    ::operator delete(p, alignment);
}

} // namespace wj
