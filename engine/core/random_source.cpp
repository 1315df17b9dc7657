/*
 * Turns a 64-bit seed into a repeatable stream of draws. reseed() spreads the seed over four state
 * words, next() steps them, and next_int() maps its output to a range; next_float() draws through
 * next_int(). engine_random() gives the generator kept in the current world's state, so an added
 * or dropped draw shifts the later ones in that world.
 */
#include "engine/core/random_source.hpp"

#include "game/platform/world_state.hpp"

namespace wj {

namespace {
std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
// k must be 1 to 63: with 0 the right shift would be by 64, which is undefined.
std::uint64_t rotl(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}
} // namespace

// splitmix() advances the local seed on each call, so the four words differ, even for seed 0.
void random_source::reseed(std::uint64_t seed) {
    for (auto& s : s_) {
        s = splitmix(seed);
    }
}

std::uint64_t random_source::next() {
    // Taken before the state moves on. The order of the xors matters, as later ones read words
    // that earlier ones changed.
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

int random_source::next_int(int lo, int hi) {
    if (hi <= lo) {
        return lo;
    }
    // Widened before subtracting: the full int range has a span of 2^32, too large for an int.
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo) + 1;
    // Rejection keeps every value equally likely.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    // For a span of 6 the limit is UINT64_MAX - 3, a multiple of 6, so the top four values are
    // drawn again. One call may thus use several next() steps.
    std::uint64_t r;
    do {
        r = next();
    } while (r >= limit);
    return static_cast<int>(static_cast<std::int64_t>(lo) + static_cast<std::int64_t>(r % span));
}

float random_source::next_float(float lo, float hi) {
    constexpr int steps = 1 << 24;
    // A float holds 2^24 exactly. Both ends are returned directly, so rounding can't miss them;
    // between 0 and 1, a u of 8388608 gives 0.5.
    const int u = next_int(0, steps);
    if (u == 0) {
        return lo;
    }
    if (u == steps) {
        return hi;
    }
    return lo + (hi - lo) * (static_cast<float>(u) / static_cast<float>(steps));
}

random_source& engine_random() {
    return world_state<random_source>();
}

} // namespace wj
