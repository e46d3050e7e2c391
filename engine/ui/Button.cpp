/*
 * Turns touches into clicks on a sprite that swaps between normal, pressed and disabled pictures.
 * A touch that begins on the enabled button is tracked until it ends, is cancelled or the button
 * is disabled; sliding off and back only toggles the pressed look. The click fires on release
 * inside, unless the enclosing scroll view has scrolled during the touch.
 */
#include "engine/ui/Button.h"

#include <utility>

#include "engine/core/Touch.h"
#include "engine/ui/ScrollView.h"

namespace engine {

Button::Button() = default;
Button::~Button() = default;

std::unique_ptr<Button> Button::create(const std::string& normal, const std::string& pressed,
                                       const std::string& disabled) {
    auto button = std::make_unique<Button>();
    button->setImages(normal, pressed, disabled);
    auto listener = TouchListener::create();
    // The callbacks hold a plain pointer, because the listener is handed to the button itself and
    // capturing an owner would not fit the unique_ptr returned here.
    Button* raw = button.get();
    listener->onBegan = [raw](const Touch& t) { return raw->onTouchBegan(t.location); };
    listener->onMoved = [raw](const Touch& t) { raw->onTouchMoved(t.location); };
    listener->onEnded = [raw](const Touch& t) { raw->onTouchEnded(t.location); };
    listener->onCancelled = [raw](const Touch&) { raw->onTouchCancelled(); };
    button->addTouchListener(std::move(listener));
    return button;
}

void Button::setImages(const std::string& normal, const std::string& pressed,
                       const std::string& disabled) {
    normal_ = normal;
    pressed_ = pressed;
    disabled_ = disabled;
    showState();
}

void Button::setNormalImage(const std::string& file) {
    normal_ = file;
    showState();
}

void Button::setPressedImage(const std::string& file) {
    pressed_ = file;
    showState();
}

void Button::setDisabledImage(const std::string& file) {
    disabled_ = file;
    showState();
}

void Button::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) {
        // Drops a touch in progress, so enabling the button again before the finger lifts gives no
        // click.
        tracking_ = false;
        pressed_state_ = false;
    }
    showState();
}

void Button::showState() {
    // An empty disabled or pressed name falls back to the normal picture: with only a normal image
    // set, no state changes the look.
    const std::string* file = &normal_;
    if (!enabled_ && !disabled_.empty()) file = &disabled_;
    if (enabled_ && pressed_state_ && !pressed_.empty()) file = &pressed_;
    // Setting the same picture again would only re-read it.
    if (getTextureFile() != *file) setTexture(*file);
}

ScrollView* Button::enclosingScrollView() const {
    for (Node* n = getParent(); n; n = n->getParent()) {
        if (auto* view = dynamic_cast<ScrollView*>(n)) return view;
    }
    return nullptr;
}

bool Button::hitTest(Vec2 worldPoint) const {
    for (const Node* n = this; n; n = n->getParent()) {
        // A scroll view keeps its inner container hidden and draws it itself.
        const auto* view = dynamic_cast<const ScrollView*>(n->getParent());
        const bool innerContainer = view && view->getInnerContainer() == n;
        if (!n->isVisible() && !innerContainer) return false;
    }
    const Size size = getContentSize();
    if (!Rect{0.f, 0.f, size.width, size.height}.containsPoint(convertToNodeSpace(worldPoint))) {
        return false;
    }
    // A button scrolled out of its nearest scroll view's area must not react, though the point
    // lies in its own rectangle.
    const ScrollView* view = enclosingScrollView();
    return !view || view->containsWorldPoint(worldPoint);
}

bool Button::onTouchBegan(Vec2 worldPoint) {
    tracking_ = false;
    if (!enabled_ || !hitTest(worldPoint)) return false;
    tracking_ = true;
    pressed_state_ = true;
    showState();
    return true;
}

void Button::onTouchMoved(Vec2 worldPoint) {
    if (!tracking_) return;
    const ScrollView* view = enclosingScrollView();
    if (view && view->hasScrolledThisTouch()) {
        // Ends tracking for good: scrolling back over the button neither presses it again nor
        // clicks on release.
        onTouchCancelled();
        return;
    }
    const bool inside = hitTest(worldPoint);
    if (inside != pressed_state_) {
        pressed_state_ = inside;
        showState();
    }
}

void Button::onTouchEnded(Vec2 worldPoint) {
    if (!tracking_) return;
    const ScrollView* view = enclosingScrollView();
    // Decided before the state is reset, while the callback runs after it and so finds the button
    // already released.
    const bool click = enabled_ && hitTest(worldPoint) && !(view && view->hasScrolledThisTouch());
    tracking_ = false;
    pressed_state_ = false;
    showState();
    if (click && onClick_) onClick_(this);
}

void Button::onTouchCancelled() {
    tracking_ = false;
    pressed_state_ = false;
    showState();
}

}  // namespace engine
