#pragma once
// Arts rasterised before their first draw, on a thread of their own: an art first drawn in play
// (a praise, the bonus, a ring grown to twice its size) would otherwise cost its frame the
// rasterisation, a millisecond or more. The thread has fonts of its own, since a font's face is
// not to be shared between threads, and it runs only when nothing else wants the processor.

#include "engine/display/art.hpp"
#include "engine/display/art_raster.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wj {

class art_ahead {
public:
    /// Starts the thread; its fonts are read from under `assets_dir` as the renderer's are.
    explicit art_ahead(std::string assets_dir);
    /// Waits for the art being made, then stops the thread.
    ~art_ahead();
    art_ahead(const art_ahead&) = delete;
    art_ahead& operator=(const art_ahead&) = delete;

    /// Asks for `art` (which must outlive this) at `pixels_per_unit`, after what was asked before.
    void ask(const art_definition& art, float pixels_per_unit);
    /// The art made ahead at exactly that resolution; none if it is not made yet, was not asked
    /// for or could not be made here (it is then no longer asked for). What was asked of the
    /// same art at a lower resolution is let go too: it will not be drawn.
    std::optional<inked_pixels> take(const art_definition& art, float pixels_per_unit);
    /// Lets go of everything asked and made (the resolution changed).
    void forget();
    /// Returns once everything asked has been made.
    void wait_until_idle();
    /// How many arts have been made here.
    std::size_t made() const;

private:
    struct job {
        const art_definition* art = nullptr;
        float pixels_per_unit = 0.0f;
    };
    struct result {
        job asked;
        // None when the art could not be made here (its fonts, say).
        std::optional<inked_pixels> pixels;
    };
    void run();

    std::string assets_dir_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<job> queue_;
    std::optional<job> making_;
    std::vector<result> ready_;
    // Bumped by forget(), so the art being made then is not kept.
    std::size_t generation_ = 0;
    // Whether the art being made has been made at its draw meanwhile, and so is not kept.
    bool taken_over_ = false;
    std::size_t made_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace wj
