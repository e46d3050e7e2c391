// The scene's one touch listener: buttons, picking a bee, tapping an egg, recalling a flying
// bee; the drop that merges, exchanges, starts a flight, or sends the bee back.
#include <cstdio>
#include <utility>

#include "BeeBuyScreen.h"
#include "BeeInfoScreen.h"
#include "Globals.h"
#include "NativeInterface.h"
#include "PlayArea.h"
#include "SettingScreen.h"
#include "UIHelpers.h"
#include "engine/core/Action.h"
#include "engine/core/Log.h"
#include "engine/media/Audio.h"
#include "engine/media/Skeleton.h"
#include "engine/media/Sprite.h"
#include "engine/storage/KeyValueStore.h"

namespace {

void playEffect(const char* file) {
    engine::AudioEngine::instance().playEffect(file, false, 1.f, 0.f, 1.f);
}

// Row and column are written with nothing between them: slot (1, 2) gives "isBeeUpgrade12". The
// flag belongs to the board index, not to a sprite.
std::string upgradeKey(int row, int col) {
    char key[48];
    std::snprintf(key, sizeof key, "isBeeUpgrade%d%d", row, col);
    return key;
}

std::string opacityPicture(int level) {
    char file[48];
    std::snprintf(file, sizeof file, "bee_%d_opacity.png", level);
    return file;
}

// The bounding box is in the parent's coordinates, so the point must be too; that is why the touch
// handlers convert the location to this layer's space first.
bool contains(const engine::Node* node, engine::Vec2 point) {
    return node->getBoundingBox().containsPoint(point);
}

}  // namespace

// The tag doubles as the draw order. The touch handlers look the tag up to see that a popup is
// open. A null popup adds nothing.
void PlayArea::openPopup(std::unique_ptr<engine::Node> popup) {
    if (popup) addChild(std::move(popup), kPopupTag, kPopupTag);
}

// With a popup open the touch is still claimed, but nothing on the board reacts to it.
bool PlayArea::onTouchBegan(const engine::Touch& touch) {
    touchPoint = convertToNodeSpace(touch.location);
    if (getChildByTag(kPopupTag) != nullptr) return true;

    // A touch higher up leaves the earlier swipe start as it was.
    if (touchPoint.y < 175.f) swipeStart = touchPoint;
    dispatchButtons();
    pickBee();
    tapEgg();
    recallBee();
    return true;
}

void PlayArea::dispatchButtons() {
    if (contains(menuButton, touchPoint)) {
        playEffect("btn.mp3");
        if (auto popup = SettingScreen::create()) {
            popup->setPositionX(-10.f);
            openPopup(std::move(popup));
        }
    }
    if (contains(beeBuyButton, touchPoint) && beeBuyButton->getNumberOfRunningActions() == 0) {
        playEffect("btn.mp3");
        ScaleInOutEffectOnce(beeBuyButton);
        openPopup(BeeBuyScreen::create());
    }
    if (contains(singleBeeBuyButton, touchPoint) &&
        singleBeeBuyButton->getNumberOfRunningActions() == 0) {
        buySingleBee();
    }
    // A button that is not fully opaque ignores the tap. The number tells pressBoost which button
    // was hit.
    if (contains(boosterButton, touchPoint) && boosterButton->getOpacity() == 255) {
        pressBoost(1);
    }
    if (contains(speedUpButton, touchPoint) && speedUpButton->getOpacity() == 255) {
        pressBoost(2);
    }
    // showLevelUpReady sets tag 10 and levelUp sets it back to 0, so one ready state gives one
    // level-up however often the button is tapped.
    if (contains(levelUpButton, touchPoint) && levelLabel->getTag() == 10) levelUp();
}

void PlayArea::pickBee() {
    // The scan does not stop at a match: of overlapping plates the last one wins.
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            engine::Sprite* bee = imageMove[r][c];
            // mergeBees sets both tags of the slot it empties to 0, so such a slot cannot be
            // picked.
            if (imageBlock[r][c]->getTag() != 1 || bee->getTag() < 1) continue;
            if (!contains(imageBlock[r][c], touchPoint)) continue;
            // A flying, hatching, merging or returning bee runs an action.
            if (bee->getNumberOfRunningActions() != 0) continue;
            pickedRow = r;
            pickedCol = c;
            // Dragging overwrites the sprite's position, so the way back for a merge or a failed
            // drop is kept here.
            pickedHome = bee->getPosition();
            showSameBlock(bee->getTag());
            bee->setLocalZOrder(100);
            // The full-size ghost holds the bee's place. It stays through a flight, and every
            // other end of the drag scales it back to 0.
            imageOpacity[r][c]->setScale(1.f);
        }
    }
}

