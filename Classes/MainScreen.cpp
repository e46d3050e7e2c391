/*
 * Builds the title screen in init() and leaves it on a timer; the bar measures time, not real
 * loading work. The bar, the bee riding along it and the scene change run separately from the same
 * start, so only their constants keep them in step.
 */
#include "MainScreen.h"

#include <utility>

#include "Globals.h"
#include "NativeInterface.h"
#include "PlayArea.h"
#include "ScreenSupport.h"
#include "UIHelpers.h"
#include "engine/core/Action.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/media/Audio.h"
#include "engine/media/ProgressBar.h"
#include "engine/media/Skeleton.h"
#include "engine/media/Sprite.h"

namespace {
constexpr float kLoadingSeconds = 11.f;
// Has to stay above kLoadingSeconds, or the scene change starts before the bar is full.
constexpr float kTitleSeconds = 12.f;
constexpr float kFadeSeconds = 1.f;
constexpr engine::Vec2 kBarPosition{512.001f, 279.205f};
}  // namespace

std::unique_ptr<engine::Scene> MainScreen::createScene() {
    return sceneWith<MainScreen>();
}

std::unique_ptr<MainScreen> MainScreen::create() {
    return createInitialised<MainScreen>();
}

MainScreen::~MainScreen() = default;

bool MainScreen::init() {
    if (!engine::Layer::init()) return false;

    NativeInterface::GASetScreen("MainScreen");
    bindTouchHandlers(this);

    createSprite(this, "bg.png", {512.f, 384.f}, 0, 0);
    createSprite(this, "title.png", {510.731f, 489.83f}, 0, 0);
    createSprite(this, "loading_path_bg.png", kBarPosition, 0, 0);

    auto bar = engine::ProgressBar::create("loading_path.png");
    // Fills from the left edge to the right.
    bar->setMidpoint({0.f, 0.5f});
    bar->setBarChangeRate({1.f, 0.f});
    bar->setPercentage(0.f);
    bar->setPosition(kBarPosition);
    // The layer owns the bar from here on; loadingBar_ only borrows it.
    loadingBar_ = addChild(std::move(bar));
    loadingBar_->runAction(engine::progressTo(kLoadingSeconds, 100.f));

    engine::AudioEngine::instance().playEffect("bee.mp3", false, 1.0f, 0.0f, 1.0f);

    engine::Sprite* rider = createSprite(this, "loading_bee.png", {323.f, 280.f}, 0, 0);
    // Shares the bar's duration to keep pace with the fill: halfway, at 5.5 s, the bee is at x 519
    // and the bar at 50 percent.
    rider->runAction(engine::moveTo(kLoadingSeconds, {715.f, 280.f}));

    createSprite(this, "text_loading.png", {509.878f, 210.016f}, 0, 0);

    scheduleOnce(
        "redirectScreen", [this](float) { redirectScreen(); }, kTitleSeconds);

    auto bee = engine::Skeleton::create("bee.json", "bee.atlas", 1.0f);
    bee->setPosition(512.f, 384.f);
    bee->setAnimation(0, "animation", true);
    addChild(std::move(bee));

    // Read once, so the flag must be set before this layer is created.
    if (isIphone) setScaleX(0.8f);
    scheduleUpdate();
    return true;
}

void MainScreen::update(float) {}

void MainScreen::redirectScreen() {
    // The game scene is fully built before the fade begins, so that work happens while the title
    // is still showing.
    engine::Director::instance().replaceScene(PlayArea::createScene(), kFadeSeconds);
}

// The title takes touches only to keep them from anything else; they change nothing.
bool MainScreen::onTouchBegan(const engine::Touch&) {
    return true;
}

void MainScreen::onTouchMoved(const engine::Touch&) {}

void MainScreen::onTouchEnded(const engine::Touch& touch) {
    const engine::Vec2 point = convertToNodeSpace(touch.location);
    engine::log("Vec2(%.0f,%.0f)", point.x, point.y);
}
