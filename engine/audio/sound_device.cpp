#include "engine/audio/sound_device.hpp"

#include "engine/audio/mixer.hpp"
#include "engine/audio/sound_file.hpp"
#include "engine/core/thread_mode.hpp"

#include <SDL.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

namespace wj {

struct sound_device::state {
    // Written by the opening thread before `open` is set, read-only after.
    std::map<std::string, std::vector<float>, std::less<>> clips;
    SDL_AudioDeviceID id = 0;
    bool audio_started = false;
    std::atomic<bool> open{false};

    // The pause the game asks for, and the output it applies to once there is one.
    std::mutex pause_mutex;
    bool paused = false;

    mixer mix;
#ifdef __EMSCRIPTEN__
    // The page's own output, when it has one: its samples are mixed here, a buffer at a time.
    bool page_output = false;
    std::vector<float> page_buffer;
#endif
    // An SDL thread, not a std::thread: SDL frees what it keeps for a thread (its error text)
    // only for threads it made.
    std::function<void()> open_output;
    SDL_Thread* opener = nullptr;

    void join() {
        if (opener) {
            SDL_WaitThread(opener, nullptr);
            opener = nullptr;
        }
    }
};

namespace {
#ifdef __EMSCRIPTEN__
// The page's output asks for each buffer in a message to the game's thread (the page's own, or a
// worker's), and the message's cost is nearly all in the asking, not in the mixing: 1,024 frames
// (23 ms) a buffer ask less than once a picture at 60 a second, and a tap is still heard at once.
constexpr Uint16 buffer_frames = 1024;
#else
// About 12 ms a buffer: a tap is heard at once.
constexpr Uint16 buffer_frames = 512;
#endif

// Runs on SDL's audio thread (on the page, in the page's own thread), with the device locked.
void fill(void* userdata, Uint8* stream, int bytes) {
    auto* mix = static_cast<mixer*>(userdata);
    const std::size_t frames = static_cast<std::size_t>(bytes) / sizeof(float);
    mix->mix(reinterpret_cast<float*>(stream), frames, 1);
}

#ifdef __EMSCRIPTEN__
// The page's output of our own, played by the page at the effects' own rate. This side asks the
// page's shell for a port (Module.wj_sound_port(rate, frames): a promise of a MessagePort, or of
// null for no sound) and then only answers what comes over it: each ask for frames is mixed here
// (wj_sound_fill) and sent back as the samples, in the buffer the ask came in (transferred, so it
// goes round instead of being made again). While nothing plays (no effect, or the pause) the
// asks wait here, the output is told once that it is quiet, and the first effect started or the
// pause ended answers them at once (page_sound_wake): a quiet game sends nothing, and an effect
// is as far ahead of the speaker as one started mid-play. It touches neither the page nor an
// audio context, so it runs the same on the page's thread and in a worker. The browser converts
// to the speaker's rate on its own audio thread. 0 when the shell offers no port (SDL's output is
// used then).
EM_JS(int, page_sound_open, (int rate, int frames, void* state), {
    if (typeof Module.wj_sound_port != 'function') {
        return 0;
    }
    // What went over the port: frames of samples, quiets, and a hash of both in order, as the
    // output keeps one of what it took in. Asked for ("tally") by the output, for the page's
    // test: the port keeps the order, so the answer covers just what the output has.
    var link = {frames : 0, quiets : 0, hash : 0x811c9dc5 | 0, port : null, closed : false, quiet : false};
    var waiting = []; // asks held while nothing plays
    // Answers `ask` (a buffer to fill, or a number of frames); false when nothing plays.
    function answer(ask) {
        var n = typeof ask == 'number' ? ask : ask.length;
        var at = _wj_sound_fill(state, n);
        if (!at) {
            return false;
        }
        var words = at >> 2;
        var h = link.hash;
        for (var i = 0; i < n; i++) {
            h = Math.imul(h ^ HEAP32[words + i], 16777619);
        }
        link.hash = h;
        link.frames += n;
        link.quiet = false;
        // The ask's own buffer goes back filled; a plain number of frames gets a new one.
        var b = typeof ask != 'number' && ask.length == n ? ask : new Float32Array(n);
        b.set(HEAPF32.subarray(words, words + n));
        link.port.postMessage(b, [b.buffer]);
        return true;
    }
    function wj_sound_answer(e) {
        var ask = e.data;
        if (ask == 'tally') {
            link.port.postMessage({frames : link.frames, quiets : link.quiets, hash : link.hash >>> 0});
        } else if (waiting.length > 0 || !answer(ask)) {
            waiting.push(ask);
            if (!link.quiet) {
                link.quiet = true;
                link.quiets++;
                link.hash = Math.imul(link.hash ^ 0x5113, 16777619);
                link.port.postMessage(0);
            }
        }
    }
    link.wake = function() {
        while (link.port && waiting.length > 0 && answer(waiting[0])) {
            waiting.shift();
        }
    };
    Module.wj_sound_link = link;
    // A null port: the shell has said why there is no sound.
    Promise.resolve()
        .then(function() { return Module.wj_sound_port(rate, frames); })
        .then(
            function(port) {
                if (!port) {
                    return;
                }
                if (link.closed) {
                    port.close();
                    return;
                }
                link.port = port;
                port.onmessage = wj_sound_answer;
            },
            function(e) { console.info('walljump: no sound: ' + (e && e.message ? e.message : e)); });
    return 1;
});

// Something may play now: the asks held while nothing did are answered.
EM_JS(void, page_sound_wake, (), {
    var link = Module.wj_sound_link;
    if (link && link.wake) {
        link.wake();
    }
});

EM_JS(void, page_sound_close, (), {
    var link = Module.wj_sound_link;
    if (link) {
        link.closed = true;
        if (link.port) {
            link.port.onmessage = null;
            link.port.close();
        }
    }
});
#endif
} // namespace

#ifdef __EMSCRIPTEN__
/// The page's output asks for `frames` mixed samples: where they are, or null for silence (the
/// pause, or no effect playing).
extern "C" EMSCRIPTEN_KEEPALIVE const float* wj_sound_fill(void* state, int frames) {
    auto* s = static_cast<sound_device::state*>(state);
    if (s->paused || s->mix.playing() == 0 || frames <= 0) {
        return nullptr;
    }
    s->page_buffer.resize(static_cast<std::size_t>(frames));
    s->mix.mix(s->page_buffer.data(), s->page_buffer.size(), 1);
    return s->page_buffer.data();
}
#endif

sound_device::sound_device(const std::vector<sound_effect>& effects, std::function<void(const std::string&)> complain,
                           std::function<void(const std::string&)> no_output)
    : s_(std::make_unique<state>()), complain_(std::move(complain)) {
    for (const sound_effect& e : effects) {
        names_.insert(e.name);
    }
    auto open = [s = s_.get(), effects, no_output = std::move(no_output)] {
        for (const sound_effect& e : effects) {
            s->clips[e.name] = render_effect(e, sample_rate);
        }
#ifdef __EMSCRIPTEN__
        s->page_buffer.assign(buffer_frames, 0.0f);
        if (page_sound_open(sample_rate, buffer_frames, s) != 0) {
            s->page_output = true;
            s->open.store(true, std::memory_order_release);
            return;
        }
#endif
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            if (no_output) {
                no_output(std::string("no audio: ") + SDL_GetError());
            }
            return;
        }
        s->audio_started = true;
        SDL_AudioSpec want{};
        want.freq = sample_rate;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = buffer_frames;
        want.callback = fill;
        want.userdata = &s->mix;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to whatever the output wants.
        const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (id == 0) {
            if (no_output) {
                no_output(std::string("no audio output: ") + SDL_GetError());
            }
            return;
        }
        std::lock_guard lock(s->pause_mutex);
        s->id = id;
        SDL_PauseAudioDevice(id, s->paused ? 1 : 0);
        s->open.store(true, std::memory_order_release);
    };
    if constexpr (!build_has_threads) {
        // A browser build without threads opens its output at once.
        open();
        return;
    }
    s_->open_output = std::move(open);
    s_->opener = SDL_CreateThread(
        [](void* data) {
            static_cast<state*>(data)->open_output();
            return 0;
        },
        "sound opener", s_.get());
    if (!s_->opener) {
        // No thread to be had: open it here, late rather than never.
        s_->open_output();
    }
}

