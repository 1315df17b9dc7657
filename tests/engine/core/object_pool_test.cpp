// Entities and components share pooled memory: blocks freed by destruction are handed out again,
// and a new entity or component must never land on one still alive.

#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <vector>

namespace wj::testing {
namespace {

// Components of three sizes, each carrying a number that tells whether its memory was reused
// under it.
template <std::size_t Extra> struct payload : component {
    std::uint64_t mark = 0;
    std::array<std::uint8_t, Extra> filler{};
    void on_frame() override { ++frames; }
    int frames = 0;
};

TEST(ObjectPool, ReusesFreedBlocksWithoutTouchingLiveOnes) {
    test_world tw;
    struct live {
        entity_ref e;
        std::uint64_t mark;
    };
    std::vector<live> alive;
    std::uint64_t next_mark = 1;
    auto make = [&](int n) {
        for (int i = 0; i < n; ++i) {
            entity& e = tw.w().create_entity("pooled");
            const std::uint64_t m = next_mark++;
            e.add<payload<0>>().mark = m;
            e.add<payload<40>>().mark = m;
            e.add<payload<200>>().mark = m;
            e.set_position({static_cast<float>(m), 0.0f, 0.0f});
            alive.push_back({&e, m});
        }
    };
    make(3000);
    for (int round = 0; round < 4; ++round) {
        // Every third goes, at the end of the frame; then new ones take their place.
        std::vector<live> kept;
        for (std::size_t i = 0; i < alive.size(); ++i) {
            if (i % 3 == static_cast<std::size_t>(round % 3)) {
                destroy(*alive[i].e);
            } else {
                kept.push_back(alive[i]);
            }
        }
        tw.step();
        alive = kept;
        make(1000);
        tw.step();

        std::set<const void*> blocks;
        for (const live& l : alive) {
            ASSERT_TRUE(l.e) << "mark " << l.mark;
            EXPECT_EQ(l.e->position().x, static_cast<float>(l.mark));
            EXPECT_TRUE(blocks.insert(l.e.get()).second);
            ASSERT_EQ(l.e->components().size(), 3u);
            for (const auto& c : l.e->components()) {
                EXPECT_TRUE(blocks.insert(c.get()).second);
            }
            EXPECT_EQ(l.e->get<payload<0>>()->mark, l.mark);
            EXPECT_EQ(l.e->get<payload<40>>()->mark, l.mark);
            EXPECT_EQ(l.e->get<payload<200>>()->mark, l.mark);
            EXPECT_GE(l.e->get<payload<200>>()->frames, 1);
        }
    }
}

// Sizes that fall between the old 16-byte steps, and one whose member needs 16-byte alignment.
struct odd_eight : component {
    std::uint64_t mark = 0;
    std::uint64_t more = 0;
};
struct sixteen : component {
    alignas(16) std::uint64_t mark[2] = {};
};
static_assert(sizeof(odd_eight) % 16 == 8 && sizeof(sixteen) % 16 == 0);

TEST(ObjectPool, BlocksFitTheirKindPastTheLargestChunks) {
    test_world tw;
    // Enough of each size to fill several chunks, up to and past the largest (2 MiB).
    constexpr int n = 60000;
    std::vector<entity*> made;
    for (int i = 0; i < n; ++i) {
        entity& e = tw.w().create_entity("many");
        e.add<payload<0>>().mark = static_cast<std::uint64_t>(i);
        e.add<odd_eight>().mark = static_cast<std::uint64_t>(i);
        e.add<sixteen>().mark[1] = static_cast<std::uint64_t>(i);
        made.push_back(&e);
    }
    for (int i = 0; i < n; ++i) {
        const auto* s = made[static_cast<std::size_t>(i)]->get<sixteen>();
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(s) % alignof(sixteen), 0u);
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(made[static_cast<std::size_t>(i)]->get<odd_eight>()) %
                      alignof(odd_eight),
                  0u);
        ASSERT_EQ(s->mark[1], static_cast<std::uint64_t>(i));
        ASSERT_EQ(made[static_cast<std::size_t>(i)]->get<odd_eight>()->mark, static_cast<std::uint64_t>(i));
        ASSERT_EQ(made[static_cast<std::size_t>(i)]->get<payload<0>>()->mark, static_cast<std::uint64_t>(i));
    }
}

struct wide : component {
    alignas(1024) float lane[4] = {};
};

TEST(ObjectPool, KeepsTheAlignmentAComponentAsksFor) {
    test_world tw;
    for (int i = 0; i < 8; ++i) {
        entity& e = tw.w().create_entity("wide");
        e.add<payload<8>>();
        const auto& w = e.add<wide>();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&w) % 1024, 0u);
    }
}

} // namespace
} // namespace wj::testing
