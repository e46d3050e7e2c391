/*
 * Plays the popup that opens on one bee of the board, where the player upgrades the bee by
 * watching a video or removes it for coins. The fixture stores a resting bee in slot (0, 0) before
 * the play area runs, then opens the popup and points it at that slot. The popup is the ad
 * listener while it is open, so a finished video upgrades its bee, and it hands that role back to
 * the play area as soon as it starts to close. The tests steer the video through ads_ and compare
 * popup, board, store and balance.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "BeeInfoScreen.h"
#include "NoAdsPopUp.h"
#include "ScreenTest.h"
#include "engine/media/Label.h"
#include "engine/media/Skeleton.h"
#include "engine/media/Sprite.h"

namespace {

using screentest::ScreenTest;

class BeeInfo : public ScreenTest {
protected:
    /// The game scene with a resting bee of `level` in slot (0, 0), and the popup open on it.
    void openOn(int level, int storedLastBee, bool flagged = false) {
        auto& store = engine::KeyValueStore::instance();
        store.setInt("imageBlock_0_0_tag", 1);
        store.setInt("imageMove_0_0_tag", level);
        store.setInt("lastBee", storedLastBee);
        store.setBool("isBeeUpgrade00", flagged);
        store.flush();
        lastBee = storedLastBee;
        area_ = runPlayArea();
        info_ = open(area_, BeeInfoScreen::create());
        info_->setBeeImage(level, flagged, 0, 0);
        runtime().advance(0.7);  // the opening animation
    }
    bool isOpen() const { return area_->getChildByTag(PlayArea::kPopupTag) != nullptr; }
    bool flag() const { return engine::KeyValueStore::instance().getBool("isBeeUpgrade00"); }

    PlayArea* area_ = nullptr;
    BeeInfoScreen* info_ = nullptr;
};

// An upgrade is offered when the bee is at least three levels below the highest reached and its
// slot is not flagged yet: 10 - 7 = 3 is enough, 10 - 8 = 2 is not, and level 1 under 30 is
// refused only for its flag.
struct Offer {
    int storedLastBee;
    int level;
    bool flagged;
    bool offered;
};

class UpgradeOffer : public BeeInfo, public ::testing::WithParamInterface<Offer> {};

TEST_P(UpgradeOffer, OnlyThreeLevelsBelowTheHighestAndOncePerSlot) {
    const Offer c = GetParam();
    openOn(c.level, c.storedLastBee, c.flagged);
    // The dimmed button is tapped too: opacity alone would not prove that no video starts.
    EXPECT_EQ(info_->upgradeButton()->getOpacity(), c.offered ? 255 : 150);
    tapNode(info_->upgradeButton());
    EXPECT_EQ(ads_->shown.size(), c.offered ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpgradeOffer,
                         ::testing::Values(Offer{10, 7, false, true}, Offer{10, 8, false, false},
                                           Offer{30, 1, true, false}, Offer{30, 27, false, true},
                                           Offer{3, 1, false, false}, Offer{4, 1, false, true}));

TEST_F(BeeInfo, AnUpgradeFromFiveShowsSixAndRemovingThenPaysTheLevelFivePrice) {
    openOn(5, 10);
    EXPECT_EQ(info_->priceLabel()->getString(), "$8,000");
    tapNode(info_->upgradeButton());
    ASSERT_EQ(ads_->shown, (std::vector<std::string>{"rewarded"}));
    // The reward arrives only here, when the video has run to its end; the tap before it just
    // shows the video.
    ads_->watchToEnd();

    EXPECT_EQ(info_->levelLabel()->getString(), "LEVEL 6");
    EXPECT_EQ(info_->beeImage()->getTextureFile(), "bee_img6.png");
    // Level 6 is still four below 10, so it is the slot's flag that dims the button now.
    EXPECT_EQ(info_->upgradeButton()->getOpacity(), 150);
    EXPECT_TRUE(flag());
    EXPECT_EQ(ads_->cached, (std::vector<std::string>{"rewarded"}));  // granted once
    engine::Sprite* bee = area_->imageMove[0][0];
    EXPECT_EQ(bee->getTag(), 6);
    EXPECT_EQ(area_->imageOpacity[0][0]->getTextureFile(), "bee_6_opacity.png");
    // Exactly one child: the level 6 skeleton has to replace the old one, not join it.
    ASSERT_EQ(bee->getChildrenCount(), 1u);
    auto* skeleton = dynamic_cast<engine::Skeleton*>(bee->getChildren().front().get());
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->getCurrentAnimation(), "animation");
    // The new level's number reads upright when the bee flies, as every board bee's does.
    EXPECT_TRUE(skeleton->isBoneUpright(PlayArea::kBadgeBone));
    // The price stays that of level 5 after the upgrade, and removing pays this same amount.
    EXPECT_EQ(info_->priceLabel()->getString(), "$8,000");

    runtime().advance(0.5);  // the upgrade button's pulse is long over
    const unsigned long long before = NativeInterface::GetCoin();
    tapNode(info_->removeButton());
    EXPECT_EQ(NativeInterface::GetCoin(), before + 8000);
}

TEST_F(BeeInfo, RemovingALevelOneBeePaysFiveHundredAndFreesTheSlot) {
    // Opened with the upgrade flag set, so that the check of flag() below proves that removing
    // clears it for the slot's next bee.
    openOn(1, 5, true);
    tapNode(info_->removeButton());
    EXPECT_EQ(NativeInterface::GetCoin(), 500u);
    EXPECT_EQ(area_->imageBlock[0][0]->getTag(), 0);
    engine::Sprite* bee = area_->imageMove[0][0];
    EXPECT_EQ(bee->getTag(), 0);
    EXPECT_FALSE(bee->isVisible());
    EXPECT_EQ(bee->getTextureFile(), "egg.png");
    EXPECT_FALSE(area_->imageOpacity[0][0]->isVisible());
    EXPECT_FALSE(flag());
    // The listener changes at once, while the popup itself stays for another 0.3 seconds.
    EXPECT_EQ(services::ads().getListener(), area_);

    EXPECT_TRUE(isOpen());
    runtime().advance(0.3 + engine::HeadlessRuntime::kFrameSeconds);
    EXPECT_FALSE(isOpen());
    // The scene saves the freed slot with its layout.
    EXPECT_EQ(engine::KeyValueStore::instance().getInt("imageBlock_0_0_tag", -1), 0);
}

TEST_F(BeeInfo, AVideoClosedEarlyChangesNothing) {
    openOn(5, 10);
    tapNode(info_->upgradeButton());
    // Closing early must leave no trace: no new level, no flag, no reward left pending in
    // Isrewarded, and a button that can be pressed again.
    ads_->closeEarly();
    EXPECT_EQ(info_->levelLabel()->getString(), "LEVEL 5");
    EXPECT_EQ(area_->imageMove[0][0]->getTag(), 5);
    EXPECT_FALSE(flag());
    EXPECT_FALSE(Isrewarded);
    EXPECT_TRUE(ads_->cached.empty());
    runtime().advance(0.5);
    EXPECT_EQ(info_->upgradeButton()->getOpacity(), 255);
    tapNode(info_->upgradeButton());
    EXPECT_EQ(ads_->shown.size(), 2u) << "the upgrade is still offered";
}

TEST_F(BeeInfo, WithoutAVideoTheNoticeTakesTheTouchesUntilItIsGone) {
    ads_->available = false;
    openOn(5, 10);
    tapNode(info_->upgradeButton());
    // The notice is a child of the info popup under the same tag the popup has in the play area,
    // so it is looked up on info_ and not on area_.
    auto* notice = dynamic_cast<NoAdsPopUp*>(info_->getChildByTag(PlayArea::kPopupTag));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(ads_->shown.empty());

    runtime().advance(0.5);
    // This tap aims at the remove button beneath the notice; if it got through, the bee would be
    // sold for 8000 coins.
    tapNode(info_->removeButton());
    EXPECT_EQ(NativeInterface::GetCoin(), 0u);
    EXPECT_EQ(area_->imageMove[0][0]->getTag(), 5);

    tapNode(notice->okButton());
    EXPECT_EQ(info_->getChildByTag(PlayArea::kPopupTag), nullptr);
    tapNode(info_->removeButton());
    EXPECT_EQ(NativeInterface::GetCoin(), 8000u);
}

TEST_F(BeeInfo, ThePlayAreaIsTheAdListenerAgainAfterClosing) {
    openOn(5, 10);
    EXPECT_EQ(services::ads().getListener(), info_);
    tapNode(info_->closeButton());
    // Checked before any closing time has passed: the handover belongs to the press, not to the
    // popup's removal about 0.6 seconds later.
    EXPECT_EQ(services::ads().getListener(), area_);
    runtime().advance(0.55);
    EXPECT_TRUE(isOpen());
    runtime().advance(0.1);
    EXPECT_FALSE(isOpen());
    // A video watched now pays the game scene, not the closed popup.
    ads_->watchToEnd();
    EXPECT_EQ(area_->imageMove[0][0]->getTag(), 5);
}

TEST_F(BeeInfo, APopupOnItsWayOutTakesNoFurtherPresses) {
    openOn(5, 10);
    tapNode(info_->removeButton());
    // The popup is still in the scene at this point, so it has to ignore the press itself.
    tapNode(info_->upgradeButton());
    EXPECT_TRUE(ads_->shown.empty()) << "no video for a bee that is sold";
    EXPECT_EQ(NativeInterface::GetCoin(), 8000u);
}

}  // namespace
