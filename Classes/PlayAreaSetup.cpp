// Building the game scene: every node of the board, the HUD, the machine and the belt, in the
// order they are drawn, then the processes that run while the scene lives.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Globals.h"
#include "ImageChange.h"
#include "NativeInterface.h"
#include "NumberFormat.h"
#include "PlayArea.h"
#include "ScreenSupport.h"
#include "UIHelpers.h"
#include "engine/core/Action.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/media/Audio.h"
#include "engine/media/Label.h"
#include "engine/media/ParticleSystem.h"
#include "engine/media/ProgressBar.h"
#include "engine/media/Sprite.h"
#include "engine/storage/KeyValueStore.h"
#include "services/AdService.h"

namespace {

constexpr const char* kFont = "FRADM_0.TTF";
constexpr engine::Color3B kBlack{0, 0, 0};
// Far above what level-ups reach (about 170 when the level requirement saturates). A damaged
// store can give any level or speed, and at a factor of millions every frame would spin
// through millions of jar-timer laps, each one a file write.
constexpr float kFastestLayerSpeed = 200.f;

// The tap hand flips between its two pictures for ever.
engine::ActionPtr tapFlipBook() {
    std::vector<engine::ActionPtr> steps;
    steps.push_back(ImageChange::create("tap_2.png", 0.f));
    steps.push_back(engine::delayTime(0.3f));
    steps.push_back(ImageChange::create("tap_1.png", 0.f));
    steps.push_back(engine::delayTime(0.3f));
    return engine::repeatForever(engine::sequence(std::move(steps)));
}

std::string levelCaption(int level) {
    char text[48];
    std::snprintf(text, sizeof text, "LEVEL %d", level);
    return text;
}

}  // namespace

std::unique_ptr<engine::Scene> PlayArea::createScene() {
    return sceneWith<PlayArea>();
}

std::unique_ptr<PlayArea> PlayArea::create() {
    return createInitialised<PlayArea>();
}

PlayArea::PlayArea() {
    char key[48];
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            std::snprintf(key, sizeof key, "imageMove_%d_%d_tag", r, c);
            slotKeys_[r][c].moveTag = key;
            std::snprintf(key, sizeof key, "imageBlock_%d_%d_tag", r, c);
            slotKeys_[r][c].blockTag = key;
            std::snprintf(key, sizeof key, "imageMove_%d_%d_name", r, c);
            slotKeys_[r][c].moveName = key;
        }
    }
}

PlayArea::~PlayArea() {
    // The ad service must not call back into a scene that is gone.
    services::ads().removeListener(this);
}

bool PlayArea::init() {
    if (!engine::Layer::init()) return false;

    NativeInterface::GASetScreen("PlayArea");
    services::ads().setListener(this);

    bindTouchHandlers(this);

    background = createSprite(this, "bg.png", {512.f, 384.f}, 0, 0);
    levelUpHintHand = createSprite(this, "tap_1.png", {497.f, 623.f}, 0, 100);
    levelUpHintHand->setVisible(false);
    levelUpHintHand->runAction(tapFlipBook());
    scheduleUpdate();
    eggHintHand = createSprite(this, "tap_1.png", {497.f, 623.f}, 0, 100);
    eggHintHand->setVisible(false);
    eggHintHand->runAction(tapFlipBook());
    moveHintHand = createSprite(this, "slide.png", {497.f, 623.f}, 0, 100);
    moveHintHand->setVisible(false);
    swipeHintHand = createSprite(this, "slide.png", {347.f, 94.f}, 0, 100);
    swipeHintHand->setVisible(false);
    swipeHintHand->runAction(
        engine::repeat(engine::sequence(engine::moveTo(1.f, {653.f, 94.f}), engine::fadeOut(0.1f),
                                        engine::place({347.f, 94.f}), engine::fadeIn(0.1f)),
                       4294967295u));
    noSpaceSign = createSprite(this, "BTN_NO-MORE-SPACE.png", {665.208f, 405.737f}, 0, 6000);
    noSpaceSign->setOpacity(0);

    auto& store = engine::KeyValueStore::instance();
    beeMoveCount = store.getInt("beeMoveCount");
    maxBeeCanMove = store.getInt("maxBeeCanMove");

    createHud();
    createLevelDisplay();
    createMachine();

    pickedRow = -1;
    pickedCol = -1;
    boardOrigin = {334.036f, 470.035f};
    createSlots();

    scheduleEggTimer(lastBee <= 3 ? 30.f : 60.f);

    createFlightSlots();
    restoreLayout();
    createBelt();

    scheduleOnce(
        "createEag3", [this](float) { createEag(); }, 3.f);
    scheduleOnce(
        "createEag8", [this](float) { createEag(); }, 8.f);
    scheduleOnce(
        "createEag15", [this](float) { createEag(); }, 15.f);

    // The HUD buttons pushed out by I5Width come back on screen through this scale.
    if (isIphone) setScaleX(0.8f);
    return true;
}

