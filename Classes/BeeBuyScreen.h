// The bee shop: all thirty bee levels in a scrolling list, each with its picture and a buy
// button carrying the level's current price, under the coin balance. Levels not yet reached
// show a lock; levels the balance does not cover are dimmed and take no clicks. A buy is the
// game scene's (PlayArea::purchaseNewbee); the shop reports a refusal on the scene's notice
// and refreshes its buttons.
#pragma once

#include <array>
#include <memory>

#include "engine/core/Node.h"
#include "engine/core/Touch.h"

namespace engine {
class Button;
class Label;
class ScrollView;
class Sprite;
}  // namespace engine

class PlayArea;

class BeeBuyScreen : public engine::Layer {
public:
    static constexpr int kLevels = 30;
    /// Height of one row of the list.
    static constexpr float kRowHeight = 108.f;

    /// A set-up popup, or null when the base layer fails to initialise.
    static std::unique_ptr<BeeBuyScreen> create();
    /// The popup in a scene of its own.
    static std::unique_ptr<engine::Scene> createScene();

    ~BeeBuyScreen() override;
    void update(float dt) override;
    bool init() override;

    virtual bool onTouchBegan(const engine::Touch& touch);
    virtual void onTouchMoved(const engine::Touch& touch);
    virtual void onTouchEnded(const engine::Touch& touch);

    /// The click handler of every buy button; the sender's tag is its bee level.
    void onOptionButtonCallback(engine::Node* sender);

    /// Level `level` (1 to 30) is offered, given the stored "lastBee".
    static bool isUnlocked(int level, int storedLastBee);

    static void Touch_Enable();
    static void Touch_Disable();

    engine::Label* coinLabel() const { return coinLabel_; }
    unsigned long long shownCoins() const { return shownCoins_; }
    engine::ScrollView* scrollView() const { return scrollView_; }
    engine::Sprite* closeButton() const { return closeButton_; }
    engine::Button* buyButton(int level) const { return rows_[index(level)].button; }
    engine::Label* priceLabel(int level) const { return rows_[index(level)].price; }
    engine::Sprite* beeImage(int level) const { return rows_[index(level)].bee; }

private:
    static std::size_t index(int level) { return static_cast<std::size_t>(level - 1); }
    PlayArea* playArea() const;
    void showNotice(int result);
    /// Enables exactly the buttons the balance covers (dims the others).
    void refreshAffordable();

    struct Row {
        engine::Sprite* bee = nullptr;
        engine::Button* button = nullptr;
        engine::Label* price = nullptr;
    };

    engine::Sprite* overlay_ = nullptr;
    engine::Layer* panel_ = nullptr;
    engine::Sprite* background_ = nullptr;
    engine::Sprite* closeButton_ = nullptr;
    engine::Label* coinLabel_ = nullptr;
    unsigned long long shownCoins_ = 0;
    engine::ScrollView* scrollView_ = nullptr;
    std::array<Row, kLevels> rows_{};
    engine::Button* lastPressed_ = nullptr;
};
