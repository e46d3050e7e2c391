/*
 * Builds a sliding panel of buttons over a full-screen overlay and handles the presses on it.
 * init() places the panel off the left edge and slides it in; onTouchBegan does all the input
 * work, and the close button slides the panel out before the layer removes itself. The sound and
 * music buttons flip the shared flags, then bring the audio volume and their own picture into line
 * with them.
 */
#include "SettingScreen.h"

#include <utility>

#include "BuildSettings.h"
#include "Globals.h"
#include "NativeInterface.h"
#include "ScreenSupport.h"
#include "UIHelpers.h"
#include "engine/core/Action.h"
#include "engine/core/Log.h"
#include "engine/core/Platform.h"
#include "engine/media/Audio.h"
#include "engine/media/Sprite.h"

namespace {

constexpr float kSlideSeconds = 0.5f;
// The way in and the way out use the same distance, so closing ends where opening began. With
// I5Width at 50 the panel goes from -450 to -50 and back to -450.
constexpr float kSlideDistance = 400.f;

// A button takes a press only while it is not pulsing from the previous one.
bool pressed(engine::Sprite* button, engine::Vec2 point) {
    return button->getBoundingBox().containsPoint(point) &&
           button->getNumberOfRunningActions() == 0;
}

// The pulse is also the lock that pressed() checks, so each accepted press has to come through
// here to keep a quick second tap from counting.
void clickFeedback(engine::Sprite* button) {
    ScaleInOutEffectOnce(button);
    engine::AudioEngine::instance().playEffect("btn.mp3", false, 1.0f, 0.0f, 1.0f);
}

}  // namespace

std::unique_ptr<SettingScreen> SettingScreen::create() {
    return createInitialised<SettingScreen>();
}

std::unique_ptr<engine::Scene> SettingScreen::createScene() {
    return sceneWith<SettingScreen>();
}

SettingScreen::~SettingScreen() = default;

void SettingScreen::update(float) {}

bool SettingScreen::init() {
    if (!engine::Layer::init()) return false;

    NativeInterface::GASetScreen("SettingScreen");
    bindTouchHandlers(this);

    createSprite(this, "overlay.png", {512.f, 384.f}, 0, 0);

    panel_ = addChild(engine::Layer::create());
    createSprite(panel_, "bg_menu.png", {167.809f, 384.735f}, 0, 0);
    soundButton_ = createSprite(panel_, "sound_on.png", {154.874f, 380.467f}, 0, 0);
    musicButton_ = createSprite(panel_, "music_on.png", {258.907f, 380.467f}, 0, 0);
    closeButton_ = createSprite(panel_, "btn_close.png", {302.517f, 733.575f}, 0, 0);
    closeButton_->setClosesOnEscape(true);
    moreGamesButton_ = createSprite(panel_, "btn_more_apps_menu.png", {207.082f, 647.327f}, 0, 0);

    // The flags outlive the popup while the buttons are created with their "on" pictures, so a
    // switch turned off earlier has to be shown again here.
    if (!isMusicOn) musicButton_->setTexture("music_off.png");
    if (!isSoundOn) soundButton_->setTexture("sound_off.png");

    // I5Width pushes the panel past the screen's left edge on wide screens; it comes to rest
    // at -I5Width.
    panel_->setPositionX(-kSlideDistance - I5Width);
    panel_->runAction(engine::easeSineOut(engine::moveBy(kSlideSeconds, {kSlideDistance, 0.f})));
    return true;
}

bool SettingScreen::onTouchBegan(const engine::Touch& touch) {
    // The buttons are children of the panel, so the point is taken into the panel's space. This
    // keeps the hit test right while the panel is still sliding.
    const engine::Vec2 point = panel_->convertToNodeSpace(touch.location);
    auto& audio = engine::AudioEngine::instance();

    if (pressed(closeButton_, point)) {
        clickFeedback(closeButton_);
        panel_->runAction(
            engine::easeBackOut(engine::moveBy(kSlideSeconds, {-kSlideDistance, 0.f})));
        // The wait equals the slide time, so the layer goes only after the panel has left. Until
        // then it remains a child of the game scene, which keeps ignoring board touches.
        runAction(engine::sequence(engine::delayTime(kSlideSeconds), engine::removeSelf()));
    }
    if (pressed(moreGamesButton_, point)) {
        clickFeedback(moreGamesButton_);
        const std::string& link = storeLink();
        if (link.empty()) {
            engine::log("No store link in this build");
        } else {
            engine::openUrl(link);
        }
    }
    if (pressed(soundButton_, point)) {
        clickFeedback(soundButton_);
        isSoundOn = !isSoundOn;
        audio.setEffectsVolume(isSoundOn ? 1.0f : 0.0f);
        soundButton_->setTexture(isSoundOn ? "sound_on.png" : "sound_off.png");
    }
    if (pressed(musicButton_, point)) {
        clickFeedback(musicButton_);
        isMusicOn = !isMusicOn;
        // The flag has to be flipped first, since the volume is derived from the switch. The game
        // scene calls the same function to bring the music back after a video.
        audio.setMusicVolume(musicSwitchVolume());
        musicButton_->setTexture(isMusicOn ? "music_on.png" : "music_off.png");
    }
    return true;
}

void SettingScreen::onTouchMoved(const engine::Touch&) {}

void SettingScreen::onTouchEnded(const engine::Touch&) {}
