/*
 * Builds the bee shop popup once and then drives it by polling. init creates the nodes and one row
 * per level; from then on update re-reads the balance and the highest level every frame and sets
 * each button's picture, opacity and enabled state from them. A click on a button goes to the
 * parent PlayArea, which makes the purchase, and this layer then shows any refusal and refreshes
 * its rows. The coin label shows its own running count, which may trail the real balance, so
 * affordability is decided on the real balance.
 */
#include "BeeBuyScreen.h"

#include <cstdio>
#include <string>
#include <utility>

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
#include "engine/media/Sprite.h"
#include "engine/storage/KeyValueStore.h"
#include "engine/ui/Button.h"
#include "engine/ui/ScrollView.h"

namespace {

constexpr const char* kFont = "FRADM_0.TTF";
constexpr const char* kBuyPicture = "btn_buy.png";
constexpr const char* kLockPicture = "btn_lock.png";
// Button opacities out of 255; the picture stays the same for both, so dimming alone marks a level
// the balance does not cover.
constexpr uint8_t kAffordable = 255;
constexpr uint8_t kTooDear = 150;
// The first row's height in the list and the distance between rows.
constexpr float kFirstRowY = 3168.f;
// Row 30 lands at 3168 - 29 * 106.194 = 88.374, still inside the content height of 108 * 30 =
// 3240, so a change to the step or the level count has to keep the last row above 0.
constexpr float kRowStep = 106.194f;
// Levels unlock six below the highest level reached, from a highest of 7 on.
constexpr int kUnlockLag = 6;

// The longest name in use, bee_img30.png, takes 14 bytes with its terminator, well within the
// buffer.
std::string levelPicture(int level) {
    char name[32];
    std::snprintf(name, sizeof name, "bee_img%d.png", level);
    return name;
}

}  // namespace

std::unique_ptr<BeeBuyScreen> BeeBuyScreen::create() {
    return createInitialised<BeeBuyScreen>();
}

std::unique_ptr<engine::Scene> BeeBuyScreen::createScene() {
    return sceneWith<BeeBuyScreen>();
}

BeeBuyScreen::~BeeBuyScreen() = default;

bool BeeBuyScreen::isUnlocked(int level, int storedLastBee) {
    // Level 1 is offered whatever is stored. With 10 stored, levels 1 to 4 are open; with 7 only
    // level 1 is, and level 2 follows at 8.
    return level == 1 || (storedLastBee >= kUnlockLag + 1 && level <= storedLastBee - kUnlockLag);
}

