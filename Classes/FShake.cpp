#include "FShake.h"

#include "engine/core/Node.h"
#include "engine/core/Random.h"

namespace {

// rand() in [0, 2^31 - 1] mapped onto [0, 1).
constexpr float kRandScale = 4.656613e-10f;

// Uniform in [-strength, +strength).
float offsetWithin(float strength) {
    const float number = static_cast<float>(engine::randomRaw()) * kRandScale;
    return 2.0f * strength * number - strength;
}

}  // namespace

std::unique_ptr<FShake> FShake::actionWithDuration(float d, float strength) {
    return std::make_unique<FShake>(d, strength, strength);
}

std::unique_ptr<FShake> FShake::actionWithDuration(float d, float strengthX, float strengthY) {
    return std::make_unique<FShake>(d, strengthX, strengthY);
}

FShake::FShake(float d, float strengthX, float strengthY)
    : engine::IntervalAction(d), strengthX_(strengthX), strengthY_(strengthY) {}

void FShake::update(float) {
    if (!target_) return;
    // x is drawn before y: a seeded run replays the same shake.
    const float x = offsetWithin(strengthX_);
    const float y = offsetWithin(strengthY_);
    const engine::Vec2 offset{x, y};
    target_->setPosition(target_->getPosition() - lastOffset_ + offset);
    lastOffset_ = offset;
}

void FShake::stop() {
    if (target_) target_->setPosition(target_->getPosition() - lastOffset_);
    // A repeated shake starts again from the node's own position.
    lastOffset_ = {};
    engine::IntervalAction::stop();
}

std::unique_ptr<FShake> FShake::clone() const {
    return std::make_unique<FShake>(duration_, strengthX_, strengthY_);
}
