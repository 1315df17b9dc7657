#include "engine/audio/sound_device.hpp"

#include "engine/audio/mixer.hpp"
#include "engine/audio/sound_file.hpp"

#include <SDL.h>

#include <filesystem>

namespace wj {

struct sound_device::state {
    SDL_AudioDeviceID id = 0;
    mixer mix;
};

namespace {
// Runs on SDL's audio thread, with the device locked.
void fill(void* userdata, Uint8* stream, int bytes) {
    auto* mix = static_cast<mixer*>(userdata);
    const std::size_t frames = static_cast<std::size_t>(bytes) / sizeof(float);
    mix->mix(reinterpret_cast<float*>(stream), frames, 1);
}
} // namespace

sound_device::sound_device(const std::vector<sound_effect>& effects, std::function<void(const std::string&)> complain)
    : s_(std::make_unique<state>()), complain_(std::move(complain)) {
    for (const sound_effect& e : effects) {
        clips_[e.name] = render_effect(e, sample_rate);
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        throw sound_device_error(std::string("no audio: ") + SDL_GetError());
    }
    SDL_AudioSpec want{};
    want.freq = sample_rate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    // About 12 ms a buffer: a tap is heard at once.
    want.samples = 512;
    want.callback = fill;
    want.userdata = &s_->mix;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the output wants.
    s_->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (s_->id == 0) {
        const std::string why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw sound_device_error("no audio output: " + why);
    }
    SDL_PauseAudioDevice(s_->id, 0);
}

sound_device::~sound_device() {
    SDL_CloseAudioDevice(s_->id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void sound_device::play(std::string_view name, float volume) {
    const auto it = clips_.find(name);
    if (it == clips_.end()) {
        if (unknown_.emplace(name).second && complain_) {
            complain_("no sound effect named \"" + std::string(name) + "\"");
        }
        return;
    }
    SDL_LockAudioDevice(s_->id);
    s_->mix.start(clip_view{it->second.data(), it->second.size()}, volume);
    SDL_UnlockAudioDevice(s_->id);
}

void sound_device::set_paused(bool paused) {
    if (paused != paused_) {
        paused_ = paused;
        SDL_PauseAudioDevice(s_->id, paused ? 1 : 0);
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
    try {
        return std::make_unique<sound_device>(effects, log);
    } catch (const sound_device_error& e) {
        log(std::string(e.what()) + "; playing on without sound");
        return nullptr;
    }
}

} // namespace wj