bool BeeBuyScreen::init() {
    if (!engine::Layer::init()) return false;

    NativeInterface::GASetScreen("BeeBuyScreen");
    bindTouchHandlers(this);
    Touch_Enable();

    overlay_ = createSprite(this, "overlay.png", {512.f, 384.f}, 0, 0);
    panel_ = addChild(engine::Layer::create());
    background_ = createSprite(panel_, "bg_bee_buy.png", {526.066f, 366.750f}, 0, 0);
    background_->setScale(1.2f);

    // Starting from the real balance keeps the label from counting or pulsing when the shop opens.
    shownCoins_ = NativeInterface::GetCoin();
    coinLabel_ = createLabelWithTTF(panel_, convertPrice(shownCoins_), kFont, {512.f, 692.f}, 50.f,
                                    {255, 255, 0}, 0, 0);
    // The header leaves 300 units between its coin (right edge x 357) and the close button;
    // the label counts with a 1.3 pulse, so it fits 300 / 1.3 at rest to clear the coin even
    // at the pulse's peak.
    coinLabel_->setFitBox({230.f, 0.f});
    closeButton_ = createSprite(panel_, "btn_close.png", {742.000f, 722.000f}, 0, 0);
    closeButton_->setClosesOnEscape(true);

    auto view = engine::ScrollView::create({410.f, kRowHeight * 4.4f});
    view->setAnchorPoint({0.5f, 0.5f});
    view->setPosition(560.000f, 361.195f);
    view->setDirection(engine::ScrollDirection::Vertical);
    view->setFocusNavigationEnabled(false);
    view->setInnerContainerSize({200.f, kRowHeight * kLevels});
    scrollView_ = panel_->addChild(std::move(view), 1);
    // Rows are laid out downwards from level 1, so the top of the list is the cheapest place to
    // start: level 1 in view.
    scrollView_->scrollToTop(0.5f, true);

    float y = kFirstRowY;
    for (int level = 1; level <= kLevels; ++level) {
        Row& row = rows_[index(level)];
        auto bee = engine::Sprite::create(levelPicture(level));
        bee->setPosition(50.f, y);
        bee->setRotation(-90.f);
        // The scroll view takes the node over and the row keeps a plain pointer to it, valid only
        // while the list holds the node.
        row.bee = scrollView_->addItem(std::move(bee), 10, level);

        auto button = engine::Button::create(kBuyPicture, kBuyPicture, kBuyPicture);
        button->setClickHandler([this](engine::Button* sender) { onOptionButtonCallback(sender); });
        button->setPosition(210.f, y);
        // Buttons take no clicks until the first update has worked out which levels are unlocked
        // and affordable.
        button->setEnabled(false);
        // The level passed here is the tag that onOptionButtonCallback reads back to know which
        // bee was chosen.
        row.button = scrollView_->addItem(std::move(button), 5, level);

        const engine::Size size = row.button->getContentSize();
        row.price =
            createLabelWithTTF(row.button, convertPrice(NativeInterface::getBeePrice(level)), kFont,
                               {size.width / 2.f, size.height / 2.f}, 30.f, {0, 0, 0}, 0, 0);
        row.price->setFitBox({size.width - 28.f, 0.f});  // the button's cream pill
        y -= kRowStep;
    }

    // Comes after the loop because update dereferences the button and price of all rows.
    scheduleUpdate();

    overlay_->setOpacity(0);
    overlay_->runAction(engine::fadeIn(0.3f));
    // The panel grows from nothing to 1.1 in 0.5 s, then settles at 1.0 in 0.1 s.
    panel_->setScale(0.f);
    panel_->runAction(engine::sequence(engine::easeBackOut(engine::scaleTo(0.5f, 1.1f)),
                                       engine::easeBackOut(engine::scaleTo(0.1f, 1.0f))));
    return true;
}

void BeeBuyScreen::update(float) {
    const unsigned long long coins = NativeInterface::GetCoin();
    if (shownCoins_ != coins) {
        // A new pulse waits for the last to finish, so a long count gives a string of pulses
        // instead of overlapping scale actions.
        if (coinLabel_->getNumberOfRunningActions() == 0) {
            coinLabel_->runAction(
                engine::sequence(engine::scaleTo(0.1f, 1.3f), engine::scaleTo(0.1f, 1.0f)));
        }
        shownCoins_ = countingStep(shownCoins_, coins);
        coinLabel_->setString(convertPrice(shownCoins_));
    }

    // Nothing in the shop can change the highest level reached, so one read serves all rows.
    const int storedLastBee = engine::KeyValueStore::instance().getInt("lastBee", 0);
    for (int level = 1; level <= kLevels; ++level) {
        const Row& row = rows_[index(level)];
        if (isUnlocked(level, storedLastBee)) {
            row.button->setImages(kBuyPicture, kBuyPicture, kBuyPicture);
            row.price->setVisible(true);
            // Uses the balance itself, not shownCoins_, so a button reacts at once while the label
            // is still counting.
            const bool affordable = coins >= NativeInterface::getBeePrice(level);
            row.button->setOpacity(affordable ? kAffordable : kTooDear);
            row.button->setEnabled(affordable);
        } else {
            row.button->setImages(kLockPicture, kLockPicture, kLockPicture);
            row.button->setOpacity(255);
            row.button->setEnabled(false);
            // The price label is a child of the button and would otherwise be drawn over the lock.
            row.price->setVisible(false);
        }
    }
}

