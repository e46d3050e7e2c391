/*
 * Changes a sprite's picture after a delay by handing the target a separate sequence, a wait
 * followed by a one-frame animation, and does no per-frame work itself.
 */
#include "ImageChange.h"

#include "engine/core/Node.h"
#include "engine/media/FrameAnimation.h"

namespace {
constexpr float kSecondsPerFrame = 0.1f;
}

std::unique_ptr<ImageChange> ImageChange::create(const std::string& file, float duration) {
    auto action = std::make_unique<ImageChange>();
    action->init(file, duration);
    return action;
}

std::unique_ptr<ImageChange> ImageChange::create(const std::string& file) {
    auto action = std::make_unique<ImageChange>();
    action->init(file);
    return action;
}

ImageChange::ImageChange() : engine::IntervalAction(0.f) {}

bool ImageChange::init(const std::string& file, float duration) {
    fileName_ = file;
    // A negative or NaN delay fails the comparison and becomes 0.
    duration_ = duration > 0.f ? duration : 0.f;
    return true;
}

bool ImageChange::init(const std::string& file) {
    return init(file, 0.f);
}

void ImageChange::start(engine::Node* target) {
    engine::IntervalAction::start(target);
    if (!target) return;
    // With a duration of 2 the wait takes 2 s and the single frame 0.1 s, so the sequence runs for
    // 2.1 s.
    target->runAction(engine::sequence(engine::delayTime(duration_),
                                       engine::animateFrames({fileName_}, kSecondsPerFrame)));
}

void ImageChange::stop() {
    // The swap was handed to the target in start() and finishes on its own.
    engine::IntervalAction::stop();
}

std::unique_ptr<ImageChange> ImageChange::clone() const {
    // The copy takes only the file name and the delay; it queues no swap until it is started
    // itself.
    return create(getFileName(), duration_);
}
