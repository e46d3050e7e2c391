// A scrolling list: a fixed-size view onto a larger inner container that the finger drags.
//
// The view is a node of `viewSize`; its content lives in the inner container, a child node
// positioned by its bottom-left corner and kept so that the view always shows part of it (no
// bounce past the ends). A drag moves the container along the scroll direction; on release it
// glides on with the finger's speed and slows down (inertia). Only what lies inside the view is
// drawn. Buttons in the container (engine::Button) ask the view whether the current touch has
// scrolled it, so that a drag over a button is not a click.
#pragma once

#include <memory>

#include "engine/core/Geometry.h"
#include "engine/core/Node.h"
#include "engine/core/Renderer.h"

namespace engine {

enum class ScrollDirection { Vertical, Horizontal, Both };

class ScrollView : public Node {
public:
    /// A finger must travel this far (design units, along a scroll axis) before the view
    /// scrolls; shorter movements still count as taps on the content.
    static constexpr float kScrollThreshold = 8.f;

    ScrollView();
    ~ScrollView() override;
    static std::unique_ptr<ScrollView> create(Size viewSize);

    void setViewSize(Size size);
    Size getViewSize() const { return getContentSize(); }

    void setDirection(ScrollDirection direction) { direction_ = direction; }
    ScrollDirection getDirection() const { return direction_; }

    /// The container the content goes into (owned by the view).
    Node* getInnerContainer() const { return inner_; }
    /// Adds `child` to the inner container.
    template <class T>
    T* addItem(std::unique_ptr<T> child, int localZ = 0, int tag = kNoTag) {
        return inner_->addChild(std::move(child), localZ, tag);
    }
    /// A container smaller than the view is enlarged to the view on that axis.
    void setInnerContainerSize(Size size);
    Size getInnerContainerSize() const;
    /// Bottom-left corner of the container in the view's space (0 or negative on each axis).
    Vec2 getInnerContainerPosition() const;
    void setInnerContainerPosition(Vec2 position);

    /// Keyboard / D-pad focus moving between widgets. We have no such input; the flag is kept so
    /// that screens can say they want it off.
    void setFocusNavigationEnabled(bool enabled) { focusNavigation_ = enabled; }
    bool isFocusNavigationEnabled() const { return focusNavigation_; }

    void setInertiaEnabled(bool enabled) { inertiaEnabled_ = enabled; }
    bool isInertiaEnabled() const { return inertiaEnabled_; }

    /// Shows the top of the container: glides there over `seconds` (ease-out when `eased`),
    /// or jumps for a duration of 0.
    void scrollToTop(float seconds, bool eased = true);
    void scrollToBottom(float seconds, bool eased = true);
    void jumpToTop();
    void jumpToBottom();
    /// A glide of scrollTo* or an inertial slide is under way.
    bool isAutoScrolling() const { return autoScroll_.active || inertia_.active; }

    /// The finger currently holds the view.
    bool isTouchHeld() const { return held_; }
    /// The current (or last) touch moved the container: it is a drag, not a tap.
    bool hasScrolledThisTouch() const { return scrolledThisTouch_; }

    /// True when `worldPoint` lies inside the view's rectangle (edges included).
    bool containsWorldPoint(Vec2 worldPoint) const;

    /// A mouse wheel: `notches` up (positive) shows what lies above (or left), each notch
    /// kWheelStep design units, stopping at the ends. Ignored while a finger holds the view;
    /// stops a glide or a slide under way.
    void scrollByWheel(Vec2 notches);
    static constexpr float kWheelStep = 54.f;

    void update(float dt) override;
    void draw(Renderer& renderer, const Affine& world, uint8_t displayedOpacity) override;

private:
    bool onTouchBegan(Vec2 worldPoint);
    void onTouchMoved(Vec2 worldPoint, Vec2 previousWorldPoint);
    void onTouchEnded();
    /// Clamps a container position so that the view stays inside the container.
    Vec2 clamp(Vec2 position) const;
    Vec2 topPosition() const;
    Vec2 bottomPosition() const;
    void startAutoScroll(Vec2 target, float seconds, bool eased);
    Vec2 axisMask() const;

    Node* inner_ = nullptr;
    ScrollDirection direction_ = ScrollDirection::Vertical;
    bool focusNavigation_ = true;
    bool inertiaEnabled_ = true;

    bool held_ = false;
    bool scrolledThisTouch_ = false;
    Vec2 touchStart_;      ///< where the touch began, in the view's space
    Vec2 movedThisFrame_;  ///< container movement since the last update (for the velocity)
    Vec2 velocity_;        ///< design units per second, smoothed over the drag

    struct AutoScroll {
        bool active = false;
        Vec2 from, to;
        float elapsed = 0.f, duration = 0.f;
        bool eased = true;
    } autoScroll_;
    struct Inertia {
        bool active = false;
        Vec2 velocity;
    } inertia_;

    bool drawingContent_ = false;
};

/// The front-most visible scroll view under `worldPoint` in the tree of `root`, or null.
ScrollView* findScrollViewAt(Node* root, Vec2 worldPoint);

}  // namespace engine
