// The actions: interval and instant bases, the concrete changes, composites and easing.
#include "engine/core/Action.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace engine {
namespace {

// The duration of actions that do not end by themselves. Infinity passes through the sum in
// Sequence and the maximum in Spawn, so a composite holding one is endless too.
constexpr float kForever = std::numeric_limits<float>::infinity();
// Float frame times summed over a long action drift by a few microseconds; an action that is
// this close to its end is finished rather than given one more frame.
constexpr double kEndSlack = 1e-6;

// `t` may lie outside 0..1 under the back curves; the result then runs past `a` or `b`.
float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

}  // namespace

// --- Bases ----------------------------------------------------------------------------

void Action::start(Node* target) {
    target_ = target;
    originalTarget_ = target;
    // Cleared so that a second run does not report the time left over from the first.
    leftover_ = 0.f;
}

// Resets the clock and the end mark, so the same action can run again; Repeat relies on this.
void IntervalAction::start(Node* target) {
    Action::start(target);
    elapsed_ = 0.f;
    elapsedPrecise_ = 0.0;
    done_ = false;
}

// Turns frame times into a fraction for update(). With a duration of 0.5 and two steps of 0.3, the
// first calls update(0.6); the second calls update(1) and leaves 0.1 for whatever comes next.
void IntervalAction::step(float dt) {
    if (done_) return;
    elapsedPrecise_ += dt;
    elapsed_ = static_cast<float>(elapsedPrecise_);
    double end = duration_;
    // The slack is 1e-6 s up to a duration of 1 s and grows with it above that, to 1e-4 s at 100
    // s. A duration of 0 ends here on the first step, before the division below.
    if (elapsedPrecise_ + kEndSlack * std::max(1.0, end) >= end) {
        done_ = true;
        // Within the slack the sum may still be just short of the end, which would give a negative
        // leftover.
        leftover_ = static_cast<float>(std::max(0.0, elapsedPrecise_ - end));
        // Exactly 1, so the end value does not depend on how the frame times added up.
        update(1.f);
    } else {
        update(static_cast<float>(elapsedPrecise_ / end));
    }
}

void InstantAction::start(Node* target) {
    Action::start(target);
    done_ = false;
}

void InstantAction::step(float dt) {
    if (done_) return;
    // Marked first: execute() may stop this very action (remove-self, a call-back).
    done_ = true;
    // An instant action uses no time, so the whole step is left for the next part. Set before
    // execute(), after which nothing here is touched.
    leftover_ = dt;
    execute();
}

SpeedAction::SpeedAction(std::unique_ptr<Action> inner, float factor)
    : inner_(std::move(inner)), factor_(factor) {}

void SpeedAction::start(Node* target) {
    Action::start(target);
    if (inner_) inner_->start(target);
}

// The inner action lives in scaled time, and its leftover is scaled back. At factor 2 a step of
// 0.1 gives it 0.2; if 0.06 of that is left, 0.03 is reported.
void SpeedAction::step(float dt) {
    if (!inner_ || !target_) return;
    inner_->step(dt * factor_);
    if (inner_->isDone()) leftover_ = factor_ > 0.f ? inner_->leftover() / factor_ : 0.f;
}

void SpeedAction::stop() {
    // An inner action without a target is not running, so it is not stopped a second time.
    if (inner_ && inner_->getTarget()) inner_->stop();
    Action::stop();
}

// Without an inner action there is nothing to wait for: it is done at once and its duration is 0.
bool SpeedAction::isDone() const {
    return !inner_ || inner_->isDone();
}

float SpeedAction::duration() const {
    if (!inner_) return 0.f;
    // At factor 0 the inner action gets no time and so never moves on, which counts as forever.
    return factor_ > 0.f ? inner_->duration() / factor_ : kForever;
}

