// The bee info popup, opened by a tap on a resting bee: the bee's picture and level, an
// upgrade by one level for a rewarded video (once per slot, only for a bee at least three
// levels below the highest reached), removal for the table price of its level, and close.
//
// While it is open the popup, not the game scene, listens to the ad service; both ways out
// give the listener back. It changes the game scene's slot nodes directly; the scene saves
// them with its layout.
#pragma once

#include <memory>
#include <string>

#include "engine/core/Node.h"
#include "engine/core/Touch.h"
#include "services/AdService.h"

namespace engine {
class Label;
class Sprite;
}  // namespace engine

class PlayArea;

class BeeInfoScreen : public engine::Layer, public services::AdListener {
public:
    /// A set-up popup, or null when the base layer fails to initialise.
    static std::unique_ptr<BeeInfoScreen> create();
    /// The popup in a scene of its own.
    static std::unique_ptr<engine::Scene> createScene();

    ~BeeInfoScreen() override;
    /// Never scheduled.
    void update(float dt) override;
    bool init() override;

    void adViewDidReceiveAd(const std::string& name) override;
    void adViewDidFailToReceiveAdWithError(const std::string& name,
                                           const std::string& message) override;
    void adViewWillPresentScreen(const std::string& name) override;
    void adViewDidDismissScreen(const std::string& name) override;
    void adViewWillDismissScreen(const std::string& name) override;
    void adViewWillLeaveApplication(const std::string& name) override;
    void reward(const std::string& name, const std::string& currency, double amount) override;

    virtual bool onTouchBegan(const engine::Touch& touch);
    virtual void onTouchMoved(const engine::Touch& touch);
    virtual void onTouchEnded(const engine::Touch& touch);

    /// Fills the popup for the tapped bee: its level, its slot's "isBeeUpgrade" flag, the
    /// slot's row and column.
    void setBeeImage(int level, bool isUpgraded, int row, int col);
    /// Grants the video upgrade: the bee in the slot goes up one level.
    void beeUpgradeDone();

    static void Touch_Enable();
    static void Touch_Disable();

    int level() const { return level_; }
    bool upgraded() const { return upgraded_; }
    int row() const { return row_; }
    int col() const { return col_; }

    engine::Sprite* beeImage() const { return beeImage_; }
    engine::Label* levelLabel() const { return levelLabel_; }
    engine::Sprite* upgradeButton() const { return upgradeButton_; }
    engine::Sprite* removeButton() const { return removeButton_; }
    engine::Sprite* closeButton() const { return closeButton_; }
    engine::Label* priceLabel() const { return priceLabel_; }

private:
    PlayArea* playArea() const;
    /// Gives the ad listener back to the game scene (both ways out).
    void giveBackListener();
    void grantIfRewarded();
    void removeBee();
    void close();

    engine::Sprite* overlay_ = nullptr;
    engine::Layer* panel_ = nullptr;
    engine::Sprite* beeImage_ = nullptr;
    engine::Label* levelLabel_ = nullptr;
    engine::Sprite* upgradeButton_ = nullptr;
    engine::Sprite* removeButton_ = nullptr;
    engine::Sprite* closeButton_ = nullptr;
    engine::Label* priceLabel_ = nullptr;

    int level_ = 0;
    bool upgraded_ = false;
    int row_ = 0;
    int col_ = 0;
    /// A way out has begun: the popup takes no further presses while it goes.
    bool leaving_ = false;
};
