// A random shake: every frame the target moves to a fresh random offset from where it would be
// without the shake; on stop the last offset is taken back, so the node ends where it started
// plus whatever other actions moved it meanwhile.
#pragma once

#include <memory>

#include "engine/core/Action.h"
#include "engine/core/Geometry.h"

class FShake : public engine::IntervalAction {
public:
    /// Offsets up to `strength` points on both axes, for `d` seconds.
    static std::unique_ptr<FShake> actionWithDuration(float d, float strength);
    static std::unique_ptr<FShake> actionWithDuration(float d, float strengthX, float strengthY);

    FShake(float d, float strengthX, float strengthY);

    void stop() override;
    void update(float t) override;
    std::unique_ptr<FShake> clone() const;

private:
    float strengthX_;
    float strengthY_;
    engine::Vec2 lastOffset_;
};