namespace {

// --- Interval actions -----------------------------------------------------------------

class MoveTo : public IntervalAction {
public:
    MoveTo(float s, Vec2 p) : IntervalAction(s), end_(p) {}
    void start(Node* t) override {
        IntervalAction::start(t);
        from_ = t->getPosition();
        fromZ_ = t->getPositionZ();
        // The move also brings the depth to 0, whatever it was at the start.
        deltaZ_ = -fromZ_;
        lastZ_ = fromZ_;
    }
    void update(float t) override {
        target_->setPosition(from_ + (end_ - from_) * t);
        // A depth set from outside while the move runs is kept until the move ends (the next
        // move brings it back to 0): the honey collection marks a delivered lap that way.
        fromZ_ += target_->getPositionZ() - lastZ_;
        // Suppose the depth goes from 10 to 0 and stands at 5 halfway, when outside code sets it
        // to 8. The difference of 3 is added to the start, so the move ends at 3, not 0.
        lastZ_ = fromZ_ + deltaZ_ * t;
        target_->setPositionZ(lastZ_);
    }

private:
    Vec2 end_, from_;
    float fromZ_ = 0.f;
    float deltaZ_ = 0.f;
    float lastZ_ = 0.f;
};

// Each update writes start plus a share of the delta, not a step from the current place. A
// position set from outside during the run is therefore overwritten.
class MoveBy : public IntervalAction {
public:
    MoveBy(float s, Vec2 d) : IntervalAction(s), delta_(d) {}
    void start(Node* t) override {
        IntervalAction::start(t);
        from_ = t->getPosition();
    }
    void update(float t) override { target_->setPosition(from_ + delta_ * t); }

private:
    Vec2 delta_, from_;
};

class Jump : public IntervalAction {
public:
    Jump(float s, Vec2 v, float height, int jumps, bool absolute)
        : IntervalAction(s),
          value_(v),
          height_(height),
          jumps_(jumps > 0 ? jumps : 0),
          absolute_(absolute) {}
    void start(Node* t) override {
        IntervalAction::start(t);
        from_ = t->getPosition();
        // Worked out at every start: a relative jump repeated goes on from where the last one
        // landed, while an absolute one aims at the same point again.
        delta_ = absolute_ ? value_ - from_ : value_;
    }
    void update(float t) override {
        // The part of the current hop done so far. With 2 jumps, t = 0.25 gives 0.5, the top of
        // the first hop; t = 0.5 and t = 1 give 0, on the ground. With 0 jumps it stays 0 and the
        // node moves in a straight line.
        float phase = std::fmod(t * static_cast<float>(jumps_), 1.f);
        // A parabola that is 0 at both ends of a hop and reaches height_ at phase 0.5.
        float lift = height_ * 4.f * phase * (1.f - phase);
        target_->setPosition(from_.x + delta_.x * t, from_.y + delta_.y * t + lift);
    }

private:
    Vec2 value_, from_, delta_;
    float height_;
    int jumps_;
    bool absolute_;
};

class RotateTo : public IntervalAction {
public:
    RotateTo(float s, float deg) : IntervalAction(s), end_(deg) {}
    void start(Node* t) override {
        IntervalAction::start(t);
        // The short way round, landing exactly on the asked angle.
        float diff = std::fmod(end_ - t->getRotation(), 360.f);
        // fmod leaves a value between -360 and 360, so one correction is enough. From 350 to 10
        // the difference is -340, which becomes 20.
        if (diff > 180.f) diff -= 360.f;
        if (diff < -180.f) diff += 360.f;
        diff_ = diff;
    }
    // Counts back from the end, so t = 1 gives end_ itself. In the case of 350 to 10 it runs from
    // -10, the same direction as 350, up to 10.
    void update(float t) override { target_->setRotation(end_ - diff_ * (1.f - t)); }

private:
    float end_, diff_ = 0.f;
};

// The angle is not reduced, so a delta of 720 makes two full turns, unlike RotateTo.
class RotateBy : public IntervalAction {
public:
    RotateBy(float s, float deg) : IntervalAction(s), delta_(deg) {}
    void start(Node* t) override {
        IntervalAction::start(t);
        from_ = t->getRotation();
    }
    void update(float t) override { target_->setRotation(from_ + delta_ * t); }

private:
    float delta_, from_ = 0.f;
};

class Scale : public IntervalAction {
public:
    Scale(float s, float x, float y, bool relative)
        : IntervalAction(s), x_(x), y_(y), relative_(relative) {}
    void start(Node* t) override {
        IntervalAction::start(t);
        fromX_ = t->getScaleX();
        fromY_ = t->getScaleY();
        // Factors apply to the scale found at the start, and x_ itself stays unchanged. Repeating
        // a factor of 2 from 1.5 therefore gives 3, then 6.
        endX_ = relative_ ? fromX_ * x_ : x_;
        endY_ = relative_ ? fromY_ * y_ : y_;
    }
    void update(float t) override {
        target_->setScaleX(lerp(fromX_, endX_, t));
        target_->setScaleY(lerp(fromY_, endY_, t));
    }

private:
    float x_, y_;
    bool relative_;
    float fromX_ = 1.f, fromY_ = 1.f, endX_ = 1.f, endY_ = 1.f;
};

class FadeTo : public IntervalAction {
public:
    FadeTo(float s, uint8_t o) : IntervalAction(s), end_(o) {}
    void start(Node* t) override {
        IntervalAction::start(t);
        from_ = t->getOpacity();
    }
    void update(float t) override {
        float v = lerp(static_cast<float>(from_), static_cast<float>(end_), t);
        // The back curves can push the value out of range: from 0 to 255 at t = 1.1 it is about
        // 280. Without the clamp the cast to 8 bits would wrap round to a small opacity.
        target_->setOpacity(static_cast<uint8_t>(std::clamp(std::lround(v), 0l, 255l)));
    }

private:
    uint8_t end_, from_ = 255;
};

// Changes nothing on the node; the base class counts the time and hands on the leftover.
class Delay : public IntervalAction {
public:
    explicit Delay(float s) : IntervalAction(s) {}
    void update(float) override {}
};

// --- Instant actions ------------------------------------------------------------------

class CallFunc : public InstantAction {
public:
    explicit CallFunc(std::function<void()> fn) : fn_(std::move(fn)) {}
    void execute() override {
        // An empty function is allowed and does nothing, though the action still counts as run.
        if (fn_) fn_();
    }

private:
    std::function<void()> fn_;
};

class SetVisible : public InstantAction {
public:
    explicit SetVisible(bool v) : visible_(v) {}
    void execute() override { target_->setVisible(visible_); }

private:
    bool visible_;
};

class Place : public InstantAction {
public:
    explicit Place(Vec2 p) : p_(p) {}
    void execute() override { target_->setPosition(p_); }

private:
    Vec2 p_;
};

class RemoveSelf : public InstantAction {
public:
    void execute() override { target_->removeFromParent(); }
};

// --- Composites -----------------------------------------------------------------------
// A part may stop the whole composite from inside its step (a call-back stopping the node's
// actions or removing the node); every composite checks target_ after stepping a part.

// The parts of a composite. Up to four live inside the composite itself, so the usual short
// sequence costs no allocation of its own; longer lists keep a vector.
class Parts {
public:
    explicit Parts(std::span<ActionPtr> parts) {
        // Counted without the nulls first, since all parts must go to one place: all() hands them
        // out as a single contiguous span. With 5 parts, all 5 go into the vector.
        const auto count = static_cast<std::size_t>(std::count_if(
            parts.begin(), parts.end(), [](const ActionPtr& p) { return p != nullptr; }));
        if (count > kInline) more_.reserve(count);
        for (auto& p : parts) {
            if (!p) continue;
            if (count > kInline) {
                more_.push_back(std::move(p));
            } else {
                // The pointers are moved out, so the caller's array is left holding nulls.
                inline_[size_] = std::move(p);
            }
            ++size_;
        }
    }
    explicit Parts(std::vector<ActionPtr> parts) {
        std::erase(parts, nullptr);
        size_ = parts.size();
        if (size_ > kInline) {
            more_ = std::move(parts);
        } else {
            std::move(parts.begin(), parts.end(), inline_.begin());
        }
    }
    // The span points into this object, so it must not be kept across a move of the Parts; the
    // composites ask for it afresh.
    std::span<const ActionPtr> all() const {
        if (size_ > kInline) return more_;
        return {inline_.data(), size_};
    }

private:
    static constexpr std::size_t kInline = 4;
    std::array<ActionPtr, kInline> inline_;
    std::vector<ActionPtr> more_;
    std::size_t size_ = 0;
};

class Sequence : public Action {
public:
    explicit Sequence(Parts parts) : parts_(std::move(parts)) {
        for (const auto& p : parts_.all()) duration_ += p->duration();
    }
    void start(Node* t) override {
        Action::start(t);
        index_ = 0;
        done_ = false;
        // Only the first part starts now. Later ones start when their turn comes, so that they
        // read the position or scale the earlier parts left behind.
        if (!parts_.all().empty()) parts_.all()[0]->start(t);
    }
    // One step can run through several parts. With a 0.1 s move, a call-back and a 0.2 s move, a
    // step of 0.15 ends the first, runs the call-back and gives the last 0.05.
    void step(float dt) override {
        if (done_ || !target_) return;
        const std::span<const ActionPtr> parts = parts_.all();
        float remaining = dt;
        while (index_ < parts.size()) {
            Action* part = parts[index_].get();
            part->step(remaining);
            if (!target_) return;
            if (!part->isDone()) return;
            // Read before the part is stopped, and passed on so that no time is lost between
            // parts.
            remaining = part->leftover();
            part->stop();
            ++index_;
            if (index_ < parts.size()) parts[index_]->start(target_);
        }
        // An empty sequence gets here on its first step, with the whole step left over.
        done_ = true;
        leftover_ = remaining;
    }
    void stop() override {
        const std::span<const ActionPtr> parts = parts_.all();
        // Only the part at index_ can be running: earlier ones were stopped as they ended and
        // later ones have not started. After the last part, index_ equals the size.
        if (index_ < parts.size() && parts[index_]->getTarget()) parts[index_]->stop();
        Action::stop();
    }
    bool isDone() const override { return done_; }
    float duration() const override { return duration_; }

private:
    Parts parts_;
    std::size_t index_ = 0;
    bool done_ = false;
    float duration_ = 0.f;
};

class Spawn : public Action {
public:
    explicit Spawn(Parts parts) : parts_(std::move(parts)) {
        for (const auto& p : parts_.all()) duration_ = std::max(duration_, p->duration());
    }
    void start(Node* t) override {
        Action::start(t);
        done_ = false;
        for (const auto& p : parts_.all()) p->start(t);
    }
    void step(float dt) override {
        if (done_ || !target_) return;
        bool allDone = true;
        // The part that ends last decides what is left: leftovers of 0.08 and 0.03 give 0.03. With
        // no parts the whole step remains.
        float left = dt;
        for (const auto& p : parts_.all()) {
            // Such a part ended in an earlier step and was stopped then; stepping it again would
            // run it without a target.
            if (p->isDone()) continue;
            p->step(dt);
            if (!target_) return;
            if (p->isDone()) {
                left = std::min(left, p->leftover());
                p->stop();
            } else {
                allDone = false;
            }
        }
        if (allDone) {
            done_ = true;
            leftover_ = left;
        }
    }
    void stop() override {
        for (const auto& p : parts_.all()) {
            // Parts that ended were already stopped in step(), so only those still running are
            // stopped here.
            if (p->getTarget()) p->stop();
        }
        Action::stop();
    }
    bool isDone() const override { return done_; }
    float duration() const override { return duration_; }

private:
    Parts parts_;
    bool done_ = false;
    float duration_ = 0.f;
};

// Shared by repeat and repeat-forever; `times` 0 means forever.
class Repeat : public Action {
public:
    Repeat(ActionPtr inner, uint64_t times, bool forever)
        : inner_(std::move(inner)), times_(times), forever_(forever) {}
    void start(Node* t) override {
        Action::start(t);
        count_ = 0;
        done_ = false;
        inner_->start(t);
    }
    void step(float dt) override {
        if (done_ || !target_) return;
        // A finite repeat of 0 ends without stepping the inner action; only forever_ makes it
        // endless.
        if (!forever_ && times_ == 0) {
            done_ = true;
            leftover_ = dt;
            return;
        }
        float remaining = dt;
        // Rounds can end within one step: an inner action of 0.1 s and a step of 0.25 complete two
        // rounds and give the third about 0.05.
        for (;;) {
            inner_->step(remaining);
            if (!target_) return;
            if (!inner_->isDone()) return;
            ++count_;
            remaining = inner_->leftover();
            inner_->stop();
            // Checked before the restart, so the inner action is not started again after its last
            // round.
            if (!forever_ && count_ >= times_) {
                done_ = true;
                leftover_ = remaining;
                return;
            }
            inner_->start(target_);
            // An inner action that takes no time would otherwise loop without end in one
            // frame; it runs once per frame instead.
            if (!(inner_->duration() > 0.f) || remaining <= 0.f) return;
        }
    }
    void stop() override {
        if (inner_->getTarget()) inner_->stop();
        Action::stop();
    }
    bool isDone() const override { return done_; }
    float duration() const override {
        if (forever_) return kForever;
        return inner_->duration() * static_cast<float>(times_);
    }

private:
    ActionPtr inner_;
    uint64_t times_;
    uint64_t count_ = 0;
    bool forever_;
    bool done_ = false;
};

// --- Easing ---------------------------------------------------------------------------

constexpr float kBackOvershoot = 1.70158f;

// The sine curves map 0 to 0 and 1 to 1 and stay between them. This one starts slowly: 0.5 gives
// about 0.29.
float sineIn(float t) {
    return 1.f - std::cos(t * std::numbers::pi_v<float> / 2.f);
}
float sineOut(float t) {
    return std::sin(t * std::numbers::pi_v<float> / 2.f);
}
float sineInOut(float t) {
    return -0.5f * (std::cos(std::numbers::pi_v<float> * t) - 1.f);
}
// Dips below 0 before it rises, so the action first backs away from its goal: 0.5 gives about
// -0.09.
float backIn(float t) {
    return t * t * ((kBackOvershoot + 1.f) * t - kBackOvershoot);
}
// backIn turned round, 1 - backIn(1 - t): it runs past the goal and settles back, so 0.5 gives
// about 1.09.
float backOut(float t) {
    t -= 1.f;
    return t * t * ((kBackOvershoot + 1.f) * t + kBackOvershoot) + 1.f;
}
float backInOut(float t) {
    constexpr float s = kBackOvershoot * 1.525f;
    // Each half of the time is stretched to a full curve of half the height. The halves meet at
    // 0.5, and the second ends at 1.
    t *= 2.f;
    if (t < 1.f) return 0.5f * (t * t * ((s + 1.f) * t - s));
    t -= 2.f;
    return 0.5f * (t * t * ((s + 1.f) * t + s) + 2.f);
}

class Ease : public IntervalAction {
public:
    // The base is initialised before the members, so the duration is read before `inner` is moved
    // away.
    Ease(std::unique_ptr<IntervalAction> inner, float (*curve)(float))
        : IntervalAction(inner->duration()), inner_(std::move(inner)), curve_(curve) {}
    void start(Node* t) override {
        IntervalAction::start(t);
        // Started so that it notes its target and start values. Its own step() is not used: this
        // action keeps the clock and feeds it fractions through update().
        inner_->start(t);
    }
    // The end bypasses the curve, whose rounding could miss 1, so the inner action lands exactly
    // on its goal.
    void update(float t) override { inner_->update(t >= 1.f ? 1.f : curve_(t)); }
    void stop() override {
        if (inner_->getTarget()) inner_->stop();
        IntervalAction::stop();
    }

private:
    std::unique_ptr<IntervalAction> inner_;
    float (*curve_)(float);
};

ActionPtr ease(ActionPtr inner, float (*curve)(float)) {
    // Easing reshapes time, so it needs an action driven by a fraction of its duration;
    // anything else runs as it is.
    auto* interval = dynamic_cast<IntervalAction*>(inner.get());
    // A null `inner` takes this way out too and comes back as null.
    if (!interval) return inner;
    // Ownership is let go here and taken up at once by the new unique_ptr of the interval type, so
    // the action has one owner.
    inner.release();
    return std::make_unique<Ease>(std::unique_ptr<IntervalAction>(interval), curve);
}

}  // namespace

