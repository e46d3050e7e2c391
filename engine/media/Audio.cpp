// Every call is recorded before it reaches the backend, so headless runs can check what the
// game played and in which order even when no sound device exists.
#include "engine/media/Audio.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/storage/FileUtils.h"

namespace engine {
namespace {

// Bounds the memory of a long run; the count covers all kinds of call together, not only effects.
constexpr std::size_t kMaxRecorded = 4096;

float clampVolume(float v) {
    // The finite test comes first because std::clamp hands a NaN straight back. Infinity also ends
    // as 0, so 1.7 becomes 1 but an infinite volume is silence.
    return std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 0.f;
}

}  // namespace

AudioEngine& AudioEngine::instance() {
    return Runtime::current().audio();
}

void AudioEngine::record(AudioEvent event) {
    // Making room before the push keeps the size at 4096 or less: the 4097th call pushes out the
    // first.
    if (events_.size() >= kMaxRecorded) events_.pop_front();
    events_.push_back(std::move(event));
}

std::string AudioEngine::resolve(const std::string& file) {
    std::string path =
        file.empty() ? std::string() : FileUtils::instance().fullPathForFilename(file);
    // insert() reports true only the first time a name is added, so a missing sound asked for
    // every frame logs one line until reset() empties the set.
    if (path.empty() && missingLogged_.insert(file).second) {
        log("Audio: cannot find \"%s\"; playing nothing for it", file.c_str());
    }
    return path;
}

void AudioEngine::playMusic(const std::string& file, bool loop) {
    AudioEvent e{AudioCall::PlayMusic, file};
    e.loop = loop;
    record(std::move(e));
    // The state is set before the lookup and without asking the backend, so a missing file still
    // counts as the current, playing music.
    music_ = file;
    musicPlaying_ = true;
    std::string path = resolve(file);
    if (backend_) backend_->playMusic(path, loop);
}

void AudioEngine::stopMusic() {
    record({AudioCall::StopMusic, {}});
    music_.clear();
    musicPlaying_ = false;
    if (backend_) backend_->stopMusic();
}

void AudioEngine::pauseMusic() {
    // The name is kept while paused; resumeMusic() needs it to tell paused music from none.
    record({AudioCall::PauseMusic, music_});
    musicPlaying_ = false;
    if (backend_) backend_->pauseMusic();
}

void AudioEngine::resumeMusic() {
    record({AudioCall::ResumeMusic, music_});
    // After stopMusic() the name is empty, so resuming then is recorded and passed on but does not
    // mark music as playing.
    musicPlaying_ = !music_.empty();
    if (backend_) backend_->resumeMusic();
}

int AudioEngine::playEffect(const std::string& file, bool loop, float pitch, float pan,
                            float gain) {
    // An id is used up even when the file is missing or there is no backend, so the numbering is
    // the same in headless runs.
    int id = nextId_++;
    AudioEvent e{AudioCall::PlayEffect, file};
    e.loop = loop;
    e.pitch = pitch;
    e.pan = pan;
    e.gain = gain;
    e.id = id;
    record(std::move(e));
    std::string path = resolve(file);
    if (backend_) backend_->playEffect(id, path, loop, pitch, pan, gain);
    return id;
}

void AudioEngine::stopEffect(int id) {
    AudioEvent e{AudioCall::StopEffect, {}};
    e.id = id;
    record(std::move(e));
    if (backend_) backend_->stopEffect(id);
}

void AudioEngine::stopAllEffects() {
    record({AudioCall::StopAllEffects, {}});
    if (backend_) backend_->stopAllEffects();
}

void AudioEngine::preloadEffect(const std::string& file) {
    record({AudioCall::Preload, file});
    // The path is dropped: the lookup serves only to log a missing file early, and the backend is
    // not told.
    resolve(file);
}

void AudioEngine::setMusicVolume(float volume) {
    musicVolume_ = clampVolume(volume);
    AudioEvent e{AudioCall::MusicVolume, {}};
    // The event holds the clamped value, the same one the backend gets: a call with 1.5 is
    // recorded as 1.
    e.volume = musicVolume_;
    record(std::move(e));
    if (backend_) backend_->setMusicVolume(musicVolume_);
}

void AudioEngine::setEffectsVolume(float volume) {
    effectsVolume_ = clampVolume(volume);
    AudioEvent e{AudioCall::EffectsVolume, {}};
    e.volume = effectsVolume_;
    record(std::move(e));
    if (backend_) backend_->setEffectsVolume(effectsVolume_);
}

void AudioEngine::setBackend(std::unique_ptr<AudioBackend> backend) {
    backend_ = std::move(backend);
}

std::vector<std::string> AudioEngine::playedEffects() const {
    std::vector<std::string> files;
    for (const auto& e : events_) {
        // Effects whose file was not found are listed too, and repeats stay.
        if (e.call == AudioCall::PlayEffect) files.push_back(e.file);
    }
    return files;
}

void AudioEngine::suspend() {
    if (suspended_) return;
    suspended_ = true;
    if (backend_) backend_->suspend();
}

void AudioEngine::resume() {
    if (!suspended_) return;
    suspended_ = false;
    if (backend_) backend_->resume();
}

void AudioEngine::reset() {
    events_.clear();
    missingLogged_.clear();
    music_.clear();
    musicPlaying_ = false;
    musicVolume_ = 1.f;
    effectsVolume_ = 1.f;
    nextId_ = 1;
    // Lifts a pending suspension before the backend calls below, so the backend is not left
    // holding its sounds.
    resume();
    // The backend follows, so a test starts from silence either way.
    if (backend_) {
        // Goes to the backend directly, since the engine's own stopMusic() would put an event into
        // the record just cleared.
        backend_->stopMusic();
        backend_->stopAllEffects();
        backend_->setMusicVolume(1.f);
        backend_->setEffectsVolume(1.f);
    }
}

}  // namespace engine
