/*
 * Shows a modal notice made of three sprites and closes it from its own touch handler. init()
 * binds the handlers and sets okButton_, which onTouchBegan needs for its hit test.
 */
#include "NoAdsPopUp.h"

#include <utility>

#include "NativeInterface.h"
#include "ScreenSupport.h"
#include "UIHelpers.h"
#include "engine/core/Action.h"
#include "engine/core/Director.h"
#include "engine/media/Audio.h"
#include "engine/media/Sprite.h"

std::unique_ptr<NoAdsPopUp> NoAdsPopUp::create() {
    return createInitialised<NoAdsPopUp>();
}

std::unique_ptr<engine::Scene> NoAdsPopUp::createScene() {
    return sceneWith<NoAdsPopUp>();
}

NoAdsPopUp::~NoAdsPopUp() = default;

void NoAdsPopUp::update(float) {}

bool NoAdsPopUp::init() {
    if (!engine::Layer::init()) return false;

    NativeInterface::GASetScreen("NoAdsPopUp");
    // A claimed touch must not reach the screen underneath.
    bindTouchHandlers(this, /*swallowTouches=*/true);
    // The dispatcher switch is engine-wide, so if it was off when the popup opened, OK could not
    // be tapped.
    engine::Director::instance().getTouchDispatcher().setEnabled(true);

    createSprite(this, "overlay.png", {512.f, 384.f}, 0, 0);
    createSprite(this, "bg_sorry.png", {512.f, 411.689f}, 0, 0);
    okButton_ = createSprite(this, "btn_ok.png", {510.794f, 302.529f}, 1, 10);
    okButton_->setClosesOnEscape(true);  // its only way out
    return true;
}

bool NoAdsPopUp::onTouchBegan(const engine::Touch& touch) {
    const engine::Vec2 point = convertToNodeSpace(touch.location);
    // While the button still runs an action, a tap on it falls through to the final return: it is
    // claimed but closes nothing.
    if (okButton_->getBoundingBox().containsPoint(point) &&
        okButton_->getNumberOfRunningActions() == 0) {
        engine::AudioEngine::instance().playEffect("btn.mp3", false, 1.0f, 0.0f, 1.0f);
        ScaleInOutEffectOnce(okButton_);
        // Removal is an action, so the popup is still attached when this handler returns.
        runAction(engine::removeSelf());
        return false;
    }
    return true;
}

void NoAdsPopUp::onTouchMoved(const engine::Touch&) {}

void NoAdsPopUp::onTouchEnded(const engine::Touch&) {}
