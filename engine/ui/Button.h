// A push button: a picture for each of its states (normal, pressed, disabled), an enabled
// flag and a click handler.
//
// A touch that begins on an enabled, visible button presses it; the click comes when that
// touch ends on the button. Inside a ScrollView a press counts only where the view shows the
// button, and a touch that scrolls the view is a drag: it releases the button without a click.
// The button's content size follows the picture it shows; children (a caption) stay put.
// A button does not swallow touches: the scroll view behind it must see the same touch to
// tell a drag from a tap.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/media/Sprite.h"

namespace engine {

class ScrollView;

class Button : public Sprite {
public:
    using ClickHandler = std::function<void(Button* sender)>;

    Button();
    ~Button() override;
    /// Empty `pressed` or `disabled` pictures show the normal one in that state.
    static std::unique_ptr<Button> create(const std::string& normal,
                                          const std::string& pressed = "",
                                          const std::string& disabled = "");

    void setImages(const std::string& normal, const std::string& pressed,
                   const std::string& disabled);
    void setNormalImage(const std::string& file);
    void setPressedImage(const std::string& file);
    void setDisabledImage(const std::string& file);
    const std::string& getNormalImage() const { return normal_; }
    const std::string& getPressedImage() const { return pressed_; }
    const std::string& getDisabledImage() const { return disabled_; }

    /// A disabled button shows its disabled picture and takes no touches; disabling a pressed
    /// button releases it without a click.
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    /// The finger holds the button down (inside it).
    bool isPressed() const { return pressed_state_; }

    void setClickHandler(ClickHandler handler) { onClick_ = std::move(handler); }

    /// True when a touch at `worldPoint` would reach this button.
    bool hitTest(Vec2 worldPoint) const;

private:
    bool onTouchBegan(Vec2 worldPoint);
    void onTouchMoved(Vec2 worldPoint);
    void onTouchEnded(Vec2 worldPoint);
    void onTouchCancelled();
    void showState();
    ScrollView* enclosingScrollView() const;

    std::string normal_, pressed_, disabled_;
    bool enabled_ = true;
    bool tracking_ = false;  ///< this button claimed the current touch
    bool pressed_state_ = false;
    ClickHandler onClick_;
};

}  // namespace engine
