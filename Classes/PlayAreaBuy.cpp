// Buying bees: the quick-buy button (a level-1 bee) and purchaseNewbee for the bee shop.
#include <cstdio>

#include "NativeInterface.h"
#include "NumberFormat.h"
#include "PlayArea.h"
#include "UIHelpers.h"
#include "engine/core/Action.h"
#include "engine/core/Random.h"
#include "engine/media/Audio.h"
#include "engine/media/Label.h"
#include "engine/media/Sprite.h"
#include "engine/storage/KeyValueStore.h"

void PlayArea::placeBoughtBee(int row, int col, int level) {
    imageBlock[row][col]->setTag(1);

    engine::Sprite* bee = imageMove[row][col];
    bee->stopAllActions();
    bee->setTag(level);
    // A free slot only carries the flying name when its saved plate tag was damaged; the
    // bought bee rests, and every count would otherwise take it for a flying one.
    if (bee->getName() == "inmove") bee->setName("");
    bee->setVisible(true);
    bee->setTexture("bee_Dumy.png");

    char text[48];
    std::snprintf(text, sizeof text, "bee_%d_opacity.png", level);
    imageOpacity[row][col]->setTexture(text);
    imageOpacity[row][col]->setVisible(true);

    auto& store = engine::KeyValueStore::instance();
    std::snprintf(text, sizeof text, "isBeeUpgrade%d%d", row, col);
    store.setBool(text, false);  // flushed with the bee below

    giveBeeSkeleton(bee, level, "animation");

    // The bee is on file before its coins are taken: a process killed between the two writes
    // leaves a bee that cost nothing, never coins paid for no bee. The board's own save would
    // write it at the next frame, after the coins.
    saveGameData();
    {
        // The price, the coins and the price growth of one purchase reach the disk together.
        NativeInterface::SaveBatch batch;
        NativeInterface::DeductCoin(NativeInterface::getBeePrice(level));
        NativeInterface::updateBeePrice(level);
    }
    singleBeePriceLabel->setString(convertPrice(NativeInterface::getBeePrice(1)));
}

void PlayArea::showNotice(const std::string& picture) {
    // A second notice takes over from one still on screen instead of fighting it.
    noSpaceSign->stopAllActions();
    noSpaceSign->setPosition({665.208f, 405.737f});
    noSpaceSign->setTexture(picture);
    noSpaceSign->setScale(0.f);
    noSpaceSign->setOpacity(255);
    noSpaceSign->runAction(engine::sequence(engine::easeSineOut(engine::scaleTo(0.3f, 1.f)),
                                            engine::delayTime(0.4f), engine::fadeOut(0.1f)));
}

void PlayArea::buySingleBee() {
    engine::AudioEngine::instance().playEffect("btn.mp3", false, 1.f, 0.f, 1.f);
    ScaleInOutEffectOnce(singleBeeBuyButton);

    std::array<int, kRows * kCols> free{};
    const int freeCount = listFreeSlots(free);
    if (freeCount == 0) {
        showNotice("BTN_NO-MORE-SPACE.png");
        return;
    }
    if (NativeInterface::GetCoin() < NativeInterface::getBeePrice(1)) {
        showNotice("BTN_NOT-INNOUGH-COINS.png");
        return;
    }
    const int slot = free[engine::randomInt(0, freeCount - 1)];
    const int r = slot / kCols;
    const int c = slot % kCols;
    const engine::Vec2 home = imageBlock[r][c]->getPosition();
    placeBoughtBee(r, c, 1);

    // A ghost left at full size by a merge stays visible while the new bee flies in.
    imageOpacity[r][c]->runAction(
        engine::sequence(engine::delayTime(0.4f),
                         engine::callFunc([ghost = imageOpacity[r][c]] { ghost->setScale(0.f); })));
    engine::Sprite* bee = imageMove[r][c];
    bee->setPosition(singleBeeBuyButton->getPosition());
    bee->runAction(engine::easeSineOut(engine::moveTo(0.5f, home)));
}

int PlayArea::purchaseNewbee(int level) {
    std::array<int, kRows * kCols> free{};
    const int freeCount = listFreeSlots(free);
    if (freeCount == 0) return kNoFreeSlot;
    if (NativeInterface::GetCoin() < NativeInterface::getBeePrice(level)) return kNotEnoughCoins;

    const int slot = free[engine::randomInt(0, freeCount - 1)];
    const int r = slot / kCols;
    const int c = slot % kCols;
    placeBoughtBee(r, c, level);
    imageOpacity[r][c]->setScale(0.f);
    return kBought;
}
