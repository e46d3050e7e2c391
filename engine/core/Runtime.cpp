// The parts of one session, built and torn down in the order written in Runtime.h.
#include "engine/core/Runtime.h"

#include "engine/core/Director.h"
#include "engine/core/Platform.h"
#include "engine/media/Audio.h"
#include "engine/media/FontCache.h"
#include "engine/media/Texture.h"

namespace engine {
namespace {

// Which runtime the running session built; never owns it.
std::atomic<Runtime*> gRunning{nullptr};
// The one a program that built none uses; built at most once, never destroyed while running.
std::atomic<Runtime*> gFallback{nullptr};

// Ends a part while it can still be reached: a destructor that calls back through the
// accessors (a node unregistering from the director) finds the part it is part of.
template <typename T>
void endInPlace(std::unique_ptr<T>& part) {
    delete part.get();
    (void)part.release();
}

}  // namespace

Runtime::Runtime() : Runtime(Storage::Options{}) {}

Runtime::Runtime(Storage::Options storage)
    : previous_(gRunning.exchange(this, std::memory_order_acq_rel)), registered_(true) {
    build(std::move(storage));
}

Runtime::Runtime(Fallback) {
    build(Storage::Options{});
}

void Runtime::build(Storage::Options storage) {
    storage_ = std::make_unique<Storage>(std::move(storage));
    platform_ = std::make_unique<RecordingPlatform>();
    textures_ = std::make_unique<TextureRegistry>();
    fonts_ = std::make_unique<FontCache>();
    audio_ = std::make_unique<AudioEngine>();
    director_.reset(new Director());  // private: a runtime is its one owner
}

Runtime::~Runtime() {
    endInPlace(director_);
    hostParts_.reset();
    endInPlace(audio_);
    endInPlace(fonts_);
    endInPlace(textures_);
    endInPlace(platform_);
    endInPlace(storage_);
    if (registered_) {
        Runtime* self = this;
        gRunning.compare_exchange_strong(self, previous_, std::memory_order_acq_rel);
    }
}

Runtime* Runtime::running() {
    if (Runtime* runtime = gRunning.load(std::memory_order_acquire)) return runtime;
    return gFallback.load(std::memory_order_acquire);
}

Runtime& Runtime::current() {
    if (Runtime* runtime = gRunning.load(std::memory_order_acquire)) return *runtime;
    // Never destroyed: a run that built no runtime of its own ends without joining one (nodes
    // kept in statics may still reach its director at exit).
    static Runtime* fallback = [] {
        auto* runtime = new Runtime(Fallback{});
        gFallback.store(runtime, std::memory_order_release);
        return runtime;
    }();
    return *fallback;
}

void Runtime::setPlatform(std::unique_ptr<Platform> platform) {
    platform_ = platform ? std::move(platform) : std::make_unique<RecordingPlatform>();
}

void Runtime::setHostParts(std::unique_ptr<HostParts> parts) {
    hostParts_ = std::move(parts);
}

}  // namespace engine
