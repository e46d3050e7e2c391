// Actions: timed changes of a node, run by the action manager once per frame.
//
// Interval actions step by elapsed time and finish exactly at their duration (the last step
// lands on t = 1). Instant actions act on their first step, i.e. the frame after they start.
// Composite actions carry left-over time into their next part, so a sequence ending in a
// call-back calls it in the frame its previous part finishes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/core/Node.h"

namespace engine {

class Action {
public:
    virtual ~Action() = default;

    /// Action storage is recycled (engine/core/ActionStorage.cpp): a frame that starts a small
    /// action needs no heap allocation. Main thread only.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    /// Binds to the target and resets progress. Called by the manager (and by composites).
    virtual void start(Node* target);
    /// Advances by `dt` seconds.
    virtual void step(float dt) = 0;
    /// Called once when the action ends or is stopped.
    virtual void stop() { target_ = nullptr; }
    virtual bool isDone() const = 0;
    /// Seconds; 0 for instant actions; infinity for actions that never end.
    virtual float duration() const { return 0.f; }
    /// Seconds of the finishing step that the action did not need; composites hand them on
    /// to their next part. 0 until the action is done.
    float leftover() const { return leftover_; }

    void setTag(int tag) { tag_ = tag; }
    int getTag() const { return tag_; }
    Node* getTarget() const { return target_; }
    /// The node the action was started on (kept after stop, for the manager's bookkeeping).
    Node* getOriginalTarget() const { return originalTarget_; }

protected:
    Node* target_ = nullptr;
    Node* originalTarget_ = nullptr;
    int tag_ = kNoTag;
    float leftover_ = 0.f;
};

/// Base of actions with a duration: subclasses implement update(t), t in [0, 1].
class IntervalAction : public Action {
public:
    explicit IntervalAction(float seconds) : duration_(seconds > 0.f ? seconds : 0.f) {}
    void start(Node* target) override;
    void step(float dt) override;
    bool isDone() const override { return done_; }
    float duration() const override { return duration_; }
    float elapsed() const { return elapsed_; }
    /// t in [0, 1]: the fraction of the duration reached.
    virtual void update(float t) = 0;

protected:
    float duration_;
    float elapsed_ = 0.f;
    bool done_ = false;

private:
    // Frame times are summed in double so that 60 steps of 1/60 s reach exactly one second.
    double elapsedPrecise_ = 0.0;
};

/// Base of actions that act once, on their first step.
class InstantAction : public Action {
public:
    void start(Node* target) override;
    void step(float dt) override;
    bool isDone() const override { return done_; }
    virtual void execute() = 0;

protected:
    bool done_ = false;
};

/// Runs an inner action at `factor` times its speed; the factor may change while it runs.
class SpeedAction : public Action {
public:
    SpeedAction(std::unique_ptr<Action> inner, float factor);
    void start(Node* target) override;
    void step(float dt) override;
    void stop() override;
    bool isDone() const override;
    float duration() const override;
    void setSpeed(float factor) { factor_ = factor; }
    float getSpeed() const { return factor_; }
    Action* inner() const { return inner_.get(); }

private:
    std::unique_ptr<Action> inner_;
    float factor_;
};

using ActionPtr = std::unique_ptr<Action>;

// --- Factories ------------------------------------------------------------------------
// Durations in seconds; angles in degrees clockwise; opacity 0..255.

/// Moves to `p`; also brings the depth coordinate linearly to 0 over the move.
ActionPtr moveTo(float seconds, Vec2 p);
ActionPtr moveBy(float seconds, Vec2 delta);
ActionPtr jumpTo(float seconds, Vec2 p, float height, int jumps);
ActionPtr jumpBy(float seconds, Vec2 delta, float height, int jumps);
ActionPtr rotateTo(float seconds, float degrees);
ActionPtr rotateBy(float seconds, float degrees);
ActionPtr scaleTo(float seconds, float scale);
ActionPtr scaleTo(float seconds, float scaleX, float scaleY);
ActionPtr scaleBy(float seconds, float factor);
ActionPtr scaleBy(float seconds, float factorX, float factorY);
ActionPtr fadeIn(float seconds);
ActionPtr fadeOut(float seconds);
ActionPtr fadeTo(float seconds, uint8_t opacity);
ActionPtr delayTime(float seconds);
ActionPtr callFunc(std::function<void()> fn);
ActionPtr show();
ActionPtr hide();
ActionPtr place(Vec2 p);
/// Removes the target from its parent (destroyed at the end of the frame).
ActionPtr removeSelf();

// Composites leave out null parts. Given in place (the variadic forms), up to four parts need no
// allocation beyond the actions themselves.
ActionPtr sequence(std::vector<ActionPtr> parts);
/// Takes the parts out of `parts`.
ActionPtr sequence(std::span<ActionPtr> parts);
template <class... A>
ActionPtr sequence(std::unique_ptr<A>... parts) {
    std::array<ActionPtr, sizeof...(A)> list{std::move(parts)...};
    return sequence(std::span<ActionPtr>(list));
}
/// Runs the parts together; lasts as long as the longest.
ActionPtr spawn(std::vector<ActionPtr> parts);
/// Takes the parts out of `parts`.
ActionPtr spawn(std::span<ActionPtr> parts);
template <class... A>
ActionPtr spawn(std::unique_ptr<A>... parts) {
    std::array<ActionPtr, sizeof...(A)> list{std::move(parts)...};
    return spawn(std::span<ActionPtr>(list));
}
/// Runs `inner` `times` times (up to 4294967295).
ActionPtr repeat(ActionPtr inner, uint32_t times);
/// Restarts `inner` whenever it ends; never ends. An inner action of no duration runs at
/// most once per frame.
ActionPtr repeatForever(ActionPtr inner);

ActionPtr easeSineIn(ActionPtr inner);
ActionPtr easeSineOut(ActionPtr inner);
ActionPtr easeSineInOut(ActionPtr inner);
ActionPtr easeBackIn(ActionPtr inner);
ActionPtr easeBackOut(ActionPtr inner);
ActionPtr easeBackInOut(ActionPtr inner);

std::unique_ptr<SpeedAction> speed(ActionPtr inner, float factor);

/// Sets the tag and hands the action back (for building tagged actions inline).
ActionPtr tagged(ActionPtr action, int tag);

}  // namespace engine
