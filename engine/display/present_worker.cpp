#include "engine/display/present_worker.hpp"

#include <SDL.h>

#include <cstring>

namespace wj {

present_worker::present_worker(SDL_Window* window) : window_(window), thread_([this] { run(); }) {}

present_worker::~present_worker() {
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return !pending_; });
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

bool present_worker::suits(const char* video_driver) {
    return video_driver != nullptr && std::strcmp(video_driver, "x11") == 0;
}

void present_worker::send() {
    {
        const std::lock_guard lock(mutex_);
        pending_ = true;
    }
    wake_.notify_one();
}

void present_worker::wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !pending_; });
}

void present_worker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || stopping_; });
        if (stopping_) {
            return;
        }
        lock.unlock();
        // As SDL's software renderer presents; a window whose surface has gone (resized) is
        // drawn anew by the next frame, as there.
        SDL_UpdateWindowSurface(window_);
        lock.lock();
        pending_ = false;
        done_.notify_all();
    }
}

} // namespace wj
