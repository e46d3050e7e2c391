// In-play hints: the same-level highlights during a drag and the four hands, each shown at
// most once per installation (a flag in the key-value store remembers it).
#include "PlayArea.h"
#include "engine/core/Action.h"
#include "engine/media/Sprite.h"
#include "engine/storage/KeyValueStore.h"

void PlayArea::showSameBlock(int level) {
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            if (imageMove[r][c]->getTag() != level) continue;
            const auto& children = imageBlock[r][c]->getChildren();
            if (!children.empty()) children.front()->setVisible(true);
        }
    }
}

void PlayArea::hideSameBlocks() {
    for (auto& row : imageBlock) {
        for (engine::Sprite* block : row) {
            const auto& children = block->getChildren();
            if (!children.empty()) children.front()->setVisible(false);
        }
    }
}

void PlayArea::startMoveHint(engine::Vec2 from) {
    moveHintHand->stopAllActions();
    moveHintHand->setPosition(from);
    moveHintHand->runAction(engine::sequence(
        engine::delayTime(1.f), engine::show(),
        engine::repeatForever(engine::sequence(engine::moveTo(1.f, flightSlots[0]->getPosition()),
                                               engine::fadeOut(0.1f), engine::place(from),
                                               engine::fadeIn(0.1f)))));
}

void PlayArea::startSwipeHint() {
    auto& store = engine::KeyValueStore::instance();
    if (store.getBool("isHintSwipe")) return;
    // Not flushed here: the next flush of the store takes it along.
    store.setBool("isHintSwipe", true);
    swipeHintHand->runAction(engine::tagged(
        engine::sequence(engine::delayTime(1.f), engine::show(), engine::fadeIn(0.2f)),
        kSwipeHintShowTag));
}

void PlayArea::showEggHint(engine::Vec2 eggPosition) {
    auto& store = engine::KeyValueStore::instance();
    store.setBool("eaggBrekHint", true);
    store.flush();
    eggHintHand->runAction(engine::sequence(engine::delayTime(0.4f), engine::show(),
                                            engine::place({eggPosition.x, eggPosition.y - 60.f})));
}
