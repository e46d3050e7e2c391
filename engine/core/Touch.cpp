// The touch dispatcher. Listeners are not registered anywhere: every new touch walks the
// scene graph front to back, so z-order changes and removed nodes need no bookkeeping.
#include "engine/core/Touch.h"

#include <algorithm>

#include "engine/core/Node.h"

namespace engine {
namespace {

bool canReceive(const TouchListener* l) {
    const Node* owner = l->owner();
    return l->enabled && owner && owner->isRunning() && !owner->isPaused();
}

}  // namespace

void TouchDispatcher::setEnabled(bool enabled) {
    if (!enabled && touchActive_) cancelClaimers();
    enabled_ = enabled;
}

void TouchDispatcher::collect(Node* node) {
    // Reverse drawing order: children in front of the node first (last drawn first), then
    // the node, then the children drawn behind it.
    const std::vector<Node*>& order = node->drawOrder();
    std::size_t i = order.size();
    for (; i > 0 && order[i - 1]->getLocalZOrder() >= 0; --i) collect(order[i - 1]);
    for (const auto& l : node->touchListeners()) candidates_.push_back(l.get());
    for (; i > 0; --i) collect(order[i - 1]);
}

void TouchDispatcher::dispatch(Node* root, TouchPhase phase, Vec2 designPoint) {
    if (!enabled_) return;
    if (phase == TouchPhase::Began) {
        // One touch at a time: a new one while another is held means its end was lost.
        if (touchActive_) cancelClaimers();
        current_ = Touch{0, designPoint, designPoint, designPoint};
        candidates_.clear();
        if (root) collect(root);
        // By index and re-checked after each call: a handler may remove nodes, which
        // forgets their listeners (nulls them here).
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            TouchListener* l = candidates_[i];
            if (!l || !canReceive(l) || !l->onBegan) continue;
            bool claimed = l->onBegan(current_);
            if (!claimed || candidates_[i] != l) continue;
            claimers_.push_back(l);
            if (l->swallowTouches) break;
        }
        candidates_.clear();
        touchActive_ = !claimers_.empty();
        return;
    }
    if (!touchActive_) return;
    current_.previousLocation = current_.location;
    current_.location = designPoint;
    for (std::size_t i = 0; i < claimers_.size(); ++i) {
        TouchListener* l = claimers_[i];
        if (!l || !canReceive(l)) continue;
        switch (phase) {
            case TouchPhase::Moved:
                if (l->onMoved) l->onMoved(current_);
                break;
            case TouchPhase::Ended:
                if (l->onEnded) l->onEnded(current_);
                break;
            case TouchPhase::Cancelled:
                if (l->onCancelled) l->onCancelled(current_);
                break;
            case TouchPhase::Began:
                break;
        }
    }
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        claimers_.clear();
        touchActive_ = false;
    }
}

void TouchDispatcher::cancelClaimers() {
    for (std::size_t i = 0; i < claimers_.size(); ++i) {
        TouchListener* l = claimers_[i];
        if (l && canReceive(l) && l->onCancelled) l->onCancelled(current_);
    }
    claimers_.clear();
    touchActive_ = false;
}

void TouchDispatcher::forget(const Node* node) {
    for (auto& l : claimers_) {
        if (l && l->owner() == node) l = nullptr;
    }
    for (auto& l : candidates_) {
        if (l && l->owner() == node) l = nullptr;
    }
}

void TouchDispatcher::forget(const TouchListener* listener) {
    std::replace(claimers_.begin(), claimers_.end(), const_cast<TouchListener*>(listener),
                 static_cast<TouchListener*>(nullptr));
    std::replace(candidates_.begin(), candidates_.end(), const_cast<TouchListener*>(listener),
                 static_cast<TouchListener*>(nullptr));
}

void TouchDispatcher::clear() {
    claimers_.clear();
    candidates_.clear();
    touchActive_ = false;
    enabled_ = true;
}

}  // namespace engine