void PlayArea::createHud() {
    boosterButton = createSprite(this, "btn_booster.png", {79.626f - I5Width, 628.847f}, 0, 0);
    speedUpButton = createSprite(this, "btn_speedup.png", {943.994f + I5Width, 156.375f}, 0, 0);

    auto timeLabelOn = [](engine::Sprite* button) {
        engine::Size size = button->getContentSize();
        engine::Label* label =
            createLabelWithTTF(button, "02:00", kFont,
                               {size.width * 0.5f, size.height * 0.5f + 5.f}, 40.f, kBlack, 120, 0);
        label->setVisible(false);
        label->setFitBox({112.f, 0.f});  // the timer picture's white pill
        return label;
    };
    boosterTimeLabel = timeLabelOn(boosterButton);
    speedUpTimeLabel = timeLabelOn(speedUpButton);

    singleBeeBuyButton =
        createSprite(this, "btn_single_bee_buy.png", {842.25f + I5Width, 643.594f}, 0, 0);
    singleBeePriceLabel = createLabelWithTTF(
        singleBeeBuyButton, convertPrice(NativeInterface::getBeePrice(1)), kFont,
        {singleBeeBuyButton->getContentSize().width * 0.5f, 23.f}, 25.f, kBlack, 0, 0);
    // Each label fits the picture it sits on: a longer text is drawn smaller, never over the
    // art around it (sizes in the label's own units, inside the pictures' pills and plaques).
    singleBeePriceLabel->setFitBox({singleBeeBuyButton->getContentSize().width - 20.f, 0.f});
    beeBuyButton = createSprite(this, "btn_bee_buy.png", {983.896f + I5Width, 644.75f}, 0, 0);

    fillMachine = createSprite(this, "fill_machine.png", {68.f, 388.f}, 0, 7);
    fillMachine->setOpacity(0);
    dropParticle = AddParticle(this, "dropPartical.plist", {70.f, 285.f}, false, false, 7);
    dropParticle->setVisible(false);
    createSprite(this, "machine_extra.png", {-18.274f, 234.405f}, 0, 7);
    gameplayArea = createSprite(this, "gameplay_area.png", {704.778f, 300.746f}, 0, 7);
    topPanel = createSprite(this, "panal_top.png", {512.f, 690.985f}, 0, 0);
    levelUpButton = createSprite(this, "btn_level_up.png", {505.824f, 651.909f}, 0, 0);
    menuButton = createSprite(this, "btn_menu.png", {41.f - I5Width, 735.841f}, 0, 0);
    levelLabel = createLabelWithTTF(levelUpButton, levelCaption(NativeInterface::getCurLevel()),
                                    kFont, {98.f, 41.f}, 25.f, kBlack, 0, 0);
    levelLabel->setFitBox({180.f, 0.f});

    shownCoins = NativeInterface::GetCoin();
    coinLabel = createLabelWithTTF(this, convertPrice(shownCoins), kFont, {512.f, 733.677f}, 60.f,
                                   {250, 208, 0}, 0, 0);
    // Only a text wider than the dark pill of the top panel is drawn smaller. At its own size
    // the ink runs from the "$" tail at about y 705 to about y 757; the counting pulse (1.3,
    // about the label's middle) takes it to about y 697 and 764, under the screen's top edge
    // and clear of the level bar, whose picture draws its rim at y 693.
    coinLabel->setFitBox({370.f, 0.f});
    shownJars = NativeInterface::GetJar();
    jarLabel = createLabelWithTTF(this, convertJar(shownJars), kFont, {63.727f, 71.083f}, 23.f,
                                  kBlack, 0, 8);
    // The cream pill under the count is 125 units inside, about 118 clear of its round ends at
    // the text's height; the count pulses by 1.3 with every jar made or gained, so it fits
    // 118 / 1.3 at rest and stays in the pill at the pulse's peak too.
    jarLabel->setFitBox({90.f, 0.f});
}

