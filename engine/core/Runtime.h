// One runtime per session: the host (window, headless run, phone library, test fixture)
// builds it when a run starts and drops it when the run ends. It owns every part of the engine
// that lives as long as a session, and it is the engine's only process-wide pointer: the
// accessors the game calls (Director::instance(), AudioEngine::instance(),
// TextureRegistry::instance(), platform(), Storage::current(), FileUtils::instance()) are
// one-line forwards to the running runtime's parts.
//
// Built in this order, each part free to use the ones above it:
//   Storage          the writable path (fixed for the runtime's life), the seam, the saves
//   Platform         links and message boxes (a recorder until a backend installs its own)
//   TextureRegistry  resolved picture paths and sizes
//   FontCache        FreeType and its open faces
//   AudioEngine      the sound calls and the backend that plays them
//   Director         scenes, managers, the frame
// Torn down in the reverse order, by ~Runtime alone:
//   1. the director: its scenes go while every other part still exists, because node
//      destructors unregister from its managers and sprites and labels name pictures, fonts
//      and sounds; Director::instance() still answers while it goes.
//   2. the host's parts (setHostParts): what the host lent the game (a bridge that unpacks on
//      a thread of its own, services) goes once no scene can call it, and before the storage
//      its threads may write through.
//   3. the audio engine (its backend stops the device), the fonts, the pictures, the platform.
//   4. the storage, last: its destructor takes the last checkpoint and joins the worker, and
//      the data folder's lock stays held until everything that could save is gone.
//   5. the running place goes back to the runtime that held it before (tests nest them).
// The game's own objects (GameApp, the game's globals) are the host's to end before the
// runtime goes: their teardown saves through the storage and removes their scenes.
#pragma once

#include <atomic>
#include <memory>

#include "engine/storage/Storage.h"

namespace engine {

class AudioEngine;
class Director;
class FontCache;
class Platform;
class TextureRegistry;

class Runtime {
public:
    /// What a host hands over to go down between the director and the storage (see above).
    class HostParts {
    public:
        virtual ~HostParts() = default;
    };

    /// Builds every part and makes this the running runtime until it is destroyed. The
    /// storage's writable path is fixed here: another folder is another runtime.
    Runtime();
    explicit Runtime(Storage::Options storage);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    Runtime(Runtime&&) = delete;
    Runtime& operator=(Runtime&&) = delete;

    /// The running session's runtime. A program that built none (a tool, a test without one)
    /// gets one that lives until the process ends.
    static Runtime& current();
    /// The running runtime without building one (nullptr when there is none yet).
    static Runtime* running();

    Storage& storage() { return *storage_; }
    Director& director() { return *director_; }
    /// False while the director is not there (before it is built, once it is gone).
    bool hasDirector() const { return director_ != nullptr; }
    AudioEngine& audio() { return *audio_; }
    TextureRegistry& textures() { return *textures_; }
    FontCache& fonts() { return *fonts_; }
    Platform& platform() { return *platform_; }
    /// nullptr puts the recorder back: the game may open a link at any time.
    void setPlatform(std::unique_ptr<Platform> platform);
    /// Kept until step 2 of the teardown; a second call ends the first parts at once.
    void setHostParts(std::unique_ptr<HostParts> parts);

private:
    struct Fallback {};
    explicit Runtime(Fallback);
    void build(Storage::Options storage);

    Runtime* previous_ = nullptr;
    bool registered_ = false;
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<TextureRegistry> textures_;
    std::unique_ptr<FontCache> fonts_;
    std::unique_ptr<AudioEngine> audio_;
    std::unique_ptr<Director> director_;
    std::unique_ptr<HostParts> hostParts_;
};

}  // namespace engine