// --- Factories ------------------------------------------------------------------------

ActionPtr moveTo(float seconds, Vec2 p) {
    return std::make_unique<MoveTo>(seconds, p);
}
ActionPtr moveBy(float seconds, Vec2 delta) {
    return std::make_unique<MoveBy>(seconds, delta);
}
ActionPtr jumpTo(float seconds, Vec2 p, float height, int jumps) {
    return std::make_unique<Jump>(seconds, p, height, jumps, true);
}
ActionPtr jumpBy(float seconds, Vec2 delta, float height, int jumps) {
    return std::make_unique<Jump>(seconds, delta, height, jumps, false);
}
ActionPtr rotateTo(float seconds, float degrees) {
    return std::make_unique<RotateTo>(seconds, degrees);
}
ActionPtr rotateBy(float seconds, float degrees) {
    return std::make_unique<RotateBy>(seconds, degrees);
}
ActionPtr scaleTo(float seconds, float scale) {
    return std::make_unique<Scale>(seconds, scale, scale, false);
}
ActionPtr scaleTo(float seconds, float scaleX, float scaleY) {
    return std::make_unique<Scale>(seconds, scaleX, scaleY, false);
}
ActionPtr scaleBy(float seconds, float factor) {
    return std::make_unique<Scale>(seconds, factor, factor, true);
}
ActionPtr scaleBy(float seconds, float factorX, float factorY) {
    return std::make_unique<Scale>(seconds, factorX, factorY, true);
}
ActionPtr fadeIn(float seconds) {
    // Fades from the opacity the node has at the start, not from 0; a node already at 255 shows no
    // change.
    return std::make_unique<FadeTo>(seconds, 255);
}
ActionPtr fadeOut(float seconds) {
    return std::make_unique<FadeTo>(seconds, 0);
}
ActionPtr fadeTo(float seconds, uint8_t opacity) {
    return std::make_unique<FadeTo>(seconds, opacity);
}
ActionPtr delayTime(float seconds) {
    return std::make_unique<Delay>(seconds);
}
ActionPtr callFunc(std::function<void()> fn) {
    return std::make_unique<CallFunc>(std::move(fn));
}
ActionPtr show() {
    return std::make_unique<SetVisible>(true);
}
ActionPtr hide() {
    return std::make_unique<SetVisible>(false);
}
ActionPtr place(Vec2 p) {
    return std::make_unique<Place>(p);
}
ActionPtr removeSelf() {
    return std::make_unique<RemoveSelf>();
}

