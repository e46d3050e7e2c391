// The scene-graph node: transform, appearance, children, actions, timers and touch listeners.
//
// Lifecycle, in order: created (not running) -> added under the running scene (onEnter: its
// actions, timers and touch listeners become live) -> removed (onExit; its actions and timers
// are stopped at once) -> destroyed at the end of the current frame. So a node may remove itself
// from inside its own action or callback: it stays valid until the frame is over.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Geometry.h"

namespace engine {

class Action;
class Renderer;
class TouchListener;

inline constexpr int kNoTag = -1;

/// Options of a keyed repeating timer.
struct TimerOptions {
    /// Seconds before the first call; negative means one interval.
    float firstDelay = -1.f;
    /// Stop after this many calls; 0 means no limit.
    uint64_t maxCalls = 0;
};

using TimerCallback = std::function<void(float elapsedSeconds)>;

class Node {
public:
    Node();
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    static std::unique_ptr<Node> create() { return std::make_unique<Node>(); }

    // --- Transform --------------------------------------------------------------------
    void setPosition(Vec2 p);
    void setPosition(float x, float y) { setPosition(Vec2{x, y}); }
    Vec2 getPosition() const { return position_; }
    void setPositionX(float x) { setPosition(Vec2{x, position_.y}); }
    void setPositionY(float y) { setPosition(Vec2{position_.x, y}); }
    float getPositionX() const { return position_.x; }
    float getPositionY() const { return position_.y; }
    /// The depth coordinate (drawn as a vertical offset of nothing; kept for the game's moves).
    void setPositionZ(float z) { positionZ_ = z; }
    float getPositionZ() const { return positionZ_; }

    void setScale(float s);
    void setScaleX(float sx);
    void setScaleY(float sy);
    /// The horizontal scale (the two are equal unless set apart).
    float getScale() const { return scaleX_; }
    float getScaleX() const { return scaleX_; }
    float getScaleY() const { return scaleY_; }

    /// Degrees, clockwise.
    void setRotation(float degrees);
    float getRotation() const { return rotation_; }

    /// (0,0) bottom-left .. (1,1) top-right of the content.
    void setAnchorPoint(Vec2 anchor);
    Vec2 getAnchorPoint() const { return anchor_; }
    /// When set, the position names the bottom-left corner while scale and rotation still
    /// turn about the anchor (layers do this: they scale about their centre).
    void setIgnoreAnchorPointForPosition(bool ignore);
    bool isIgnoreAnchorPointForPosition() const { return ignoreAnchorForPosition_; }

    virtual void setContentSize(Size size);
    Size getContentSize() const { return contentSize_; }

    // --- Appearance -------------------------------------------------------------------
    /// 0..255. Children are drawn with their parent's opacity multiplied in.
    virtual void setOpacity(uint8_t opacity) { opacity_ = opacity; }
    uint8_t getOpacity() const { return opacity_; }
    virtual void setColor(Color3B color) { color_ = color; }
    Color3B getColor() const { return color_; }
    void setVisible(bool visible) { visible_ = visible; }
    bool isVisible() const { return visible_; }

