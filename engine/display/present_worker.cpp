/*
 * Shows the window's surface on a separate thread, one picture at a time. send() raises pending_
 * and wakes run(), which lowers it once the picture is shown and the callback has returned; wait()
 * sleeps until then. mutex_ guards both flags and the callback.
 */
#include "engine/display/present_worker.hpp"

#include "engine/display/view.hpp"

#include <SDL.h>

#include <cstring>
#include <string>
#include <utility>

namespace wj {

present_worker::present_worker(SDL_Window* window) : window_(window) {
    thread_ = SDL_CreateThread(&present_worker::run, "present", this);
    if (thread_ == nullptr) {
        throw display_error(std::string("no thread to present the window's pictures: ") + SDL_GetError());
    }
}

present_worker::~present_worker() {
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return !pending_; });
        // Set only once nothing is pending: run() tests stopping_ first and would drop a waiting
        // picture.
        stopping_ = true;
    }
    wake_.notify_one();
    SDL_WaitThread(thread_, nullptr);
}

bool present_worker::suits(const char* video_driver) {
    return video_driver != nullptr && std::strcmp(video_driver, "x11") == 0;
}

// Call wait() between sends: run() clears pending_ after presenting, so a picture sent meanwhile
// would be lost.
void present_worker::send(std::function<void()> then) {
    {
        const std::lock_guard lock(mutex_);
        then_ = std::move(then);
        pending_ = true;
    }
    wake_.notify_one();
}

void present_worker::wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !pending_; });
}

int present_worker::run(void* self) {
    auto& me = *static_cast<present_worker*>(self);
    std::unique_lock lock(me.mutex_);
    for (;;) {
        me.wake_.wait(lock, [&me] { return me.pending_ || me.stopping_; });
        if (me.stopping_) {
            return 0;
        }
        const std::function<void()> then = std::move(me.then_);
        me.then_ = nullptr;
        lock.unlock();
        // As SDL's software renderer presents; a window whose surface has gone (resized) is
        // drawn anew by the next frame, as there.
        SDL_UpdateWindowSurface(me.window_);
        // Runs unlocked but with pending_ still true, so a callback that called wait() would never
        // return.
        if (then) {
            then();
        }
        lock.lock();
        me.pending_ = false;
        me.done_.notify_all();
    }
}

} // namespace wj