ActionPtr sequence(std::vector<ActionPtr> parts) {
    // Null parts are dropped, so a caller can pass an optional step as null.
    return std::make_unique<Sequence>(Parts(std::move(parts)));
}
ActionPtr sequence(std::span<ActionPtr> parts) {
    return std::make_unique<Sequence>(Parts(parts));
}
ActionPtr spawn(std::vector<ActionPtr> parts) {
    return std::make_unique<Spawn>(Parts(std::move(parts)));
}
ActionPtr spawn(std::span<ActionPtr> parts) {
    return std::make_unique<Spawn>(Parts(parts));
}
ActionPtr repeat(ActionPtr inner, uint32_t times) {
    // Repeat uses its inner action without a check, so null stops here. The null result can go
    // straight into a sequence or spawn, which skip it.
    if (!inner) return nullptr;
    return std::make_unique<Repeat>(std::move(inner), times, false);
}
ActionPtr repeatForever(ActionPtr inner) {
    if (!inner) return nullptr;
    // The count of 0 is not looked at when the forever flag is set.
    return std::make_unique<Repeat>(std::move(inner), 0, true);
}

ActionPtr easeSineIn(ActionPtr inner) {
    return ease(std::move(inner), sineIn);
}
ActionPtr easeSineOut(ActionPtr inner) {
    return ease(std::move(inner), sineOut);
}
ActionPtr easeSineInOut(ActionPtr inner) {
    return ease(std::move(inner), sineInOut);
}
ActionPtr easeBackIn(ActionPtr inner) {
    return ease(std::move(inner), backIn);
}
ActionPtr easeBackOut(ActionPtr inner) {
    return ease(std::move(inner), backOut);
}
ActionPtr easeBackInOut(ActionPtr inner) {
    return ease(std::move(inner), backInOut);
}

std::unique_ptr<SpeedAction> speed(ActionPtr inner, float factor) {
    // Null is accepted here, unlike in repeat(): SpeedAction checks for it and counts as done.
    return std::make_unique<SpeedAction>(std::move(inner), factor);
}

ActionPtr tagged(ActionPtr action, int tag) {
    // Null passes through untouched, so this can wrap any factory that may return it.
    if (action) action->setTag(tag);
    return action;
}

}  // namespace engine
