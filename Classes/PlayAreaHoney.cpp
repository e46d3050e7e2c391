// Honey: the per-frame update (counters, collection at the end point, belt, jar sale, layout
// save), the jar timer and the level-up.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

#include "Globals.h"
#include "NativeInterface.h"
#include "NumberFormat.h"
#include "PlayArea.h"
#include "UIHelpers.h"
#include "engine/core/Action.h"
#include "engine/core/Random.h"
#include "engine/media/Audio.h"
#include "engine/media/Label.h"
#include "engine/media/ParticleSystem.h"
#include "engine/media/ProgressBar.h"
#include "engine/media/Sprite.h"
#include "engine/storage/KeyValueStore.h"

namespace {

using Amount = unsigned long long;
constexpr Amount kLargestAmount = std::numeric_limits<Amount>::max();

constexpr engine::Vec2 kEndPoint{179.584f, 407.674f};
// The 50 x 50 square around the end point where a passing bee delivers its honey.
const engine::Rect kCollectionZone{kEndPoint.x - 25.f, kEndPoint.y - 25.f, 50.f, 50.f};

Amount saturatingMul(Amount a, Amount b) {
    if (a != 0 && b > kLargestAmount / a) return kLargestAmount;
    return a * b;
}

void playEffect(const char* file) {
    engine::AudioEngine::instance().playEffect(file, false, 1.f, 0.f, 1.f);
}

// The counting labels pulse while they roll towards the saved amount.
template <class Format>
void countTowards(engine::Label* label, Amount& shown, Amount saved, Format format) {
    if (shown == saved) return;
    if (label->getNumberOfRunningActions() == 0) {
        label->runAction(engine::sequence(engine::scaleTo(0.1f, 1.3f), engine::scaleTo(0.1f, 1.f)));
    }
    shown = countingStep(shown, saved);
    label->setString(format(shown));
}

}  // namespace

Amount PlayArea::levelRequirement(int level) {
    Amount requirement = 500;
    for (int i = 1; i < level; ++i) {
        if (requirement > kLargestAmount / 2) return kLargestAmount;
        requirement *= 2;
    }
    return requirement;
}

Amount PlayArea::levelUpReward(int level) {
    Amount reward = 300;
    for (int i = 1; i < level; ++i) {
        const Amount growth = reward / 10;
        if (reward > kLargestAmount - growth) return kLargestAmount;
        reward += growth;
    }
    return reward;
}

float PlayArea::levelPercent(Amount progress, Amount requirement) {
    if (requirement == 0 || progress >= requirement) return 100.f;
    // The product leaves the 64-bit range once the requirement has saturated.
    __extension__ using Wide = unsigned __int128;
    return static_cast<float>(static_cast<Amount>(static_cast<Wide>(progress) * 100 / requirement));
}

void PlayArea::update(float) {
    if (speedUpActive) {
        applySpeedUp();
    } else {
        speedUpApplied_ = false;
    }

    if (beeMoveCount == 0 && fillMachine->getOpacity() != 0 &&
        fillMachine->getNumberOfRunningActions() == 0) {
        fillMachine->stopAllActions();
        fillMachine->runAction(engine::fadeOut(0.1f));
        dropParticle->setVisible(false);
    }

    countTowards(jarLabel, shownJars, NativeInterface::GetJar(), convertJar);
    countTowards(coinLabel, shownCoins, NativeInterface::GetCoin(), convertPrice);

    collectHoney();
    wrapBelt();
    sellJars();
    saveGameData();
}

bool PlayArea::isUncollectedInTheZone(const engine::Sprite* bee) {
    return bee->getPositionZ() == 0.f && bee->getName() == "inmove" &&
           bee->getBoundingBox().intersectsRect(kCollectionZone);
}

void PlayArea::notePassAtEndPoint(engine::Sprite* bee) {
    // Looked at in the very instant of the pass: by the frame's end the move after it may
    // already have brought a collected lap's marker back to 0.
    if (isUncollectedInTheZone(bee)) passedEndPoint_.push_back(bee);
}

void PlayArea::collectHoney() {
    // The laps delivered in one frame are one change to the player: their jars, coins and level
    // progress reach the saved game in one write, before the frame goes on (a frame without a
    // lap holds nothing).
    std::optional<NativeInterface::SaveBatch> batch;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            engine::Sprite* bee = imageMove[r][c];
            const bool passed = std::find(passedEndPoint_.begin(), passedEndPoint_.end(), bee) !=
                                passedEndPoint_.end();
            if (!passed && !isUncollectedInTheZone(bee)) continue;
            if (bee->getName() != "inmove") continue;
            const int level = bee->getTag();
            if (level < 1 || level > 30) continue;

            // Marks the lap as delivered until the next move of the loop brings depth back.
            bee->setPositionZ(1.f);
            if (fillMachine->getOpacity() == 0 && fillMachine->getNumberOfRunningActions() == 0) {
                fillMachine->runAction(engine::fadeIn(1.f));
                dropParticle->setVisible(true);
            }
            playEffect("honey_pass.mp3");

            const Amount jars = jarArray[level - 1];
            const Amount coins = saturatingMul(coinArray[level - 1], speedBoost);
            if (!batch) batch.emplace();
            NativeInterface::AddJar(jars);
            NativeInterface::AddCoin(coins);
            NativeInterface::addJarTargetForLevel(jars);

            floatGainLabel(coins, {static_cast<float>(engine::randomInt(150, 170)), 433.f});

            auto drain = engine::ProgressBar::create("end_point_fill.png");
            drain->setMidpoint({0.5f, 0.f});
            drain->setBarChangeRate({0.f, 1.f});
            drain->setPosition(kEndPoint);
            drain->setPercentage(100.f);
            drain->setTag(0);
            engine::ProgressBar* drainBar = addChild(std::move(drain), 8);
            drainBar->runAction(
                engine::sequence(engine::progressTo(0.5f, 0.f), engine::removeSelf()));

            const Amount progress = NativeInterface::getJarTargetForLevel();
            const Amount requirement = levelRequirement(NativeInterface::getCurLevel());
            levelBar->runAction(engine::progressTo(0.1f, levelPercent(progress, requirement)));
            if (progress > requirement) showLevelUpReady();

            if (bee->getBoundingBox().intersectsRect(flightSlots[1]->getBoundingBox())) {
                bee->setPositionZ(0.f);
            }
        }
    }
    passedEndPoint_.clear();
}