    void setTag(int tag) { tag_ = tag; }
    int getTag() const { return tag_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& getName() const { return name_; }

    void setLocalZOrder(int z);
    int getLocalZOrder() const { return localZ_; }

    /// Marks a popup's close button: the Esc key taps the front-most one (Director).
    void setClosesOnEscape(bool closes) { closesOnEscape_ = closes; }
    bool closesOnEscape() const { return closesOnEscape_; }

    // --- Children ---------------------------------------------------------------------
    /// Takes ownership; returns the child for the caller to keep observing.
    Node* addChild(std::unique_ptr<Node> child, int localZ = 0, int tag = kNoTag);
    template <class T>
    T* addChild(std::unique_ptr<T> child, int localZ = 0, int tag = kNoTag) {
        T* raw = child.get();
        addChild(std::unique_ptr<Node>(std::move(child)), localZ, tag);
        return raw;
    }
    Node* getParent() const { return parent_; }
    /// Children in insertion order (not z-order).
    const std::vector<std::unique_ptr<Node>>& getChildren() const { return children_; }
    std::size_t getChildrenCount() const { return children_.size(); }
    Node* getChildByTag(int tag) const;
    Node* getChildByName(std::string_view name) const;

    /// Detaches from the parent, stops actions and timers of this node and its descendants
    /// at once, and destroys it at the end of the frame.
    void removeFromParent();
    void removeChild(Node* child);
    void removeChildByTag(int tag);
    void removeAllChildren();
    /// Detaches a child and hands it back (for moving it under another parent); its actions
    /// and timers are kept.
    std::unique_ptr<Node> detachChild(Node* child);

    /// True while the node is attached under the running scene.
    bool isRunning() const { return running_; }

    // --- Actions ----------------------------------------------------------------------
    /// Starts the action on this node; returns it for observation (owned by the manager).
    Action* runAction(std::unique_ptr<Action> action);
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    void stopAllActions();
    Action* getActionByTag(int tag) const;
    /// Actions that have not finished yet.
    std::size_t getNumberOfRunningActions() const;

    // --- Timers -----------------------------------------------------------------------
    /// Calls update(dt) every frame while the node runs.
    void scheduleUpdate();
    void unscheduleUpdate();
    virtual void update(float dt);

    /// Repeating timer under `key`, every `intervalSeconds` (0 = every frame). Scheduling a key
    /// that is already running restarts it: the next call is one full new interval later.
    void schedule(const std::string& key, TimerCallback callback, float intervalSeconds,
                  TimerOptions options = {});
    /// Calls once after `delaySeconds`.
    void scheduleOnce(const std::string& key, TimerCallback callback, float delaySeconds);
    void unschedule(const std::string& key);
    bool isScheduled(const std::string& key) const;
    /// Removes every keyed timer and the per-frame update.
    void unscheduleAllTimers();

    /// Pauses / resumes this node's actions and timers (not its children's).
    void pause();
    void resume();
    bool isPaused() const { return paused_; }

    // --- Touch ------------------------------------------------------------------------
    /// Adds a listener with scene-graph priority; it lives as long as this node.
    TouchListener* addTouchListener(std::unique_ptr<TouchListener> listener);
    const std::vector<std::unique_ptr<TouchListener>>& touchListeners() const {
        return touchListeners_;
    }

    // --- Geometry ---------------------------------------------------------------------
    Affine nodeToParentTransform() const;
    Affine nodeToWorldTransform() const;
    Affine worldToNodeTransform() const;
    Vec2 convertToNodeSpace(Vec2 worldPoint) const;
    Vec2 convertToWorldSpace(Vec2 nodePoint) const;
    /// The axis-aligned box, in the parent's space, of the transformed content rectangle.
    Rect getBoundingBox() const;

    // --- Lifecycle and drawing --------------------------------------------------------
    virtual void onEnter();
    virtual void onExit();

    /// Draws this node's own content; `world` maps its content to design units.
    virtual void draw(Renderer& renderer, const Affine& world, uint8_t displayedOpacity);
    /// Draws the subtree: children with z < 0, this node, then the rest (z, then insertion).
    void visit(Renderer& renderer, const Affine& parentWorld, uint8_t parentOpacity);

    /// Children sorted for drawing: by local z, then by insertion order.
    std::vector<Node*> sortedChildren() const;
    /// The same order, kept between frames; valid until the children or their z-orders change.
    const std::vector<Node*>& drawOrder() const;
    /// Insertion stamp used to keep equal z-orders in insertion order.
    uint64_t orderOfArrival() const { return arrival_; }

private:
    void cleanupRecursive();
    void enterRecursive();
    void exitRecursive();

    Vec2 position_;
    float positionZ_ = 0.f;
    float scaleX_ = 1.f, scaleY_ = 1.f;
    float rotation_ = 0.f;
    Vec2 anchor_;
    bool ignoreAnchorForPosition_ = false;
    Size contentSize_;
    uint8_t opacity_ = 255;
    Color3B color_;
    bool visible_ = true;
    bool closesOnEscape_ = false;
    int tag_ = kNoTag;
    std::string name_;
    int localZ_ = 0;
    uint64_t arrival_ = 0;

    Node* parent_ = nullptr;
    std::vector<std::unique_ptr<Node>> children_;
    std::vector<std::unique_ptr<TouchListener>> touchListeners_;
    bool running_ = false;
    bool paused_ = false;
    mutable std::vector<Node*> drawOrder_;
    mutable bool drawOrderDirty_ = true;

    friend class Director;
};

/// A full-screen container: covers the design area, positioned by its bottom-left corner,
/// scaling and rotating about its centre.
class Layer : public Node {
public:
    Layer();
    static std::unique_ptr<Layer> create() { return std::make_unique<Layer>(); }
    /// Set-up hook for game layers; false only when the base layer fails.
    virtual bool init() { return true; }
};

/// The root of what is drawn; covers the design area.
class Scene : public Node {
public:
    Scene();
    static std::unique_ptr<Scene> create() { return std::make_unique<Scene>(); }
};

}  // namespace engine
