#include "testSplash.h"

#include <utility>

#include "BuildSettings.h"
#include "Globals.h"
#include "MainScreen.h"
#include "NativeInterface.h"
#include "ScreenSupport.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/media/Sprite.h"

namespace {
constexpr float kUnzipDelaySeconds = 1.5f;
constexpr float kRedirectDelaySeconds = 0.2f;
}  // namespace

std::unique_ptr<engine::Scene> testSplash::createScene() {
    return sceneWith<testSplash>();
}

std::unique_ptr<testSplash> testSplash::create() {
    return createInitialised<testSplash>();
}

testSplash::~testSplash() = default;

bool testSplash::init() {
    if (!engine::Layer::init()) return false;

    // "The window" here is the visible design area, which the exact-fit policy stretches over
    // the real window; the picture is drawn for a 1024 x 768 landscape (or 768 x 1024) area.
    const engine::Size window = engine::Director::instance().getVisibleSize();
    auto splash = engine::Sprite::create("splash_screen_android.png");
    splash->setPosition(window.width / 2.f, window.height / 2.f);
    splash->setScaleX(window.width < window.height ? window.width / 768.f : window.width / 1024.f);
    splash->setScaleY(window.width > window.height ? window.height / 768.f
                                                   : window.height / 1024.f);
    addChild(std::move(splash));

    bindTouchHandlers(this);
    scheduleUpdate();

    scheduleOnce(
        "unzipFile", [this](float) { unzipFile(); }, kUnzipDelaySeconds);
    return true;
}

void testSplash::unzipFile() {
    NativeInterface::unzipResources(archiveCredential());
}

void testSplash::update(float) {
    int32_t unpacked = 1;
    if (zipFlag.compare_exchange_strong(unpacked, 0)) {
        scheduleOnce(
            "RedirectLevel", [this](float) { RedirectLevel(); }, kRedirectDelaySeconds);
    }
}

void testSplash::RedirectLevel() {
    engine::Director::instance().replaceScene(MainScreen::createScene());
}

// The splash takes touches only to keep them from anything else; they change nothing.
bool testSplash::onTouchBegan(const engine::Touch&) {
    return true;
}

void testSplash::onTouchMoved(const engine::Touch&) {}

void testSplash::onTouchEnded(const engine::Touch& touch) {
    const engine::Vec2 point = convertToNodeSpace(touch.location);
    engine::log("Vec2(%.0f,%.0f)", point.x, point.y);
}