void PlayArea::wrapBelt() {
    if (beltLayer->convertToWorldSpace(belt1->getPosition()).x > 1300.f) {
        belt1->setPositionX(belt2->getPositionX() - 1526.f);
    }
    if (beltLayer->convertToWorldSpace(belt2->getPosition()).x > 1300.f) {
        belt2->setPositionX(belt1->getPositionX() - 1526.f);
    }
}

void PlayArea::sellJars() {
    // A removal moves the next child into the freed index; it is looked at next frame.
    for (std::size_t i = 0; i < beltLayer->getChildrenCount(); ++i) {
        engine::Node* jar = beltLayer->getChildren()[i].get();
        if (jar->getTag() != 1) continue;
        if (beltLayer->convertToWorldSpace(jar->getPosition()).x <= 1100.f) continue;
        const Amount coins = saturatingMul(10, speedBoost);
        floatGainLabel(coins, {950.f, 96.f});
        NativeInterface::AddCoin(coins);
        jar->removeFromParent();
    }
}

void PlayArea::floatGainLabel(Amount coins, engine::Vec2 position) {
    engine::Label* label = createLabelWithTTF(this, "+ " + convertPrice(coins), "FRADM_0.TTF",
                                              position, 25.f, {255, 255, 255}, 0, 100);
    // White on the light belt and board needs a dark ground to read, and a fast bee keeps
    // several of these alive at once, each a little above and beside the last: on its own
    // dark honey plate the newest hides the ones it overlaps instead of smearing into them.
    label->setPlate({58, 30, 8, 225}, 6.f);
    label->runAction(
        engine::sequence(engine::moveBy(0.5f, {0.f, 50.f}),
                         engine::spawn(engine::moveBy(0.5f, {0.f, 50.f}), engine::fadeOut(0.5f)),
                         engine::removeSelf()));
}

void PlayArea::showLevelUpReady() {
    auto& store = engine::KeyValueStore::instance();
    if (!store.getBool("isHint")) {
        levelUpHintHand->setVisible(true);
        store.setBool("isHint", true);
        store.flush();
    }
    // Restarted rather than stacked: every delivery while ready would add another endless pulse.
    levelLabel->stopAllActions();
    ScaleInOutEffect(levelLabel);
    levelLabel->setString("Level UP");
    levelLabel->setTag(10);
}

void PlayArea::createNewJar() {
    if (NativeInterface::GetJar() == 0) return;
    startSwipeHint();
    playEffect("jar.mp3");
    NativeInterface::DeductJar(1);

    engine::Sprite* jar =
        createSprite(beltLayer, "jar.png", beltLayer->convertToNodeSpace({256.f, 70.01f}), 1, 0);
    jar->runAction(engine::easeSineOut(engine::moveBy(0.2f, {30.f, 0.f})));

    if (jarMaker->getNumberOfRunningActions() == 0) {
        jarMaker->runAction(
            engine::sequence(engine::scaleTo(0.2f, 1.3f, 1.f), engine::scaleTo(0.2f, 1.f, 1.f)));
    }
}

void PlayArea::levelUp() {
    levelLabel->stopAllActions();
    levelLabel->setScale(1.f);
    levelUpHintHand->setVisible(false);
    playEffect("btn_levelup.mp3");

    const int level = NativeInterface::getCurLevel();
    auto& store = engine::KeyValueStore::instance();
    // layerSpeed is the base speed, without a running swipe boost, so this stores what the
    // level-up means; the running actions keep their factors.
    layerSpeed += static_cast<float>(level) * 0.1f;
    store.setFloat("layerSpeed", layerSpeed);
    store.flush();

    ScaleInOutEffectOnce(levelUpButton);

    if (maxBeeCanMove <= 8) {
        ++maxBeeCanMove;
        store.setInt("maxBeeCanMove", maxBeeCanMove);
        store.flush();
        flightSlots[maxBeeCanMove]->setVisible(true);
    }

    const Amount reward = saturatingMul(levelUpReward(level), speedBoost);
    NativeInterface::AddCoin(reward);
    floatGainLabel(reward, {505.f, 653.f});

    levelLabel->setTag(0);
    NativeInterface::updateLevel();
    char caption[32];
    std::snprintf(caption, sizeof caption, "LEVEL %d", NativeInterface::getCurLevel());
    levelLabel->setString(caption);

    // A delivery just before the tap may still be filling the bar; the new level starts empty.
    levelBar->stopAllActions();
    levelBar->setPercentage(0.f);
    NativeInterface::resetJarTargetForLevel();
}