void PlayArea::createLevelDisplay() {
    engine::Sprite* frame = createSprite(this, "level_indicator.png", {512.f, 692.081f}, 0, 0);
    frame->setScaleX(1.25f);

    auto bar = engine::ProgressBar::create("level_bar_indicator.png");
    bar->setMidpoint({0.f, 0.5f});
    bar->setBarChangeRate({1.f, 0.f});
    bar->setPosition({512.f, 692.081f});
    bar->setScaleX(1.25f);
    bar->setTag(0);
    levelBar = addChild(std::move(bar), 0);

    const int level = NativeInterface::getCurLevel();
    const unsigned long long requirement = levelRequirement(level);
    const unsigned long long progress = NativeInterface::getJarTargetForLevel();
    levelBar->setPercentage(levelPercent(progress, requirement));

    const float storedSpeed =
        engine::KeyValueStore::instance().getFloat("layerSpeed") + static_cast<float>(level) * 0.1f;
    layerSpeed = std::isfinite(storedSpeed) && storedSpeed >= 0.f
                     ? std::min(storedSpeed, kFastestLayerSpeed)
                     : 1.f;
    if (layerSpeed != storedSpeed) {
        engine::log("Saved layerSpeed %g out of range: using %g", static_cast<double>(storedSpeed),
                    static_cast<double>(layerSpeed));
    }

    if (progress > requirement) showLevelUpReady();
}

void PlayArea::createMachine() {
    endPoint = createSprite(this, "end_point.png", {179.584f, 407.674f}, 0, 8);
    jarMaker = createSprite(this, "jar_maker.png", {129.f, 78.53f}, 0, 12);
    jarMaker->setAnchorPoint({0.f, 0.5f});
}

void PlayArea::createBelt() {
    auto layer = engine::Layer::create();
    layer->setPosition({0.f, 0.f});
    layer->setTag(0);
    beltLayer = addChild(std::move(layer), 0);
    beltLayer->runAction(engine::tagged(
        engine::speed(engine::repeatForever(engine::moveBy(0.3f, {30.f, 0.f})), layerSpeed),
        kBeltActionTag));
    menuButton->runAction(engine::tagged(
        engine::speed(engine::repeatForever(engine::sequence(
                          engine::delayTime(2.f), engine::callFunc([this] { createNewJar(); }))),
                      layerSpeed),
        kJarTimerActionTag));

    float x = 158.164f;
    for (auto& wheel : wheels) {
        wheel = createSprite(this, "wheel.png", {x, 21.376f}, 0, 0);
        wheel->runAction(engine::tagged(
            engine::speed(engine::repeatForever(engine::rotateBy(0.3f, 45.f)), layerSpeed),
            kWheelActionTag));
        x = static_cast<float>(static_cast<double>(x) + 66.836);
    }

    belt1 = createSprite(beltLayer, "belt.png", {0.f, 49.f}, 0, 0);
    belt1->setAnchorPoint({0.f, 0.5f});
    belt2 = createSprite(beltLayer, "belt.png", {belt1->getPositionX() - 1526.f, 49.f}, 0, 0);
    belt2->setAnchorPoint({0.f, 0.5f});
}

void PlayArea::Touch_Enable() {
    engine::Director::instance().getTouchDispatcher().setEnabled(true);
}

void PlayArea::Touch_Disable() {
    engine::Director::instance().getTouchDispatcher().setEnabled(false);
}

// --- Ad listener ---------------------------------------------------------------------------

void PlayArea::adViewDidReceiveAd(const std::string& name) {
    engine::log("%s, name : %s", "adViewDidReceiveAd", name.c_str());
}

void PlayArea::adViewDidFailToReceiveAdWithError(const std::string& name,
                                                 const std::string& message) {
    engine::log("%s, name : %s, msg : %s", "adViewDidFailToReceiveAdWithError", name.c_str(),
                message.c_str());
}

void PlayArea::adViewWillPresentScreen(const std::string&) {
    engine::AudioEngine::instance().setMusicVolume(0.f);
}

// A video mutes the music while it shows; however it ends, the music comes back to what the
// settings' switch says.
void PlayArea::adViewDidDismissScreen(const std::string&) {
    engine::AudioEngine::instance().setMusicVolume(musicSwitchVolume());
    grantPendingReward();
}

void PlayArea::adViewWillDismissScreen(const std::string&) {
    engine::AudioEngine::instance().setMusicVolume(musicSwitchVolume());
    grantPendingReward();
}

void PlayArea::adViewWillLeaveApplication(const std::string& name) {
    engine::log("%s, name : %s", "adViewWillLeaveApplication", name.c_str());
}

void PlayArea::reward(const std::string& name, const std::string& currency, double amount) {
    engine::log("%s name=%s currency=%s amount=%lf ", "reward", name.c_str(), currency.c_str(),
                amount);
    Isrewarded = true;
}

// Both dismissal callbacks come for one video; the first that finds the reward flag grants.
void PlayArea::grantPendingReward() {
    if (!Isrewarded) return;
    Isrewarded = false;
    services::ads().cache("rewarded");
    if (pendingReward == 1) {
        boostButtonEffect();
    } else if (pendingReward == 2) {
        SpeedButtonEffect();
    }
}

void PlayArea::setListner() {
    services::ads().setListener(this);
}
