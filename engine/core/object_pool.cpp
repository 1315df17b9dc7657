// Where entities and components live: pools of equal-sized blocks, handed out in order from
// large chunks. Entities made one after the other, and components of one kind, sit side by side,
// so a frame that visits them in creation order walks memory in order instead of chasing a heap
// block for each. Freed blocks are reused before the chunk grows.
//
// Entities keep pools apart from components: a frame's per-frame hooks write their entities'
// positions, and with no component in the entities' lines only those lines go back to memory.
// Blocks are sized to 8 bytes: a component of 24 bytes (the base with nothing of its own) takes
// 24, not 32. An object whose size is not a multiple of 16 cannot need 16-byte alignment, and
// blocks whose size is stay 16-aligned in their 64-aligned chunks.
//
// Built with AddressSanitizer, every block is a heap block of its own again, so that a use after
// destruction is still caught.

#include "engine/core/object_pool.hpp"

#include "game/platform/scene_graph.hpp"

#include <algorithm>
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

#if WJ_POOLED && defined(__linux__)
#include <sys/mman.h>
#endif

namespace wj {

namespace {

#if WJ_POOLED
// Blocks come in multiples of 8 bytes; larger objects take the heap.
constexpr std::size_t grain = 8;
constexpr std::size_t largest_pooled = 512;
// A size class's chunks double from the first size up to the largest, so a small world holds
// little memory; a large one takes chunks the system may back with large pages, so that a frame
// that reaches across many thousands of entities (a tween's target, a routine's component) does
// not miss the processor's address-translation cache at nearly every one.
constexpr std::size_t first_chunk_bytes = std::size_t{64} * 1024;
constexpr std::size_t largest_chunk_bytes = std::size_t{2} * 1024 * 1024;

std::byte* new_chunk(std::size_t bytes) {
    if (bytes < largest_chunk_bytes) {
        return static_cast<std::byte*>(::operator new[](bytes, std::align_val_t{64}));
    }
    auto* p = static_cast<std::byte*>(::operator new[](bytes, std::align_val_t{largest_chunk_bytes}));
#if defined(__linux__)
    // Only a hint: without large pages the chunk works the same.
    (void)madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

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
            const std::size_t bytes = chunk_bytes_;
            chunks_.emplace_back(new_chunk(bytes), chunk_delete{bytes});
            chunk_bytes_ = std::min(bytes * 2, largest_chunk_bytes);
            next_ = chunks_.back().get();
            left_ = bytes;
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
    struct chunk_delete {
        std::size_t bytes;
        void operator()(std::byte* p) const {
            ::operator delete[](p, std::align_val_t{bytes < largest_chunk_bytes ? 64 : largest_chunk_bytes});
        }
    };
    std::vector<std::unique_ptr<std::byte[], chunk_delete>> chunks_;
    std::size_t chunk_bytes_ = first_chunk_bytes;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
    free_block* free_ = nullptr;
};

struct pools {
    size_class classes[2][largest_pooled / grain];

    size_class& of(std::size_t block, pool_family family) {
        return classes[family == pool_family::entities ? 1 : 0][block / grain - 1];
    }
};

// Each thread takes a set of pools of its own, so worlds on several threads never wait for one
// another to make an entity; a block freed on another thread joins that thread's free list. The
// sets are never destroyed (blocks may be given back by objects that outlive static destruction):
// a thread that ends puts its set on the shelf for the next thread to take.
class pool_shelf {
public:
    pools* take() {
        std::lock_guard guard(lock_);
        if (kept_.empty()) {
            return new pools();
        }
        pools* p = kept_.back();
        kept_.pop_back();
        return p;
    }
    void put_back(pools* p) {
        std::lock_guard guard(lock_);
        kept_.push_back(p);
    }

private:
    std::mutex lock_;
    std::vector<pools*> kept_;
};

pool_shelf& the_shelf() {
    static pool_shelf* shelf = new pool_shelf();
    return *shelf;
}

// Once a thread's set is back on the shelf (its thread-local objects going), the thread's last
// blocks go to and come from a shared set under a lock.
struct shared_pools {
    std::mutex lock;
    pools set;
};
shared_pools& the_shared_pools() {
    static shared_pools* p = new shared_pools();
    return *p;
}

thread_local pools* t_pools = nullptr;
thread_local bool t_pools_returned = false;

struct thread_pools {
    pools* set = the_shelf().take();
    thread_pools() { t_pools = set; }
    ~thread_pools() {
        t_pools = nullptr;
        t_pools_returned = true;
        the_shelf().put_back(set);
    }
};

template <class F> auto with_pools(F&& use) {
    if (t_pools == nullptr && !t_pools_returned) {
        static thread_local thread_pools mine;
    }
    if (t_pools != nullptr) {
        return use(*t_pools);
    }
    shared_pools& shared = the_shared_pools();
    std::lock_guard guard(shared.lock);
    return use(shared.set);
}

std::size_t rounded(std::size_t size) {
    return size == 0 ? grain : (size + grain - 1) / grain * grain;
}
#endif

} // namespace

#if WJ_POOLED
void* pooled_new(std::size_t size, pool_family family) {
    const std::size_t block = rounded(size);
    if (block > largest_pooled) {
        return ::operator new(size);
    }
    return with_pools([&](pools& p) { return p.of(block, family).take(block); });
}

void pooled_delete(void* ptr, std::size_t size, pool_family family) noexcept {
    if (!ptr) {
        return;
    }
    const std::size_t block = rounded(size);
    if (block > largest_pooled) {
        ::operator delete(ptr);
        return;
    }
    with_pools([&](pools& p) { p.of(block, family).give_back(ptr); });
}
#else
void* pooled_new(std::size_t size, pool_family family) {
    (void)family;
    return ::operator new(size);
}
void pooled_delete(void* ptr, std::size_t size, pool_family family) noexcept {
    (void)size;
    (void)family;
    ::operator delete(ptr);
}
#endif

void* component::operator new(std::size_t size) {
    return pooled_new(size, pool_family::components);
}
void component::operator delete(void* p, std::size_t size) noexcept {
    pooled_delete(p, size, pool_family::components);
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