// The tap goes on the bee's home plate, not on the bee in the air. pickBee passes a flying bee
// over because it runs an action, so the two do not compete for one.
void PlayArea::recallBee() {
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            engine::Sprite* bee = imageMove[r][c];
            engine::Sprite* ghost = imageOpacity[r][c];
            if (!contains(imageBlock[r][c], touchPoint) || !ghost->isVisible() ||
                bee->getName() != "inmove") {
                continue;
            }
            playEffect("tap_bee_back.mp3");
            // Never below 0, whatever a damaged save left in the counter.
            if (beeMoveCount > 0) --beeMoveCount;
            ghost->setScale(0.f);
            if (!ghost->getChildren().empty()) ghost->getChildren().front()->setVisible(false);
            // This has to come before the move home, which it would otherwise stop as well.
            bee->stopAllActions();
            bee->setRotation(0.f);
            // Without the "inmove" name collectHoney no longer takes honey from this bee, even for
            // a pass already noted, and a bee dropped on it can merge again.
            bee->setName("");
            bee->runAction(engine::easeSineIn(engine::moveTo(0.5f, ghost->getPosition())));
            if (engine::Skeleton* skeleton = beeSkeleton(bee)) {
                skeleton->setAnimation(0, "animation", true);
            }
        }
    }
}

void PlayArea::onTouchMoved(const engine::Touch& touch) {
    touchPoint = convertToNodeSpace(touch.location);
    if (getChildByTag(kPopupTag) != nullptr) return;
    if (pickedRow >= 0 && pickedCol >= 0) {
        imageMove[pickedRow][pickedCol]->setPosition(touchPoint);
    }
    checkSwipe();
}

void PlayArea::onTouchEnded(const engine::Touch& touch) {
    touchPoint = convertToNodeSpace(touch.location);
    if (getChildByTag(kPopupTag) != nullptr) return;
    dropBee();
}

// A cancelled touch counts as a normal drop, so a dragged bee is not left hanging where the finger
// was.
void PlayArea::onTouchCancelled(const engine::Touch& touch) {
    onTouchEnded(touch);
}

// Tries another slot first, then a flight marker, and otherwise sends the bee home. A touch that
// picked no bee skips all three but still rearms the egg timer.
void PlayArea::dropBee() {
    const bool dragging = pickedRow >= 0 && pickedCol >= 0;
    const int sr = pickedRow;
    const int sc = pickedCol;
    int tr = -1;
    int tc = -1;
    if (dragging) findDropSlot(sr, sc, tr, tc);

    if (tr >= 0) {
        const int level = imageMove[sr][sc]->getTag();
        engine::Sprite* target = imageMove[tr][tc];
        // Two resting level 4 bees merge into a level 5. Two of level 30 change places instead,
        // since collectHoney accepts no level above 30. A flying target or a different level,
        // including the 0 of an emptied slot, also means a swap.
        if (target->getTag() == level && target->getName() != "inmove" && level <= 29) {
            mergeBees(sr, sc, tr, tc);
        } else {
            swapBees(sr, sc, tr, tc);
        }
        pickedRow = -1;
        pickedCol = -1;
    }

    if (tr < 0 && dragging) {
        if (sendBeeFlying(sr, sc)) {
            pickedRow = -1;
            pickedCol = -1;
            hideSameBlocks();
            return;
        }
        returnBeeHome(sr, sc);
    }

    pickedRow = -1;
    pickedCol = -1;
    hideSameBlocks();
    rearmEggTimer();
    engine::log("Vec2(%.0f,%.0f)", touchPoint.x, touchPoint.y);
}

// The caller must pass tr and tc as -1: the outer loop runs only while tr is negative, which also
// ends it after the first hit. The test uses the other bees' sprites, not their plates, so a
// flying bee is hit where it flies.
void PlayArea::findDropSlot(int sr, int sc, int& tr, int& tc) const {
    const engine::Vec2 at = imageMove[sr][sc]->getPosition();
    for (int r = 0; r < kRows && tr < 0; ++r) {
        for (int c = 0; c < kCols; ++c) {
            if (r == sr && c == sc) continue;
            if (contains(imageMove[r][c], at)) {
                tr = r;
                tc = c;
                break;
            }
        }
    }
}

