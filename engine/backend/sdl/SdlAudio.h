// Sound through SDL2_mixer: looping music, effects with pan and gain, the two volumes.
// With no audio device the game plays silently; that is logged once, at start.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/media/Audio.h"

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace engine::sdl {

class SdlAudio : public AudioBackend {
public:
    /// Opens the audio device; when there is none the backend stays silent.
    SdlAudio();
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    bool hasDevice() const { return open_; }

    void playMusic(const std::string& fullPath, bool loop) override;
    void stopMusic() override;
    void pauseMusic() override;
    void resumeMusic() override;
    /// Pitch is not offered by the mixer; the game only ever plays at 1.
    void playEffect(int id, const std::string& fullPath, bool loop, float pitch, float pan,
                    float gain) override;
    void stopEffect(int id) override;
    void stopAllEffects() override;
    void setMusicVolume(float volume) override;
    void setEffectsVolume(float volume) override;
    void suspend() override;
    void resume() override;

private:
    Mix_Chunk* chunkFor(const std::string& path);

    bool open_ = false;
    Mix_Music* music_ = nullptr;
    float effectsVolume_ = 1.f;
    bool musicPausedBeforeSuspend_ = false;  // the game's own pause outlasts the background
    std::unordered_map<std::string, Mix_Chunk*> chunks_;
    std::map<int, int> channelOfEffect_;  // effect id -> mixer channel
    std::map<int, float> gainOfChannel_;
};

}  // namespace engine::sdl
