#pragma once
// State the game keeps per world: one value of each kind, made with its defaults the first time
// the world being stepped on this thread asks for it, and gone with the world. A new world
// starts with fresh state, and worlds on other threads keep theirs apart.

#include <cstddef>

namespace wj {

namespace detail {
/// How a world makes and frees a value of one kind; its address names the kind. `slot` gives the
/// kind's place in each world's table, numbered once in the process on first use, so a world
/// finds its value in one step however many kinds it holds.
struct state_kind {
    void* (*make)();
    void (*drop)(void*) noexcept;
    std::size_t (*slot)();
};
/// The next free place in the worlds' tables.
std::size_t next_state_slot();
template <class T> std::size_t state_slot() {
    static const std::size_t slot = next_state_slot();
    return slot;
}
template <class T>
inline constexpr state_kind kind_of{[]() -> void* { return new T(); },
                                    [](void* p) noexcept { delete static_cast<T*>(p); }, &state_slot<T>};
/// The current world's value of the kind, made on first use; throws when no world runs here.
void* state_of(const state_kind& kind);
/// The same, or null when no world runs on this thread.
void* state_of_or_null(const state_kind& kind);
} // namespace detail

/// This world's value of `T`.
template <class T> T& world_state() {
    return *static_cast<T*>(detail::state_of(detail::kind_of<T>));
}
/// This world's value of `T`, or null when no world runs on this thread.
template <class T> T* world_state_or_null() {
    return static_cast<T*>(detail::state_of_or_null(detail::kind_of<T>));
}

/// One field of a world's state, named like a static field: `Global::Score += 1` reads and
/// writes the score of the world being stepped on this thread. The object itself holds nothing.
template <class State, class T, T State::*Field> class world_field {
public:
    T& get() const { return world_state<State>().*Field; }
    operator T() const { return get(); }
    T operator->() const { return get(); }
    const world_field& operator=(T value) const {
        get() = value;
        return *this;
    }
    const world_field& operator+=(T value) const {
        get() += value;
        return *this;
    }
    const world_field& operator-=(T value) const {
        get() -= value;
        return *this;
    }
    const world_field& operator++() const {
        ++get();
        return *this;
    }
    const world_field& operator--() const {
        --get();
        return *this;
    }
};

} // namespace wj
