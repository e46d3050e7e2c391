// The headless backend: fixed frames, injected touches, recorded services.
#include "engine/backend/headless/HeadlessRuntime.h"

#include <algorithm>
#include <cmath>

#include "engine/media/Audio.h"

namespace engine {

// Drives the shared Director by hand. The constructor resets it and installs a recording platform,
// and frames then pass only when stepFrames or advance hand it frameSeconds_. The touch helpers
// queue an event and step one frame, so the touch has been through a frame when they return.
// Director and AudioEngine are single instances, so two runtimes alive together would disturb each
// other.
HeadlessRuntime::HeadlessRuntime(Size windowPixels) {
    Director& d = Director::instance();
    d.reset();
    d.setWindowSize(windowPixels);
    d.setFrameInterval(kFrameSeconds);
    auto recorder = std::make_unique<RecordingPlatform>();
    // Keep the plain pointer before the move empties recorder; recorded() reads through it while
    // setPlatform's side owns the object.
    platform_ = recorder.get();
    setPlatform(std::move(recorder));
    // Sounds are only recorded here, whatever backend an earlier run left behind.
    AudioEngine& audio = AudioEngine::instance();
    audio.setBackend(nullptr);
    audio.reset();
}

HeadlessRuntime::~HeadlessRuntime() {
    Director::instance().reset();
}

void HeadlessRuntime::setFrameSeconds(float seconds) {
    frameSeconds_ = seconds;
    Director::instance().setFrameInterval(seconds);
}

void HeadlessRuntime::stepFrames(int count) {
    for (int i = 0; i < count; ++i) Director::instance().stepFrame(frameSeconds_);
}

void HeadlessRuntime::advance(double seconds) {
    // Written as a negation so that NaN returns here too, along with zero and negative times.
    if (!(seconds > 0.0)) return;
    // The small allowance keeps 1.0 s from becoming 61 frames through rounding.
    double frames = std::ceil(seconds / static_cast<double>(frameSeconds_) - 1e-6);
    // At 1/60 s a call for 0.02 s is 1.2 frames, so two are stepped.
    for (double i = 0; i < frames; ++i) Director::instance().stepFrame(frameSeconds_);
}

void HeadlessRuntime::touchDown(Vec2 design) {
    Director::instance().queueDesignTouch(TouchPhase::Began, design);
    stepFrames(1);
}

void HeadlessRuntime::touchMove(Vec2 design) {
    Director::instance().queueDesignTouch(TouchPhase::Moved, design);
    stepFrames(1);
}

void HeadlessRuntime::touchUp(Vec2 design) {
    Director::instance().queueDesignTouch(TouchPhase::Ended, design);
    stepFrames(1);
}

void HeadlessRuntime::touchCancel(Vec2 design) {
    Director::instance().queueDesignTouch(TouchPhase::Cancelled, design);
    stepFrames(1);
}

void HeadlessRuntime::tap(Vec2 design) {
    touchDown(design);
    touchUp(design);
}

void HeadlessRuntime::drag(Vec2 from, Vec2 to, float seconds) {
    touchDown(from);
    // The default 0.2 s at 1/60 s gives 12 moves, the last with t = 1, exactly on the target; zero
    // seconds still makes one move.
    int moves = std::max(1, static_cast<int>(std::lround(seconds / frameSeconds_)));
    for (int i = 1; i <= moves; ++i) {
        float t = static_cast<float>(i) / static_cast<float>(moves);
        touchMove(from + (to - from) * t);
    }
    touchUp(to);
}

void HeadlessRuntime::touchDownPixels(Vec2 view) {
    Director::instance().queueTouch(TouchPhase::Began, view);
    stepFrames(1);
}

void HeadlessRuntime::touchUpPixels(Vec2 view) {
    Director::instance().queueTouch(TouchPhase::Ended, view);
    stepFrames(1);
}

}  // namespace engine
