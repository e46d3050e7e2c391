/*
 * Each builder creates a node, configures it and moves it into the parent, returning the pointer
 * that addChild gives back, while both scale effects run the sequence built by one shared helper,
 * either looped or once.
 */
#include "UIHelpers.h"

#include <utility>

#include "engine/core/Action.h"

namespace {

constexpr float kPulseHalfSeconds = 0.2f;
constexpr float kPulseScale = 1.1f;

// Builds a new sequence on each call. It ends at 1.0, so when looped, each round after the first
// grows from 1.0 to 1.1 and back without a jump.
engine::ActionPtr pulse() {
    return engine::sequence(engine::scaleTo(kPulseHalfSeconds, kPulseScale),
                            engine::scaleTo(kPulseHalfSeconds, 1.0f));
}

}  // namespace

engine::Sprite* createSprite(engine::Node* parent, const std::string& file, engine::Vec2 position,
                             int tag, int zOrder) {
    auto sprite = engine::Sprite::create(file);
    sprite->setPosition(position);
    // The move gives up `sprite`, so the tag has to be set through the returned pointer.
    engine::Sprite* added = parent->addChild(std::move(sprite), zOrder);
    added->setTag(tag);
    return added;
}

engine::Label* createLabelWithTTF(engine::Node* parent, const std::string& text,
                                  const std::string& fontFile, engine::Vec2 position,
                                  float fontSize, engine::Color3B color, int tag, int zOrder) {
    auto label = engine::Label::createWithTTF(text, fontFile, fontSize, engine::TextAlign::Left,
                                              engine::VerticalAlign::Top);
    label->setPosition(position);
    label->setScale(1.0f);
    label->setColor(color);
    label->setTag(tag);
    return parent->addChild(std::move(label), zOrder);
}

engine::ParticleSystem* AddParticle(engine::Node* parent, const char* file, engine::Vec2 position,
                                    bool stopAtOnce, bool autoRemoveOnFinish, int zOrder) {
    // A null `file` becomes an empty name, so create is never handed a null pointer.
    auto particles = engine::ParticleSystem::create(file ? file : "");
    particles->setPosition(position);
    engine::ParticleSystem* added = parent->addChild(std::move(particles), zOrder);
    added->setAutoRemoveOnFinish(autoRemoveOnFinish);
    // Stopping comes last, so the auto-remove choice is already in place when emission ends.
    if (stopAtOnce) added->stopSystem();
    return added;
}

void ScaleInOutEffect(engine::Node* node) {
    node->runAction(engine::repeatForever(pulse()));
}

void ScaleInOutEffectOnce(engine::Node* node) {
    node->runAction(pulse());
}
