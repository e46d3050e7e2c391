// SDL2_mixer audio backend.
#include "engine/backend/sdl/SdlAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"

namespace engine::sdl {

namespace {
// Maps 0..1 onto the mixer's 0..128, so 0.5 gives 64. The clamp matters at the low end too: the
// mixer takes a negative volume as a query and changes nothing.
int mixVolume(float volume) {
    return static_cast<int>(std::lround(std::clamp(volume, 0.f, 1.f) * MIX_MAX_VOLUME));
}
}  // namespace

SdlAudio::SdlAudio() {
    // On either failure open_ stays false, and the other methods then make no mixer calls.
    // Mix_GetError() is SDL's own error text, so it serves both calls.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
        Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        engine::log("no audio device (%s): playing silently", Mix_GetError());
        return;
    }
    Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);
    // This caps how many effects can sound at once.
    Mix_AllocateChannels(32);
    open_ = true;
}

SdlAudio::~SdlAudio() {
    if (!open_) return;
    // Playback stops before the music and chunks it reads are freed, and they are freed before the
    // device closes.
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    if (music_) Mix_FreeMusic(music_);
    for (auto& [path, chunk] : chunks_) {
        if (chunk) Mix_FreeChunk(chunk);
    }
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The old music is stopped and freed first, so an empty path or a failed load leaves silence, not
// the previous tune.
void SdlAudio::playMusic(const std::string& fullPath, bool loop) {
    if (!open_) return;
    Mix_HaltMusic();
    if (music_) Mix_FreeMusic(music_);
    music_ = fullPath.empty() ? nullptr : Mix_LoadMUS(fullPath.c_str());
    if (!music_) {
        if (!fullPath.empty()) engine::log("cannot play %s: %s", fullPath.c_str(), Mix_GetError());
        return;
    }
    Mix_PlayMusic(music_, loop ? -1 : 1);
}

void SdlAudio::stopMusic() {
    if (open_) Mix_HaltMusic();
}

void SdlAudio::pauseMusic() {
    if (open_) Mix_PauseMusic();
}

void SdlAudio::resumeMusic() {
    if (open_) Mix_ResumeMusic();
}

// A failed load is cached as null, so a bad file is read and logged once. Chunks stay loaded until
// the destructor, since channels may still be playing them.
Mix_Chunk* SdlAudio::chunkFor(const std::string& path) {
    auto it = chunks_.find(path);
    if (it != chunks_.end()) return it->second;
    Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
    if (!chunk) engine::log("cannot play %s: %s", path.c_str(), Mix_GetError());
    chunks_.emplace(path, chunk);
    return chunk;
}

void SdlAudio::playEffect(int id, const std::string& fullPath, bool loop, float /*pitch*/,
                          float pan, float gain) {
    if (!open_ || fullPath.empty()) return;
    Mix_Chunk* chunk = chunkFor(fullPath);
    if (!chunk) return;
    // The last argument counts extra repeats, so 0 plays once; Mix_PlayMusic counts plays, hence
    // its 1. -1 loops forever in both.
    int channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    if (channel < 0) return;  // every channel busy: this effect is skipped
    // Pan -1 (left) .. 1 (right) onto the mixer's two 0..255 gains.
    float p = std::clamp(pan, -1.f, 1.f);
    // The far side is turned down and the near side stays full: pan 0.5 gives left 128 and right
    // 255, the centre 255 on both.
    auto left = static_cast<Uint8>(std::lround(255.f * std::min(1.f, 1.f - p)));
    auto right = static_cast<Uint8>(std::lround(255.f * std::min(1.f, 1.f + p)));
    Mix_SetPanning(channel, left, right);
    // The effect's own gain is kept apart from the shared volume so that setEffectsVolume() can
    // recompute the product: gain 0.5 at volume 0.5 sets 32 of 128.
    gainOfChannel_[channel] = gain;
    Mix_Volume(channel, mixVolume(gain * effectsVolume_));
    // Ids of effects whose channel was reused point nowhere now.
    std::erase_if(channelOfEffect_,
                  [channel](const auto& entry) { return entry.second == channel; });
    channelOfEffect_[id] = channel;
}

// An effect that ended by itself keeps its entry until its channel is reused, so this may halt an
// idle channel, which does nothing.
void SdlAudio::stopEffect(int id) {
    auto it = channelOfEffect_.find(id);
    if (it == channelOfEffect_.end()) return;
    if (open_) Mix_HaltChannel(it->second);
    channelOfEffect_.erase(it);
}

void SdlAudio::stopAllEffects() {
    if (open_) Mix_HaltChannel(-1);
    channelOfEffect_.clear();
}

void SdlAudio::setMusicVolume(float volume) {
    if (open_) Mix_VolumeMusic(mixVolume(volume));
}

void SdlAudio::setEffectsVolume(float volume) {
    effectsVolume_ = std::clamp(volume, 0.f, 1.f);
    if (!open_) return;
    for (const auto& [channel, gain] : gainOfChannel_) {
        Mix_Volume(channel, mixVolume(gain * effectsVolume_));
    }
}

void SdlAudio::suspend() {
    if (!open_) return;
    // Read before the pause below, after which music would count as paused whoever had paused it.
    musicPausedBeforeSuspend_ = Mix_PausedMusic() != 0;
    Mix_PauseMusic();
    Mix_Pause(-1);
}

void SdlAudio::resume() {
    if (!open_) return;
    Mix_Resume(-1);
    // Music already paused at suspend() stays paused; effects have no such record and all resume.
    if (!musicPausedBeforeSuspend_) Mix_ResumeMusic();
}

}  // namespace engine::sdl
