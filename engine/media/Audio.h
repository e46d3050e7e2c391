// The audio engine: looping background music, effects with pitch, pan and gain, and the two
// volumes. Calls go to a backend; the default one records them (headless runs and tests).
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace engine {

enum class AudioCall {
    PlayMusic,
    StopMusic,
    PauseMusic,
    ResumeMusic,
    PlayEffect,
    StopEffect,
    StopAllEffects,
    MusicVolume,
    EffectsVolume,
    Preload
};

struct AudioEvent {
    AudioCall call;
    std::string file;  ///< the name the game gave
    bool loop = false;
    float pitch = 1.f, pan = 0.f, gain = 1.f;
    float volume = 1.f;  ///< for the two volume calls
    int id = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    /// `fullPath` is empty when the file was not found (play nothing).
    virtual void playMusic(const std::string& fullPath, bool loop) = 0;
    virtual void stopMusic() = 0;
    virtual void pauseMusic() = 0;
    virtual void resumeMusic() = 0;
    virtual void playEffect(int id, const std::string& fullPath, bool loop, float pitch, float pan,
                            float gain) = 0;
    virtual void stopEffect(int id) = 0;
    virtual void stopAllEffects() = 0;
    virtual void setMusicVolume(float volume) = 0;
    virtual void setEffectsVolume(float volume) = 0;
    /// The application went to the background: hold the music and every sounding effect
    /// where they are. Backends that make no sound need not.
    virtual void suspend() {}
    /// Back in the foreground: go on from where suspend() held them.
    virtual void resume() {}
};

class AudioEngine {
public:
    static AudioEngine& instance();

    void playMusic(const std::string& file, bool loop = true);
    void stopMusic();
    void pauseMusic();
    void resumeMusic();
    bool isMusicPlaying() const { return musicPlaying_; }
    const std::string& currentMusic() const { return music_; }
    /// Returns an id for stopEffect.
    int playEffect(const std::string& file, bool loop = false, float pitch = 1.f, float pan = 0.f,
                   float gain = 1.f);
    void stopEffect(int id);
    void stopAllEffects();
    void preloadEffect(const std::string& file);
    /// 0..1, clamped.
    void setMusicVolume(float volume);
    float getMusicVolume() const { return musicVolume_; }
    void setEffectsVolume(float volume);
    float getEffectsVolume() const { return effectsVolume_; }

    /// The platform's side of the background (not a game call, so not recorded): the backend
    /// holds every sound until resume(). Both are idempotent.
    void suspend();
    void resume();
    bool isSuspended() const { return suspended_; }

    /// Installs a backend (null = record only). Recording goes on either way.
    void setBackend(std::unique_ptr<AudioBackend> backend);
    /// Every call since the last reset, in order (the oldest are dropped past 4096).
    const std::deque<AudioEvent>& recorded() const { return events_; }
    /// Effects played (file names), in order.
    std::vector<std::string> playedEffects() const;
    /// Clears the record and sets volumes back to 1 and music off (keeps the backend).
    void reset();

private:
    void record(AudioEvent event);
    /// The full path of a sound, "" when it cannot be found (logged once per name).
    std::string resolve(const std::string& file);

    std::unique_ptr<AudioBackend> backend_;
    std::unordered_set<std::string> missingLogged_;
    // A deque, so that dropping the oldest call of a long run costs nothing.
    std::deque<AudioEvent> events_;
    std::string music_;
    bool musicPlaying_ = false;
    bool suspended_ = false;
    float musicVolume_ = 1.f;
    float effectsVolume_ = 1.f;
    int nextId_ = 1;
};

}  // namespace engine