void PlayArea::mergeBees(int sr, int sc, int tr, int tc) {
    // One write of the store for the whole merge, made as the batch ends, before this returns:
    // the file never holds the half-merged board (the dragged bee gone, the target not yet up).
    NativeInterface::SaveBatch batch;
    auto& store = engine::KeyValueStore::instance();
    engine::Sprite* dragged = imageMove[sr][sc];
    engine::Sprite* target = imageMove[tr][tc];
    const int level = dragged->getTag();
    playEffect("upgrade.mp3");

    // The sprite is not destroyed: it is hidden, given the egg picture and sent back to its place,
    // so the slot can use it again. The level was read above because the tag is cleared here.
    imageBlock[sr][sc]->setTag(0);
    dragged->setTag(0);
    dragged->setLocalZOrder(10);
    dragged->runAction(engine::easeSineIn(engine::moveTo(0.5f, pickedHome)));
    dragged->setVisible(false);
    dragged->setTexture("egg.png");
    // A ghost shows only while its bee is picked or flies: the next egg or bee here
    // must not find this one's ghost at full size under it.
    imageOpacity[sr][sc]->setVisible(false);
    imageOpacity[sr][sc]->setScale(0.f);
    store.setBool(upgradeKey(sr, sc), false);
    store.flush();

    AddParticle(this, "mergeBeePartical.plist", target->getPosition(), false, false, 30);
    if (moveHintHand->isVisible()) startMoveHint(target->getPosition());

    const int merged = level + 1;
    // The delay changes nothing on screen; it keeps an action running so that pickBee refuses the
    // merged bee for half a second.
    target->runAction(engine::delayTime(0.5f));
    target->setTag(merged);
    store.setBool(upgradeKey(tr, tc), false);
    store.flush();

    if (lastBee < merged) {
        lastBee = merged;
        store.setInt("lastBee", lastBee);
        store.flush();
        // lastBee has just risen here, so this is the merge that first brings it to 3, from two
        // level 2 bees.
        if (lastBee == 3) scheduleEggTimer(60.f);
    }

    target->setTexture("bee_Dumy.png");
    imageOpacity[tr][tc]->setTexture(opacityPicture(merged));
    giveBeeSkeleton(target, merged, "animation");
}

// Places come from slotPosition because the dragged sprite is at the finger. The sprites move
// first under their old indices and the arrays are swapped last, so an index keeps meaning the
// same place on the board.
void PlayArea::swapBees(int sr, int sc, int tr, int tc) {
    engine::Sprite* dragged = imageMove[sr][sc];
    engine::Sprite* target = imageMove[tr][tc];
    const engine::Vec2 ps = slotPosition(sr, sc);
    const engine::Vec2 pt = slotPosition(tr, tc);
    dragged->setLocalZOrder(10);
    dragged->setPosition(pt);
    imageBlock[sr][sc]->setPosition(pt);
    imageOpacity[sr][sc]->setPosition(pt);
    imageOpacity[sr][sc]->setScale(0.f);  // the dragged bee rests again
    target->setLocalZOrder(10);
    target->setPosition(ps);
    imageBlock[tr][tc]->setPosition(ps);
    imageOpacity[tr][tc]->setPosition(ps);
    if (moveHintHand->isVisible()) startMoveHint(pt);
    std::swap(imageMove[sr][sc], imageMove[tr][tc]);
    std::swap(imageBlock[sr][sc], imageBlock[tr][tc]);
    std::swap(imageOpacity[sr][sc], imageOpacity[tr][tc]);
}

bool PlayArea::sendBeeFlying(int sr, int sc) {
    engine::Sprite* bee = imageMove[sr][sc];
    for (int k = 0; k < kFlightSlots; ++k) {
        engine::Sprite* marker = flightSlots[k];
        // With maxBeeCanMove at 3, a count of 3 still lets a bee go and becomes 4; at 4 the next
        // is refused. levelUp uses the same number as the zero-based index of the marker it
        // reveals.
        if (!marker->isVisible() || beeMoveCount > maxBeeCanMove) continue;
        if (!marker->getBoundingBox().intersectsRect(bee->getBoundingBox())) continue;

        // The move hint has done its job once a bee flies.
        moveHintHand->stopAllActions();
        moveHintHand->setVisible(false);
        ++beeMoveCount;
        engine::Sprite* ghost = imageOpacity[sr][sc];
        if (!ghost->getChildren().empty()) ghost->getChildren().front()->setVisible(true);
        if (engine::Skeleton* skeleton = beeSkeleton(bee)) {
            skeleton->setAnimation(0, "animation2", true);
        }
        // This name is the flying state that collectHoney, dropBee and recallBee test.
        bee->setName("inmove");
        bee->setPosition(marker->getPosition());
        startFlight(bee);
        return true;
    }
    return false;
}

void PlayArea::returnBeeHome(int sr, int sc) {
    auto& store = engine::KeyValueStore::instance();
    engine::Sprite* bee = imageMove[sr][sc];
    bee->setLocalZOrder(10);
    bee->runAction(engine::easeSineIn(engine::moveTo(0.5f, pickedHome)));
    imageOpacity[sr][sc]->setScale(0.f);
    // A release this close to home counts as a tap and opens the bee's info: 12 across and 9 up is
    // 15, so it opens, while exactly 20 does not.
    if (pickedHome.distance(touchPoint) < 20.f) {
        auto info = BeeInfoScreen::create();
        // The raw pointer is taken before ownership passes to the layer, which keeps the popup
        // alive for the call below. If creation failed, both steps do nothing.
        BeeInfoScreen* popup = info.get();
        openPopup(std::move(info));
        if (popup != nullptr) {
            popup->setBeeImage(bee->getTag(), store.getBool(upgradeKey(sr, sc)), sr, sc);
        }
    }
}
