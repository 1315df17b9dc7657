#pragma once
// The engine's one random generator (xoshiro256**, seeded through splitmix64). Our own rather
// than the standard library's distributions, whose results differ between libraries: the same
// seed must give the same run on every build.

#include <array>
#include <cstdint>

namespace wj {

class random_source {
public:
    explicit random_source(std::uint64_t seed = 1) { reseed(seed); }
    void reseed(std::uint64_t seed);
    /// The generator's whole state: what a run starts from, and where a replay of it starts.
    using state_words = std::array<std::uint64_t, 4>;
    state_words state() const { return {s_[0], s_[1], s_[2], s_[3]}; }
    /// Any state but all zeros (from which the generator gives nothing but zeros).
    void set_state(const state_words& s) {
        for (int i = 0; i < 4; ++i) {
            s_[i] = s[static_cast<std::size_t>(i)];
        }
    }
    std::uint64_t next();
    /// Uniform over lo..hi, both included (unbiased).
    int next_int(int lo, int hi);
    /// Uniform over the closed range: 2^24 + 1 evenly spaced values from lo to hi, both ends
    /// included.
    float next_float(float lo, float hi);

private:
    std::uint64_t s_[4]{};
};

/// The generator of the world being stepped on this thread, which platform/random.hpp draws
/// from; the runner seeds it. A new world's starts from seed 1.
random_source& engine_random();

} // namespace wj