sound_device::~sound_device() {
    s_->join();
#ifdef __EMSCRIPTEN__
    if (s_->page_output) {
        page_sound_close();
    }
#endif
    if (s_->id != 0) {
        SDL_CloseAudioDevice(s_->id);
    }
    if (s_->audio_started) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool sound_device::wait_open() {
    s_->join();
    return s_->open.load(std::memory_order_acquire);
}

void sound_device::play(std::string_view name, float volume) {
    if (names_.find(name) == names_.end()) {
        if (unknown_.emplace(name).second && complain_) {
            complain_("no sound effect named \"" + std::string(name) + "\"");
        }
        return;
    }
    if (!s_->open.load(std::memory_order_acquire)) {
        // Not open yet, or never: dropped.
        return;
    }
    const auto& clip = s_->clips.find(name)->second;
    // (The page's own output mixes on this same thread, between frames: nothing to lock.)
    if (s_->id != 0) {
        SDL_LockAudioDevice(s_->id);
    }
    s_->mix.start(clip_view{clip.data(), clip.size()}, volume);
    if (s_->id != 0) {
        SDL_UnlockAudioDevice(s_->id);
    }
#ifdef __EMSCRIPTEN__
    if (s_->page_output) {
        page_sound_wake();
    }
#endif
}

void sound_device::set_paused(bool paused) {
    std::lock_guard lock(s_->pause_mutex);
    if (paused != s_->paused) {
        s_->paused = paused;
        if (s_->id != 0) {
            SDL_PauseAudioDevice(s_->id, paused ? 1 : 0);
        }
#ifdef __EMSCRIPTEN__
        if (s_->page_output && !paused) {
            page_sound_wake();
        }
#endif
    }
}

std::unique_ptr<sound_device> open_game_sound(const std::string& assets_dir,
                                              std::function<void(const std::string&)> log) {
    const std::string path = assets_dir + "/sounds/sounds.json";
    if (!std::filesystem::exists(path)) {
        log(path + " is missing; playing on without sound");
        return nullptr;
    }
    const auto effects = read_sound_effects(path);
    return std::make_unique<sound_device>(effects, log,
                                          [log](const std::string& why) { log(why + "; playing on without sound"); });
}

} // namespace wj
