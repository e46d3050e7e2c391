// The few calls every scene and popup builds its pictures, texts and particle effects with,
// and the two standard scale pulses. The parent keeps what is added to it; the returned
// pointers only observe.
#pragma once

#include <string>

#include "engine/core/Geometry.h"
#include "engine/core/Node.h"
#include "engine/media/Label.h"
#include "engine/media/ParticleSystem.h"
#include "engine/media/Sprite.h"

/// A sprite of `file` at `position`, added to `parent` (not null) under `zOrder`, tagged `tag`.
engine::Sprite* createSprite(engine::Node* parent, const std::string& file, engine::Vec2 position,
                             int tag, int zOrder);

/// A left/top aligned TrueType label at `fontSize` points, scale 1, tinted `color`.
engine::Label* createLabelWithTTF(engine::Node* parent, const std::string& text,
                                  const std::string& fontFile, engine::Vec2 position,
                                  float fontSize, engine::Color3B color, int tag, int zOrder);

/// A particle system from the property-list particle file `file`. `stopAtOnce` ends its
/// emission straight away; `autoRemoveOnFinish` removes it from `parent` once it is done.
engine::ParticleSystem* AddParticle(engine::Node* parent, const char* file, engine::Vec2 position,
                                    bool stopAtOnce, bool autoRemoveOnFinish, int zOrder);

/// Pulses `node` forever: scale to 1.1 in 0.2 s, back to 1.0 in 0.2 s. The targets are
/// absolute, so a node scaled otherwise ends each pulse at 1.0.
void ScaleInOutEffect(engine::Node* node);

/// One pulse (0.4 s): the press feedback of every button. Screens ignore presses on a button
/// that runs an action, so the pulse also locks the button for its length.
void ScaleInOutEffectOnce(engine::Node* node);
