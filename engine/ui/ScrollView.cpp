#include "engine/ui/ScrollView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/Touch.h"

namespace engine {
namespace {

// Inertia: the speed falls by this factor per second, and the slide stops below kMinSpeed.
constexpr float kInertiaDecayPerSecond = 0.05f;
constexpr float kMinSpeed = 10.f;
// Weight of the newest frame in the smoothed drag speed.
constexpr float kVelocitySmoothing = 0.5f;

float easeOutCubic(float t) {
    const float u = 1.f - t;
    return 1.f - u * u * u;
}

// Draws through to another renderer, keeping only what lies inside an axis-aligned clip
// rectangle: what lies wholly outside is dropped, and quads whose sides are axis-aligned (any
// multiple of 90 degrees) are cut exactly, with their texture coordinates cut to match. Tilted
// quads and text that cross the edge go to a target that clips (`targetClips`), which cuts
// them on the same edge, so a row half in view shows the same half of each of its parts; a
// target that cannot clip gets them only when they lie wholly inside.
class ClipRenderer : public Renderer {
public:
    ClipRenderer(Renderer& target, Rect clip, bool targetClips)
        : target_(target), clip_(clip), targetClips_(targetClips) {}

    void beginFrame(Size) override {}
    void endFrame() override {}
    bool clips() const override { return target_.clips(); }
    void pushClip(const Rect& rect) override { target_.pushClip(rect); }
    void popClip() override { target_.popClip(); }

    void drawTexturedQuad(const std::string& texturePath, const Quad& corners, UvRect uv,
                          Color4B tint) override {
        Quad cut;
        float s0, s1, t0, t1;
        if (!cutQuad(corners, cut, s0, s1, t0, t1)) return;
        // Corner order bottom-left, bottom-right, top-right, top-left: s runs along the bottom
        // edge (u), t up the left edge (v runs from v1 at the bottom to v0 at the top).
        const float du = uv.u1 - uv.u0, dv = uv.v1 - uv.v0;
        UvRect part{uv.u0 + s0 * du, uv.v1 - t1 * dv, uv.u0 + s1 * du, uv.v1 - t0 * dv};
        target_.drawTexturedQuad(texturePath, cut, part, tint);
    }

    void fillQuad(const Quad& corners, Color4B color) override {
        Quad cut;
        float s0, s1, t0, t1;
        if (cutQuad(corners, cut, s0, s1, t0, t1)) target_.fillQuad(cut, color);
    }

    void drawText(const TextRun& run, const Quad& corners, Color4B color) override {
        if (targetClips_ ? boundsOf(corners).intersectsRect(clip_) : insideClip(corners)) {
            target_.drawText(run, corners, color);
        }
    }

private:
    static Rect boundsOf(const Quad& q) {
        float x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
        for (const Vec2& p : q) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }
    bool insideClip(const Quad& q) const {
        return std::all_of(q.begin(), q.end(), [this](Vec2 p) { return clip_.containsPoint(p); });
    }

    // Cuts the parallelogram corners[0] + s * (corners[1] - corners[0]) + t * (corners[3] -
    // corners[0]) to the clip rectangle; false when nothing of it is left.
    bool cutQuad(const Quad& q, Quad& out, float& s0, float& s1, float& t0, float& t1) const {
        const Vec2 o = q[0];
        const Vec2 e1 = q[1] - q[0];
        const Vec2 e2 = q[3] - q[0];
        Rect box = Affine{e1.x, e1.y, e2.x, e2.y, o.x, o.y}.applyToRect({0, 0, 1, 1});
        if (!box.intersectsRect(clip_)) return false;
        s0 = 0.f, s1 = 1.f, t0 = 0.f, t1 = 1.f;
        const bool insideAlready = clip_.containsPoint({box.minX(), box.minY()}) &&
                                   clip_.containsPoint({box.maxX(), box.maxY()});
        if (insideAlready) {
            out = q;
            return true;
        }
        // A quarter turn leaves a few millionths of a unit where the sine or cosine is not
        // quite 0: such a quad is as upright as the pixels can show.
        const float upright = 1e-4f * std::max(e1.length(), e2.length());
        const auto flat = [upright](float v) { return std::fabs(v) <= upright; };
        const bool levelSides = flat(e1.y) && flat(e2.x);
        const bool axisAligned = levelSides || (flat(e1.x) && flat(e2.y));
        if (!axisAligned) {
            if (!targetClips_) return false;
            out = q;  // the target cuts it on the clip's edge
            return true;
        }
        const Vec2 o0 = o;
        Vec2 a = e1, b = e2;
        if (levelSides) {
            a.y = 0.f, b.x = 0.f;
        } else {
            a.x = 0.f, b.y = 0.f;
        }
        // Each of s and t follows one screen axis; find the part of [0, 1] inside the clip.
        auto range = [](float start, float length, float lo, float hi, float& a, float& b) {
            if (length == 0.f) return start >= lo && start <= hi;
            float r0 = (lo - start) / length, r1 = (hi - start) / length;
            if (r0 > r1) std::swap(r0, r1);
            a = std::max(0.f, r0);
            b = std::min(1.f, r1);
            return a < b;
        };
        bool ok;
        if (levelSides) {
            ok = range(o0.x, a.x, clip_.minX(), clip_.maxX(), s0, s1) &&
                 range(o0.y, b.y, clip_.minY(), clip_.maxY(), t0, t1);
        } else {
            ok = range(o0.y, a.y, clip_.minY(), clip_.maxY(), s0, s1) &&
                 range(o0.x, b.x, clip_.minX(), clip_.maxX(), t0, t1);
        }
        if (!ok) return false;
        auto at = [&](float s, float t) { return o0 + a * s + b * t; };
        out = {at(s0, t0), at(s1, t0), at(s1, t1), at(s0, t1)};
        return true;
    }

