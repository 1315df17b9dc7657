#pragma once
// Shows the software renderer's finished picture from a thread of its own. On X the window's
// pixels go to the server in shared memory and the present then waits for the server to have
// copied them, a round trip the main thread need not sit through: the next frame waits only
// where it would write into the picture (or talk to the window) while the copy is still on its
// way, so every picture shown is the one drawn, whole.

#include <condition_variable>
#include <functional>
#include <mutex>

struct SDL_Window;
struct SDL_Thread;

namespace wj {

class present_worker {
public:
    /// Throws display_error when SDL makes no thread.
    explicit present_worker(SDL_Window* window);
    /// Waits for the last picture sent, then stops the thread.
    ~present_worker();
    present_worker(const present_worker&) = delete;
    present_worker& operator=(const present_worker&) = delete;

    /// Starts showing the window's surface, as drawn (SDL's commands run into it); returns at once.
    /// `then` runs on the thread once the picture is shown, before wait() returns.
    void send(std::function<void()> then = {});
    /// Returns once the picture last sent is on the display and the window's surface is free.
    void wait();

    /// Whether this video driver shows a window's surface safely from another thread: X's client
    /// library, which SDL starts for threads, and a present whose end waits for the server.
    static bool suits(const char* video_driver);

private:
    static int run(void* self);

    SDL_Window* window_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::function<void()> then_;
    bool pending_ = false;
    bool stopping_ = false;
    // One of SDL's threads, which SDL tidies up after (the message of an error it keeps for each).
    SDL_Thread* thread_ = nullptr;
};

} // namespace wj
