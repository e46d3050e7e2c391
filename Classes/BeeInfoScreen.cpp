/*
 * Shows the bee of one board slot and carries out what the player picks for it. setBeeImage has to
 * follow creation: it fills the labels and stores the row and column by which later steps find the
 * slot in the parent PlayArea. Sell and close both set leaving_, hand the ad listener back and
 * schedule the popup's removal. The upgrade is spread over callbacks: a press clears the global
 * Isrewarded and shows the video, reward sets the flag, and a dismissal callback uses it up and
 * calls beeUpgradeDone, which changes popup, store and board.
 */
#include "BeeInfoScreen.h"

#include <cstdio>
#include <utility>

#include "Globals.h"
#include "NativeInterface.h"
#include "NoAdsPopUp.h"
#include "NumberFormat.h"
#include "PlayArea.h"
#include "ScreenSupport.h"
#include "UIHelpers.h"
#include "engine/core/Action.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/media/Audio.h"
#include "engine/media/Label.h"
#include "engine/media/Skeleton.h"
#include "engine/media/Sprite.h"
#include "engine/storage/KeyValueStore.h"
#include "services/AdService.h"

namespace {

constexpr const char* kFont = "FRADM_0.TTF";
constexpr const char* kVideo = "rewarded";
constexpr int kPopupTag = 5000;
// Doubles as state: the upgrade button takes a press only at exactly this opacity, so fading it
// for looks would also switch it off.
constexpr uint8_t kOffered = 255;
constexpr uint8_t kNotOffered = 150;

template <class... Args>
std::string formatted(const char* format, Args... args) {
    // Longer results are cut to 63 characters; the arguments go through C varargs, so each must be
    // a plain type that matches its format.
    char text[64];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

std::string upgradeKey(int row, int col) {
    // Row 1, column 2 gives "isBeeUpgrade12". The digits run together with no separator, so keys
    // stay distinct as long as both indexes are below 10.
    return formatted("isBeeUpgrade%d%d", row, col);
}

unsigned long long tablePrice(int level) {
    // A level outside the table, 0 included, is worth nothing instead of reading past the array.
    if (level < 1 || level > static_cast<int>(beePriceArray.size())) return 0;
    return beePriceArray[static_cast<std::size_t>(level - 1)];
}

bool hit(engine::Sprite* button, engine::Vec2 point) {
    return button->getBoundingBox().containsPoint(point) &&
           button->getNumberOfRunningActions() == 0;
}

void clickFeedback(engine::Sprite* button) {
    engine::AudioEngine::instance().playEffect("btn.mp3");
    ScaleInOutEffectOnce(button);
}

}  // namespace

std::unique_ptr<BeeInfoScreen> BeeInfoScreen::create() {
    return createInitialised<BeeInfoScreen>();
}

std::unique_ptr<engine::Scene> BeeInfoScreen::createScene() {
    return sceneWith<BeeInfoScreen>();
}

BeeInfoScreen::~BeeInfoScreen() {
    // Never leave the ad service calling into a popup that is gone.
    services::ads().removeListener(this);
}

void BeeInfoScreen::update(float) {}

bool BeeInfoScreen::init() {
    if (!engine::Layer::init()) return false;

    NativeInterface::GASetScreen("BeeInfoScreen");
    services::ads().setListener(this);

    bindTouchHandlers(this);
    Touch_Enable();

    overlay_ = createSprite(this, "overlay.png", {512.f, 384.f}, 0, 0);
    panel_ = addChild(engine::Layer::create());
    createSprite(panel_, "bg_bee_info.png", {512.f, 392.633f}, 0, 0);
    beeImage_ = createSprite(panel_, "bee_img1.png", {506.167f, 508.515f}, 0, 0);
    beeImage_->setRotation(-90.f);
    levelLabel_ = createLabelWithTTF(panel_, "", kFont, {512.f, 424.f}, 50.f, {255, 255, 0}, 0, 10);
    upgradeButton_ = createSprite(panel_, "btn_upgrade.png", {510.794f, 330.106f}, 1, 10);
    removeButton_ = createSprite(panel_, "btn_remove.png", {510.794f, 254.969f}, 1, 10);
    closeButton_ = createSprite(panel_, "btn_close.png", {623.543f, 577.715f}, 1, 10);
    closeButton_->setClosesOnEscape(true);
    priceLabel_ =
        createLabelWithTTF(removeButton_, "", kFont, {63.f, 19.f}, 25.f, {0, 0, 0}, 0, 10);
    priceLabel_->setFitBox({100.f, 0.f});  // the Sell button's pill

    overlay_->setOpacity(0);
    overlay_->runAction(engine::fadeIn(0.3f));
    panel_->setScale(0.f);
    panel_->runAction(engine::sequence(engine::easeBackOut(engine::scaleTo(0.5f, 1.1f)),
                                       engine::easeBackOut(engine::scaleTo(0.1f, 1.0f))));
    return true;
}

void BeeInfoScreen::setBeeImage(int level, bool isUpgraded, int row, int col) {
    row_ = row;
    col_ = col;
    level_ = level;
    upgraded_ = isUpgraded;

    levelLabel_->setString(formatted("LEVEL %d", level));
    // The tag keeps the shown level as a number for beeUpgradeDone to count on from.
    levelLabel_->setTag(level);
    beeImage_->setTexture(formatted("bee_img%d.png", level));
    priceLabel_->setString(convertPrice(tablePrice(level)));

    // Only a bee at least three levels below the highest reached, and only once per slot.
    const int highest = engine::KeyValueStore::instance().getInt("lastBee", 0);
    // With a highest of 10, level 7 is offered (10 - 7 = 3) and level 8 is not (10 - 8 = 2). At a
    // highest of 4 only level 1 qualifies, and with nothing stored no bee does.
    const bool offered = !(highest < 4 || isUpgraded || highest - level <= 2);
    upgradeButton_->setOpacity(offered ? kOffered : kNotOffered);
}

PlayArea* BeeInfoScreen::playArea() const {
    return dynamic_cast<PlayArea*>(getParent());
}

void BeeInfoScreen::giveBackListener() {
    // Has to run while the popup is still in the tree: once it is removed, playArea() finds no
    // parent and the scene would not get the listener back.
    services::ads().removeListener(this);
    if (PlayArea* area = playArea()) area->setListner();
}

bool BeeInfoScreen::onTouchBegan(const engine::Touch& touch) {
    const engine::Vec2 point = convertToNodeSpace(touch.location);
    // Presses are swallowed while the no-ads notice is up or the popup is on its way out.
    if (getChildByTag(kPopupTag) != nullptr || leaving_) return true;

    if (hit(upgradeButton_, point) && upgradeButton_->getOpacity() == kOffered) {
        clickFeedback(upgradeButton_);
        // Clears a reward left from an earlier video, so closing this one early grants nothing.
        Isrewarded = false;
        services::AdService& ads = services::ads();
        if (ads.isAvailable(kVideo)) {
            ads.show(kVideo);
        } else if (auto notice = NoAdsPopUp::create()) {
            // The tag is what the check at the top looks for, so the notice blocks the buttons
            // until it is removed.
            addChild(std::move(notice), kPopupTag, kPopupTag);
        }
    } else if (hit(removeButton_, point)) {
        clickFeedback(removeButton_);
        removeBee();
    } else if (hit(closeButton_, point)) {
        clickFeedback(closeButton_);
        close();
    }
    return true;
}

void BeeInfoScreen::removeBee() {
    // Set before anything is paid: the popup stays for another 0.3 seconds, and a second press in
    // that time could add the coins again.
    leaving_ = true;
    NativeInterface::AddCoin(tablePrice(level_));

    if (PlayArea* area = playArea()) {
        area->imageBlock[row_][col_]->setTag(0);
        engine::Sprite* bee = area->imageMove[row_][col_];
        // The tag of this node is the bee's level, so 0 leaves the slot without one; the node is
        // hidden and reset, not taken out of the board's array.
        bee->setTag(0);
        bee->setLocalZOrder(10);
        bee->setVisible(false);
        bee->setTexture("egg.png");
        area->imageOpacity[row_][col_]->setVisible(false);
    }
    auto& store = engine::KeyValueStore::instance();
    // The flag belongs to the slot, not the bee; left set, it would deny the upgrade to the next
    // bee placed there.
    store.setBool(upgradeKey(row_, col_), false);
    store.flush();

    giveBackListener();
    runAction(engine::sequence(engine::delayTime(0.3f), engine::removeSelf()));
}

void BeeInfoScreen::close() {
    leaving_ = true;
    giveBackListener();
    panel_->runAction(engine::sequence(engine::easeBackIn(engine::scaleTo(0.1f, 1.1f)),
                                       engine::easeBackIn(engine::scaleTo(0.5f, 0.0f))));
    overlay_->runAction(engine::fadeOut(0.3f));
    runAction(engine::sequence(engine::delayTime(0.6f), engine::removeSelf()));
}

void BeeInfoScreen::beeUpgradeDone() {
    upgradeButton_->setOpacity(kNotOffered);
    const int shown = levelLabel_->getTag() + 1;
    levelLabel_->setTag(shown);
    levelLabel_->setString(formatted("LEVEL %d", shown));
    beeImage_->setTexture(formatted("bee_img%d.png", shown));

    auto& store = engine::KeyValueStore::instance();
    store.setBool(upgradeKey(row_, col_), true);
    store.flush();
    upgraded_ = true;

    PlayArea* area = playArea();
    if (!area) return;
    engine::Sprite* bee = area->imageMove[row_][col_];
    const int level = bee->getTag() + 1;
    bee->setTag(level);
    area->imageOpacity[row_][col_]->setTexture(formatted("bee_%d_opacity.png", level));
    // Children drawn for the old level go first, or they would show together with the new
    // skeleton.
    bee->removeAllChildren();
    auto skeleton = engine::Skeleton::create(formatted("bee_%d.json", level),
                                             formatted("bee_%d.atlas", level), 1.0f);
    skeleton->setAnimation(0, "animation", true);
    skeleton->setBoneUpright(PlayArea::kBadgeBone);
    const engine::Size size = bee->getContentSize();
    skeleton->setPosition(size.width / 2.f, size.height / 2.f);
    bee->addChild(std::move(skeleton));

    // The highest level is only raised here, and the global and the stored value move together. An
    // upgrade offered for level 7 at a highest of 10 yields 8 and skips this.
    if (level > lastBee) {
        lastBee = level;
        store.setInt("lastBee", level);
        store.flush();
    }
}

void BeeInfoScreen::onTouchMoved(const engine::Touch&) {}

void BeeInfoScreen::onTouchEnded(const engine::Touch& touch) {
    const engine::Vec2 point = convertToNodeSpace(touch.location);
    engine::log("Vec2(%.0f,%.0f)", point.x, point.y);
}

// --- Ad listener ---------------------------------------------------------------------------

void BeeInfoScreen::reward(const std::string& name, const std::string& currency, double amount) {
    engine::log("%s name=%s currency=%s amount=%lf ", "reward", name.c_str(), currency.c_str(),
                amount);
    // Only notes the reward; the upgrade waits for a dismissal callback, so a video left without a
    // reward changes nothing.
    Isrewarded = true;
}

// Both dismissal callbacks come for one video; the first that finds the reward flag grants.
void BeeInfoScreen::grantIfRewarded() {
    if (!Isrewarded) return;
    // Cleared before the grant, so the second callback returns above; otherwise one video would
    // raise the bee twice.
    Isrewarded = false;
    services::ads().cache(kVideo);
    beeUpgradeDone();
}

// As on the board: the music the video muted comes back to what its switch says.
void BeeInfoScreen::adViewWillDismissScreen(const std::string& name) {
    engine::log("%s, name : %s", "adViewWillDismissScreen", name.c_str());
    engine::AudioEngine::instance().setMusicVolume(musicSwitchVolume());
    grantIfRewarded();
}

void BeeInfoScreen::adViewDidDismissScreen(const std::string&) {
    engine::AudioEngine::instance().setMusicVolume(musicSwitchVolume());
    grantIfRewarded();
}

void BeeInfoScreen::adViewWillPresentScreen(const std::string& name) {
    // Muted until a dismissal callback sets the volume again.
    engine::AudioEngine::instance().setMusicVolume(0.0f);
    engine::log("%s, name : %s", "adViewWillPresentScreen", name.c_str());
}

void BeeInfoScreen::adViewDidReceiveAd(const std::string& name) {
    engine::log("%s, name : %s", "adViewDidReceiveAd", name.c_str());
}

void BeeInfoScreen::adViewDidFailToReceiveAdWithError(const std::string& name,
                                                      const std::string& message) {
    engine::log("%s, name : %s, msg : %s", "adViewDidFailToReceiveAdWithError", name.c_str(),
                message.c_str());
}

void BeeInfoScreen::adViewWillLeaveApplication(const std::string& name) {
    engine::log("%s, name : %s", "adViewWillLeaveApplication", name.c_str());
}

void BeeInfoScreen::Touch_Enable() {
    engine::Director::instance().getTouchDispatcher().setEnabled(true);
}

void BeeInfoScreen::Touch_Disable() {
    engine::Director::instance().getTouchDispatcher().setEnabled(false);
}