    Renderer& target_;
    Rect clip_;
    bool targetClips_;
};

}  // namespace

ScrollView::ScrollView() {
    auto container = Node::create();
    // The view draws its container itself, through a clip; hidden from the ordinary walk.
    container->setVisible(false);
    inner_ = addChild(std::move(container));
}

ScrollView::~ScrollView() = default;

std::unique_ptr<ScrollView> ScrollView::create(Size viewSize) {
    auto view = std::make_unique<ScrollView>();
    view->setViewSize(viewSize);
    auto listener = TouchListener::create();
    ScrollView* raw = view.get();
    listener->onBegan = [raw](const Touch& t) { return raw->onTouchBegan(t.location); };
    listener->onMoved = [raw](const Touch& t) {
        raw->onTouchMoved(t.location, t.previousLocation);
    };
    listener->onEnded = [raw](const Touch&) { raw->onTouchEnded(); };
    listener->onCancelled = [raw](const Touch&) { raw->onTouchEnded(); };
    view->addTouchListener(std::move(listener));
    view->scheduleUpdate();
    return view;
}

void ScrollView::setViewSize(Size size) {
    setContentSize(size);
    setInnerContainerSize(inner_->getContentSize());
}

void ScrollView::setInnerContainerSize(Size size) {
    const Size view = getContentSize();
    const Vec2 oldTop = topPosition();
    const bool wasAtTop = inner_->getPosition() == oldTop;
    inner_->setContentSize({std::max(size.width, view.width), std::max(size.height, view.height)});
    // A list that showed its top keeps showing its top, as a reader of the list expects.
    inner_->setPosition(wasAtTop ? topPosition() : clamp(inner_->getPosition()));
}

Size ScrollView::getInnerContainerSize() const {
    return inner_->getContentSize();
}

Vec2 ScrollView::getInnerContainerPosition() const {
    return inner_->getPosition();
}

void ScrollView::setInnerContainerPosition(Vec2 position) {
    inner_->setPosition(clamp(position));
}

void ScrollView::scrollByWheel(Vec2 notches) {
    if (held_) return;
    autoScroll_.active = false;
    inertia_.active = false;
    // Up shows the top: the container moves down (and right for a sideways list).
    const Vec2 mask = axisMask();
    const Vec2 delta{notches.x * kWheelStep * mask.x, -notches.y * kWheelStep * mask.y};
    setInnerContainerPosition(inner_->getPosition() + delta);
}

namespace {

// Children are drawn in order, so the last hit met on the walk is the front-most.
void findScrollViewIn(Node* node, Vec2 worldPoint, ScrollView*& found) {
    if (!node->isVisible()) return;
    if (auto* view = dynamic_cast<ScrollView*>(node)) {
        if (view->containsWorldPoint(worldPoint)) found = view;
    }
    for (Node* child : node->sortedChildren()) findScrollViewIn(child, worldPoint, found);
}

}  // namespace

ScrollView* findScrollViewAt(Node* root, Vec2 worldPoint) {
    ScrollView* found = nullptr;
    if (root) findScrollViewIn(root, worldPoint, found);
    return found;
}

Vec2 ScrollView::topPosition() const {
    return {0.f, getContentSize().height - inner_->getContentSize().height};
}

Vec2 ScrollView::bottomPosition() const {
    return {0.f, 0.f};
}

Vec2 ScrollView::clamp(Vec2 position) const {
    const Size view = getContentSize();
    const Size inner = inner_->getContentSize();
    const float minX = std::min(0.f, view.width - inner.width);
    const float minY = std::min(0.f, view.height - inner.height);
    return {std::clamp(position.x, minX, 0.f), std::clamp(position.y, minY, 0.f)};
}

Vec2 ScrollView::axisMask() const {
    switch (direction_) {
        case ScrollDirection::Vertical:
            return {0.f, 1.f};
        case ScrollDirection::Horizontal:
            return {1.f, 0.f};
        case ScrollDirection::Both:
            break;
    }
    return {1.f, 1.f};
}

void ScrollView::startAutoScroll(Vec2 target, float seconds, bool eased) {
    inertia_.active = false;
    target = clamp(target);
    if (seconds <= 0.f) {
        autoScroll_.active = false;
        inner_->setPosition(target);
        return;
    }
    autoScroll_ = {true, inner_->getPosition(), target, 0.f, seconds, eased};
}

void ScrollView::scrollToTop(float seconds, bool eased) {
    startAutoScroll({inner_->getPositionX(), topPosition().y}, seconds, eased);
}

void ScrollView::scrollToBottom(float seconds, bool eased) {
    startAutoScroll({inner_->getPositionX(), bottomPosition().y}, seconds, eased);
}

void ScrollView::jumpToTop() {
    scrollToTop(0.f);
}

void ScrollView::jumpToBottom() {
    scrollToBottom(0.f);
}

bool ScrollView::containsWorldPoint(Vec2 worldPoint) const {
    const Vec2 local = convertToNodeSpace(worldPoint);
    const Size size = getContentSize();
    return Rect{0.f, 0.f, size.width, size.height}.containsPoint(local);
}

bool ScrollView::onTouchBegan(Vec2 worldPoint) {
    for (const Node* n = this; n; n = n->getParent()) {
        if (!n->isVisible()) return false;
    }
    if (!containsWorldPoint(worldPoint)) return false;
    // A finger on a gliding list stops it where it is.
    autoScroll_.active = false;
    inertia_.active = false;
    held_ = true;
    scrolledThisTouch_ = false;
    touchStart_ = convertToNodeSpace(worldPoint);
    movedThisFrame_ = {};
    velocity_ = {};
    return true;
}

void ScrollView::onTouchMoved(Vec2 worldPoint, Vec2 previousWorldPoint) {
    if (!held_) return;
    const Vec2 mask = axisMask();
    const Vec2 local = convertToNodeSpace(worldPoint);
    Vec2 delta = local - convertToNodeSpace(previousWorldPoint);
    if (!scrolledThisTouch_) {
        const Vec2 travel = local - touchStart_;
        if (std::fabs(travel.x * mask.x) < kScrollThreshold &&
            std::fabs(travel.y * mask.y) < kScrollThreshold) {
            return;
        }
        // From here on the content follows the finger as if it had from the start.
        scrolledThisTouch_ = true;
        delta = travel;
    }
    const Vec2 before = inner_->getPosition();
    inner_->setPosition(clamp(before + Vec2{delta.x * mask.x, delta.y * mask.y}));
    movedThisFrame_ += inner_->getPosition() - before;
}

void ScrollView::onTouchEnded() {
    if (!held_) return;
    held_ = false;
    if (scrolledThisTouch_ && inertiaEnabled_ && velocity_.length() >= kMinSpeed) {
        inertia_ = {true, velocity_};
    }
}

void ScrollView::update(float dt) {
    if (dt <= 0.f) return;
    if (held_) {
        velocity_ =
            velocity_ * (1.f - kVelocitySmoothing) + (movedThisFrame_ / dt) * kVelocitySmoothing;
        movedThisFrame_ = {};
        return;
    }
    if (autoScroll_.active) {
        autoScroll_.elapsed += dt;
        float t = std::min(1.f, autoScroll_.elapsed / autoScroll_.duration);
        const float k = autoScroll_.eased ? easeOutCubic(t) : t;
        inner_->setPosition(autoScroll_.from + (autoScroll_.to - autoScroll_.from) * k);
        if (t >= 1.f) {
            inner_->setPosition(autoScroll_.to);
            autoScroll_.active = false;
        }
        return;
    }
    if (inertia_.active) {
        const Vec2 before = inner_->getPosition();
        const Vec2 wanted = before + inertia_.velocity * dt;
        inner_->setPosition(clamp(wanted));
        const Vec2 after = inner_->getPosition();
        // At an end of the list the slide has nowhere to go.
        if (after.x != wanted.x) inertia_.velocity.x = 0.f;
        if (after.y != wanted.y) inertia_.velocity.y = 0.f;
        inertia_.velocity = inertia_.velocity * std::pow(kInertiaDecayPerSecond, dt);
        if (inertia_.velocity.length() < kMinSpeed) inertia_.active = false;
    }
}

void ScrollView::draw(Renderer& renderer, const Affine& world, uint8_t displayedOpacity) {
    Node::draw(renderer, world, displayedOpacity);
    if (drawingContent_) return;
    const Size size = getContentSize();
    const Rect clip = world.applyToRect({0.f, 0.f, size.width, size.height});
    const bool targetClips = renderer.clips();
    ClipRenderer clipped(renderer, clip, targetClips);
    if (targetClips) renderer.pushClip(clip);
    drawingContent_ = true;
    inner_->setVisible(true);
    inner_->visit(clipped, world, displayedOpacity);
    inner_->setVisible(false);
    drawingContent_ = false;
    if (targetClips) renderer.popClip();
}

}  // namespace engine
