// SDL2_mixer audio backend.
#include "engine/backend/sdl/SdlAudio.h"

#include <algorithm>
#include <cmath>

#include "engine/backend/sdl/SdlLibraries.h"
#include "engine/core/Log.h"

namespace engine::sdl {

namespace {
// Plays one music track and many effects through SDL2_mixer, with open_ deciding whether the mixer
// may be called at all. An effect's file is loaded once into chunks_, played on a free channel,
// and recorded by id and by channel, so that it can be stopped later and its gain combined again
// with a changed effects volume. Volumes from 0 to 1 become the mixer's whole-number scale up to
// MIX_MAX_VOLUME.
int mixVolume(float volume) {
    return static_cast<int>(std::lround(std::clamp(volume, 0.f, 1.f) * MIX_MAX_VOLUME));
}
}  // namespace

// Each early return leaves open_ false, which turns the playing methods into no-ops.
SdlAudio::SdlAudio() {
    std::string why;
    if (loadMixer(&why) == nullptr) {
        engine::log("no sound (%s): playing silently", why.c_str());
        return;
    }
    if (sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
        mixer().Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        engine::log("no audio device (%s): playing silently", sdl().SDL_GetError());
        return;
    }
    mixer().Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);
    // Sets how many effects can sound together; playEffect drops one that finds no free channel.
    mixer().Mix_AllocateChannels(32);
    open_ = true;
}

// Playback is halted before the music and chunks are freed, and they are freed before the mixer
// that loaded them closes.
SdlAudio::~SdlAudio() {
    if (!open_) return;
    mixer().Mix_HaltChannel(-1);
    mixer().Mix_HaltMusic();
    if (music_) mixer().Mix_FreeMusic(music_);
    for (auto& [path, chunk] : chunks_) {
        if (chunk) mixer().Mix_FreeChunk(chunk);
    }
    mixer().Mix_CloseAudio();
    mixer().Mix_Quit();
    sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::playMusic(const std::string& fullPath, bool loop) {
    if (!open_) return;
    mixer().Mix_HaltMusic();
    if (music_) mixer().Mix_FreeMusic(music_);
    // An empty path just stops and releases the old track, without a log line.
    music_ = fullPath.empty() ? nullptr : mixer().Mix_LoadMUS(fullPath.c_str());
    if (!music_) {
        if (!fullPath.empty())
            engine::log("cannot play %s: %s", fullPath.c_str(), sdl().SDL_GetError());
        return;
    }
    // For music a count of 1 plays once; Mix_PlayChannel below counts extra repeats, so there once
    // is 0. In both, -1 loops without end.
    mixer().Mix_PlayMusic(music_, loop ? -1 : 1);
}

void SdlAudio::stopMusic() {
    if (open_) mixer().Mix_HaltMusic();
}

void SdlAudio::pauseMusic() {
    if (open_) mixer().Mix_PauseMusic();
}

void SdlAudio::resumeMusic() {
    if (open_) mixer().Mix_ResumeMusic();
}

Mix_Chunk* SdlAudio::chunkFor(const std::string& path) {
    auto it = chunks_.find(path);
    if (it != chunks_.end()) return it->second;
    Mix_Chunk* chunk = mixer().Mix_LoadWAV(path.c_str());
    if (!chunk) engine::log("cannot play %s: %s", path.c_str(), sdl().SDL_GetError());
    // A failed load is stored as null too, so a bad file is tried and logged once, not at each
    // play.
    chunks_.emplace(path, chunk);
    return chunk;
}

void SdlAudio::playEffect(int id, const std::string& fullPath, bool loop, float /*pitch*/,
                          float pan, float gain) {
    if (!open_ || fullPath.empty()) return;
    Mix_Chunk* chunk = chunkFor(fullPath);
    if (!chunk) return;
    int channel = mixer().Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    if (channel < 0) return;  // every channel busy: this effect is skipped
    // Pan -1 (left) .. 1 (right) onto the mixer's two 0..255 gains.
    float p = std::clamp(pan, -1.f, 1.f);
    // Only the side away from the pan is lowered: pan 0.5 gives left 128 and right 255, and pan 0
    // leaves both at 255.
    auto left = static_cast<Uint8>(std::lround(255.f * std::min(1.f, 1.f - p)));
    auto right = static_cast<Uint8>(std::lround(255.f * std::min(1.f, 1.f + p)));
    mixer().Mix_SetPanning(channel, left, right);
    // Kept so that setEffectsVolume can scale this channel again from its own gain.
    gainOfChannel_[channel] = gain;
    mixer().Mix_Volume(channel, mixVolume(gain * effectsVolume_));
    // Ids of effects whose channel was reused point nowhere now.
    std::erase_if(channelOfEffect_,
                  [channel](const auto& entry) { return entry.second == channel; });
    channelOfEffect_[id] = channel;
}

void SdlAudio::stopEffect(int id) {
    auto it = channelOfEffect_.find(id);
    // An id that never played, or whose channel went to a newer effect, has no entry, so the newer
    // sound is left alone.
    if (it == channelOfEffect_.end()) return;
    if (open_) mixer().Mix_HaltChannel(it->second);
    channelOfEffect_.erase(it);
}

void SdlAudio::stopAllEffects() {
    if (open_) mixer().Mix_HaltChannel(-1);
    channelOfEffect_.clear();
}

void SdlAudio::setMusicVolume(float volume) {
    if (open_) mixer().Mix_VolumeMusic(mixVolume(volume));
}

void SdlAudio::setEffectsVolume(float volume) {
    // Stored even without a device. A channel with gain 0.5 at volume 0.5 gets 0.25 of the mixer's
    // maximum.
    effectsVolume_ = std::clamp(volume, 0.f, 1.f);
    if (!open_) return;
    for (const auto& [channel, gain] : gainOfChannel_) {
        mixer().Mix_Volume(channel, mixVolume(gain * effectsVolume_));
    }
}

void SdlAudio::suspend() {
    if (!open_) return;
    // Read before pausing, since afterwards the music would count as paused and resume() would
    // leave it silent.
    musicPausedBeforeSuspend_ = mixer().Mix_PausedMusic() != 0;
    mixer().Mix_PauseMusic();
    mixer().Mix_Pause(-1);
}

void SdlAudio::resume() {
    if (!open_) return;
    mixer().Mix_Resume(-1);
    if (!musicPausedBeforeSuspend_) mixer().Mix_ResumeMusic();
}

}  // namespace engine::sdl
