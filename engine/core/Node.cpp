// Scene-graph node: transform, children and the node's share of actions, timers and touch.
#include "engine/core/Node.h"

#include <algorithm>
#include <numbers>

#include "engine/core/Action.h"
#include "engine/core/Director.h"
#include "engine/core/Renderer.h"
#include "engine/core/Touch.h"

namespace engine {
namespace {

// Stamps children as they arrive so that equal z-orders keep insertion order.
uint64_t gNextArrival = 1;

// Adding 127 before the division rounds to the nearest value instead of down: 128 and 129 give
// 16639 / 255 = 65, where plain truncation would give 64. An opacity of 255 leaves the other value
// unchanged.
uint8_t multiplyOpacity(uint8_t a, uint8_t b) {
    return static_cast<uint8_t>((static_cast<unsigned>(a) * b + 127u) / 255u);
}

// Arrival numbers are handed out once each by addChild, so two siblings never compare equal and
// the unstable std::sort still gives one fixed order.
bool drawsBefore(const Node* l, const Node* r) {
    if (l->getLocalZOrder() != r->getLocalZOrder()) {
        return l->getLocalZOrder() < r->getLocalZOrder();
    }
    return l->orderOfArrival() < r->orderOfArrival();
}

}  // namespace

Node::Node() {
    // Makes sure a director exists before any node: the running runtime's, or else the one of
    // the runtime a program that built none gets, which is never destroyed and so outlives
    // nodes kept in statics. Node destructors unregister from its managers; a node must go
    // while the runtime it was made in is the running one (its scene goes with the director).
    Director::instance();
}

Node::~Node() {
    // The managers hold plain pointers to nodes, so a dying node must take itself off their lists.
    // Once the director has gone there are no lists left to leave.
    if (Director::alive()) {
        Director& d = Director::instance();
        d.getActionManager().removeAll(this);
        d.getScheduler().unscheduleAll(this);
        d.getTouchDispatcher().forget(this);
    }
}

void Node::setPosition(Vec2 p) {
    position_ = p;
}

void Node::setScale(float s) {
    scaleX_ = s;
    scaleY_ = s;
}
void Node::setScaleX(float sx) {
    scaleX_ = sx;
}
void Node::setScaleY(float sy) {
    scaleY_ = sy;
}
void Node::setRotation(float degrees) {
    rotation_ = degrees;
}
void Node::setAnchorPoint(Vec2 anchor) {
    anchor_ = anchor;
}
void Node::setIgnoreAnchorPointForPosition(bool ignore) {
    ignoreAnchorForPosition_ = ignore;
}
void Node::setContentSize(Size size) {
    contentSize_ = size;
}

void Node::setLocalZOrder(int z) {
    localZ_ = z;
    // Only marks the parent's cached order as stale; the sort waits until the order is next asked
    // for, so changing many children costs one sort.
    if (parent_) parent_->drawOrderDirty_ = true;
}

// --- Children -------------------------------------------------------------------------

Node* Node::addChild(std::unique_ptr<Node> child, int localZ, int tag) {
    if (!child) return nullptr;
    Node* raw = child.get();
    // Set before enterRecursive below, so the child's onEnter can already reach its parent.
    raw->parent_ = this;
    raw->localZ_ = localZ;
    // kNoTag keeps a tag the child was given earlier, whereas its z-order is always overwritten by
    // the argument.
    if (tag != kNoTag) raw->tag_ = tag;
    raw->arrival_ = gNextArrival++;
    children_.push_back(std::move(child));
    drawOrderDirty_ = true;
    // Under a parent that is not running the child just waits; the parent's own enterRecursive
    // reaches it later.
    if (running_) raw->enterRecursive();
    return raw;
}

Node* Node::getChildByTag(int tag) const {
    // Looks at direct children only; among equal tags the one added first wins.
    for (const auto& c : children_) {
        if (c->tag_ == tag) return c.get();
    }
    return nullptr;
}

Node* Node::getChildByName(std::string_view name) const {
    for (const auto& c : children_) {
        if (c->name_ == name) return c.get();
    }
    return nullptr;
}

void Node::removeFromParent() {
    if (parent_) parent_->removeChild(this);
}

void Node::removeChild(Node* child) {
    std::unique_ptr<Node> owned = detachChild(child);
    if (!owned) return;
    owned->cleanupRecursive();
    // The child may be the very node whose handler is asking for the removal, so its memory has to
    // last until the end of the frame.
    Director::instance().deferDestroy(std::move(owned));
}

void Node::removeChildByTag(int tag) {
    removeChild(getChildByTag(tag));
}

void Node::removeAllChildren() {
    // Taken out first: an onExit below may add or remove children of this node.
    std::vector<std::unique_ptr<Node>> gone = std::move(children_);
    children_.clear();
    drawOrderDirty_ = true;
    for (auto& c : gone) {
        // The parent link is still set here, so an onExit can reach this node even though
        // children_ no longer lists the child.
        c->exitRecursive();
        c->parent_ = nullptr;
        c->cleanupRecursive();
        Director::instance().deferDestroy(std::move(c));
    }
}

std::unique_ptr<Node> Node::detachChild(Node* child) {
    if (!child || child->parent_ != this) return nullptr;
    auto it = std::find_if(children_.begin(), children_.end(),
                           [child](const std::unique_ptr<Node>& c) { return c.get() == child; });
    // Reached when a child asks to be removed from inside its own onExit: its parent_ still points
    // here but it has already left the list, so the second request does nothing.
    if (it == children_.end()) return nullptr;
    std::unique_ptr<Node> owned = std::move(*it);
    // Erased before exitRecursive runs, because an onExit may change children_ and leave the
    // iterator invalid.
    children_.erase(it);
    drawOrderDirty_ = true;
    owned->exitRecursive();
    owned->parent_ = nullptr;
    return owned;
}

// Silences the whole subtree at once, so a removed node gets no more action steps, timer calls or
// touches while it waits to be destroyed.
void Node::cleanupRecursive() {
    Director& d = Director::instance();
    d.getActionManager().removeAll(this);
    d.getScheduler().unscheduleAll(this);
    d.getTouchDispatcher().forget(this);
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->cleanupRecursive();
}

void Node::enterRecursive() {
    if (running_) return;
    // Set before onEnter so that children added there enter through addChild; the loop below then
    // finds them running and returns at once.
    running_ = true;
    onEnter();
    // By index: an onEnter may add children (those enter through addChild already).
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->enterRecursive();
}

void Node::exitRecursive() {
    if (!running_) return;
    // Children leave before their parent, the reverse of entering, and running_ stays true until
    // this node's onExit has returned.
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->exitRecursive();
    onExit();
    running_ = false;
}

void Node::onEnter() {}
void Node::onExit() {}

// --- Actions and timers ---------------------------------------------------------------

Action* Node::runAction(std::unique_ptr<Action> action) {
    // The manager owns the action and starts it at once. The returned pointer is borrowed and dies
    // when the finished or stopped action is swept out.
    return Director::instance().getActionManager().add(std::move(action), this);
}

void Node::stopAction(Action* action) {
    // Reads the action itself, so the pointer must still be live. An action whose original target
    // is another node is left alone.
    if (action && action->getOriginalTarget() == this) {
        Director::instance().getActionManager().remove(action);
    }
}

void Node::stopActionByTag(int tag) {
    // Stops one action per call, the earliest started with this tag.
    Director::instance().getActionManager().removeByTag(this, tag);
}

void Node::stopAllActions() {
    Director::instance().getActionManager().removeAll(this);
}

Action* Node::getActionByTag(int tag) const {
    return Director::instance().getActionManager().getByTag(this, tag);
}

std::size_t Node::getNumberOfRunningActions() const {
    return Director::instance().getActionManager().runningCount(this);
}

void Node::scheduleUpdate() {
    Director::instance().getScheduler().scheduleUpdate(this);
}
void Node::unscheduleUpdate() {
    Director::instance().getScheduler().unscheduleUpdate(this);
}
void Node::update(float) {}

void Node::schedule(const std::string& key, TimerCallback callback, float intervalSeconds,
                    TimerOptions options) {
    Director::instance().getScheduler().schedule(this, key, std::move(callback), intervalSeconds,
                                                 options);
}

void Node::scheduleOnce(const std::string& key, TimerCallback callback, float delaySeconds) {
    TimerOptions once;
    // A negative delay such as -0.5 becomes a first delay of 0.
    once.firstDelay = delaySeconds < 0.f ? 0.f : delaySeconds;
    once.maxCalls = 1;
    schedule(key, std::move(callback), delaySeconds, once);
}

void Node::unschedule(const std::string& key) {
    Director::instance().getScheduler().unschedule(this, key);
}

bool Node::isScheduled(const std::string& key) const {
    return Director::instance().getScheduler().isScheduled(this, key);
}

void Node::unscheduleAllTimers() {
    Director::instance().getScheduler().unscheduleAll(this);
}

void Node::pause() {
    // Sets this node's flag alone; the flags of its children are not touched.
    paused_ = true;
}
void Node::resume() {
    paused_ = false;
}

// --- Touch ----------------------------------------------------------------------------

TouchListener* Node::addTouchListener(std::unique_ptr<TouchListener> listener) {
    if (!listener) return nullptr;
    listener->owner_ = this;
    touchListeners_.push_back(std::move(listener));
    return touchListeners_.back().get();
}

// --- Geometry -------------------------------------------------------------------------

Affine Node::nodeToParentTransform() const {
    // The anchor is a fraction of the content size: (0.5, 0.5) on a 100 x 40 node is the point
    // (50, 20).
    Vec2 anchorPoints{anchor_.x * contentSize_.width, anchor_.y * contentSize_.height};
    float radians = rotation_ * std::numbers::pi_v<float> / 180.f;
    float cs = std::cos(radians), sn = std::sin(radians);
    Affine t;
    // Clockwise in a y-up space: x' = x cos + y sin, y' = -x sin + y cos.
    t.a = cs * scaleX_;
    t.b = -sn * scaleX_;
    t.c = sn * scaleY_;
    t.d = cs * scaleY_;
    Vec2 origin = position_;
    // Position now means where the unscaled, unrotated lower-left corner goes, while scale and
    // rotation still turn about the anchor.
    if (ignoreAnchorForPosition_) origin += anchorPoints;
    // Chosen so that the anchor point lands exactly on origin. With position (200, 100), size 100
    // x 40, a centred anchor and scale 2, the offset is (100, 60), and the box runs to (300, 140)
    // around (200, 100).
    t.tx = origin.x - (t.a * anchorPoints.x + t.c * anchorPoints.y);
    t.ty = origin.y - (t.b * anchorPoints.x + t.d * anchorPoints.y);
    return t;
}

Affine Node::nodeToWorldTransform() const {
    Affine t = nodeToParentTransform();
    // Each step applies the transform gathered so far first and the next ancestor's after it, up
    // to the root. Nothing is cached, so the cost grows with depth.
    for (const Node* p = parent_; p; p = p->parent_) t = p->nodeToParentTransform().after(t);
    return t;
}

Affine Node::worldToNodeTransform() const {
    return nodeToWorldTransform().inverse();
}

Vec2 Node::convertToNodeSpace(Vec2 worldPoint) const {
    return worldToNodeTransform().apply(worldPoint);
}

Vec2 Node::convertToWorldSpace(Vec2 nodePoint) const {
    return nodeToWorldTransform().apply(nodePoint);
}

Rect Node::getBoundingBox() const {
    // In the parent's coordinates, and from this node's own content size: children reaching
    // outside it do not count.
    return nodeToParentTransform().applyToRect(Rect{Vec2{}, contentSize_});
}

// --- Drawing --------------------------------------------------------------------------

void Node::draw(Renderer&, const Affine&, uint8_t) {}

void Node::visit(Renderer& renderer, const Affine& parentWorld, uint8_t parentOpacity) {
    if (!visible_) return;
    Affine world = parentWorld.after(nodeToParentTransform());
    uint8_t displayed = multiplyOpacity(parentOpacity, opacity_);
    // A reference to the cached list, so a draw below must not cause this node's order to be
    // rebuilt while the loops walk it.
    const std::vector<Node*>& order = drawOrder();
    std::size_t i = 0;
    // The list is sorted by z-order, so the negative ones come first: with children at -1, 0 and
    // 2, the first is drawn behind this node and the others in front.
    for (; i < order.size() && order[i]->localZ_ < 0; ++i) {
        order[i]->visit(renderer, world, displayed);
    }
    draw(renderer, world, displayed);
    for (; i < order.size(); ++i) order[i]->visit(renderer, world, displayed);
}

std::vector<Node*> Node::sortedChildren() const {
    return drawOrder();
}

const std::vector<Node*>& Node::drawOrder() const {
    // Rebuilt only after a child was added, removed or given a new z-order; otherwise the last
    // result is handed out again.
    if (drawOrderDirty_) {
        drawOrder_.clear();
        for (const auto& c : children_) drawOrder_.push_back(c.get());
        std::sort(drawOrder_.begin(), drawOrder_.end(), drawsBefore);
        drawOrderDirty_ = false;
    }
    return drawOrder_;
}

// --- Layer and Scene ------------------------------------------------------------------

Layer::Layer() {
    // The design size is read once here, so a later change of design resolution does not resize
    // existing layers.
    setContentSize(Director::instance().getDesignSize());
    setAnchorPoint({0.5f, 0.5f});
    // At position (0, 0) the layer covers the design area from its lower-left corner, yet scales
    // and rotates about its centre.
    setIgnoreAnchorPointForPosition(true);
}

Scene::Scene() {
    setContentSize(Director::instance().getDesignSize());
}

}  // namespace engine
