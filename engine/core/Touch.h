// One-touch-at-a-time input. Listeners hang on nodes and are asked front-most node first
// (reverse drawing order). A listener claims a touch by returning true from onBegan and then
// receives that touch's moves and its end or cancel; a claiming listener that swallows stops
// the touch from reaching listeners below.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Geometry.h"

namespace engine {

class Node;

/// Locations in design units (origin bottom-left), i.e. world space of the scene.
struct Touch {
    int id = 0;
    Vec2 location;
    Vec2 previousLocation;
    Vec2 startLocation;
};

class TouchListener {
public:
    std::function<bool(const Touch&)> onBegan;
    std::function<void(const Touch&)> onMoved;
    std::function<void(const Touch&)> onEnded;
    std::function<void(const Touch&)> onCancelled;
    bool swallowTouches = false;
    bool enabled = true;

    static std::unique_ptr<TouchListener> create() { return std::make_unique<TouchListener>(); }
    Node* owner() const { return owner_; }

private:
    Node* owner_ = nullptr;
    friend class Node;
};

enum class TouchPhase { Began, Moved, Ended, Cancelled };

class TouchDispatcher {
public:
    /// The global switch: while off, touches are dropped (a claimed touch in flight is
    /// cancelled for its claimers).
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }

    /// Delivers one touch event in design units to the listeners under `root`.
    void dispatch(Node* root, TouchPhase phase, Vec2 designPoint);

    /// Forgets listeners of a node that is going away.
    void forget(const Node* node);
    void forget(const TouchListener* listener);
    void clear();

private:
    void collect(Node* node);
    void cancelClaimers();

    bool enabled_ = true;
    bool touchActive_ = false;
    Touch current_;
    std::vector<TouchListener*> claimers_;
    // Listeners in asking order for the touch being started; kept to avoid reallocating.
    std::vector<TouchListener*> candidates_;
};

}  // namespace engine