// Null when the layer has no parent or its parent is not a PlayArea; the shop then still opens but
// a click buys nothing.
PlayArea* BeeBuyScreen::playArea() const {
    return dynamic_cast<PlayArea*>(getParent());
}

void BeeBuyScreen::onOptionButtonCallback(engine::Node* sender) {
    auto* button = dynamic_cast<engine::Button*>(sender);
    if (!button) return;
    lastPressed_ = button;
    const int level = button->getTag();
    engine::log("ButtonTag:%d", level);

    engine::AudioEngine::instance().playEffect("btn.mp3");
    ScaleInOutEffectOnce(button);

    PlayArea* area = playArea();
    if (!area) return;
    const int result = area->purchaseNewbee(level);
    if (result != PlayArea::kBought) showNotice(result);

    // The lock pictures come back with the next frame's update.
    refreshAffordable();
    // Price texts are written only in init and here, so a price that the purchase changed has to
    // be put on its label now.
    rows_[index(level)].price->setString(convertPrice(NativeInterface::getBeePrice(level)));
}

// Needs a PlayArea parent; the caller has already checked for one. Results other than
// kNotEnoughCoins show the no-space picture.
void BeeBuyScreen::showNotice(int result) {
    engine::Sprite* notice = playArea()->noSpaceSign;
    if (!notice) return;
    // A second refusal takes over from one still on screen instead of fighting it.
    notice->stopAllActions();
    notice->setPosition(512.f, 384.f);
    notice->setTexture(result == PlayArea::kNotEnoughCoins ? "BTN_NOT-INNOUGH-COINS.png"
                                                           : "BTN_NO-MORE-SPACE.png");
    notice->setScale(0.f);
    // The previous notice ended faded out, so without this reset the next one would grow in
    // unseen.
    notice->setOpacity(255);
    notice->runAction(engine::sequence(engine::easeSineOut(engine::scaleTo(0.3f, 1.0f)),
                                       engine::delayTime(0.4f), engine::fadeOut(0.1f)));
}

void BeeBuyScreen::refreshAffordable() {
    // Read again because the purchase may have changed the balance since the last update.
    const unsigned long long coins = NativeInterface::GetCoin();
    for (int level = 1; level <= kLevels; ++level) {
        engine::Button* button = rows_[index(level)].button;
        const bool affordable = coins >= NativeInterface::getBeePrice(level);
        button->setOpacity(affordable ? kAffordable : kTooDear);
        button->setEnabled(affordable);
    }
}

bool BeeBuyScreen::onTouchBegan(const engine::Touch& touch) {
    const engine::Vec2 point = convertToNodeSpace(touch.location);
    if (closeButton_->getBoundingBox().containsPoint(point) &&
        closeButton_->getNumberOfRunningActions() == 0) {
        engine::AudioEngine::instance().playEffect("btn.mp3");
        ScaleInOutEffectOnce(closeButton_);
        panel_->runAction(engine::sequence(engine::easeBackIn(engine::scaleTo(0.1f, 1.1f)),
                                           engine::easeBackIn(engine::scaleTo(0.5f, 0.0f))));
        overlay_->runAction(engine::fadeOut(0.3f));
        // The delay matches the panel's 0.1 s swell plus 0.5 s shrink, so the layer goes once the
        // panel has closed; a longer closing animation needs a longer delay.
        runAction(engine::sequence(engine::delayTime(0.6f), engine::removeSelf()));
    }
    return true;
}

void BeeBuyScreen::onTouchMoved(const engine::Touch&) {}

void BeeBuyScreen::onTouchEnded(const engine::Touch& touch) {
    const engine::Vec2 point = convertToNodeSpace(touch.location);
    engine::log("%f,%f", point.x, point.y);
}

void BeeBuyScreen::Touch_Enable() {
    // The dispatcher belongs to the one Director, so this switches touches for the whole game and
    // not just for the shop.
    engine::Director::instance().getTouchDispatcher().setEnabled(true);
}

void BeeBuyScreen::Touch_Disable() {
    engine::Director::instance().getTouchDispatcher().setEnabled(false);
}
