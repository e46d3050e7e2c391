// Eggs: the egg timer that lays them into free slots and the tap that hatches them.
#include <charconv>
#include <cstdio>
#include <limits>
#include <string>

#include "FShake.h"
#include "Globals.h"
#include "HintOverlay.h"
#include "PlayArea.h"
#include "UIHelpers.h"
#include "engine/core/Action.h"
#include "engine/core/Random.h"
#include "engine/media/Audio.h"
#include "engine/media/Sprite.h"
#include "engine/storage/KeyValueStore.h"

namespace {

// An egg is a slot whose block tag is 1 while its bee sprite's tag is 0, and the level it will
// hatch into waits as text in that sprite's name. The repeating timer picks a random free slot and
// writes this state; a tap reads the name back, turns it into the tag and dresses the same sprite
// as a bee. The timer stops itself once no slot is free, so rearmEggTimer has to start it again
// after one opens up.
constexpr const char* kEggTimer = "createEag";

}  // namespace

// Finds the band holding the stored value and draws a level from its range: 18 lies in 16 to 20
// and gives a level from 5 to 10. Values outside 11 to 30 match no band and give 1.
int PlayArea::drawHatchLevel(int storedLastBee) {
    struct Band {
        int lastBeeFrom, lastBeeTo, levelFrom, levelTo;
    };
    static constexpr Band kBands[] = {
        {11, 15, 1, 5}, {16, 20, 5, 10}, {21, 25, 11, 13}, {26, 30, 14, 17}};
    for (const Band& band : kBands) {
        if (storedLastBee >= band.lastBeeFrom && storedLastBee <= band.lastBeeTo) {
            return engine::randomInt(band.levelFrom, band.levelTo);
        }
    }
    return 1;
}

int PlayArea::hatchLevelFromName(const std::string& name) {
    int level = 0;
    const char* first = name.data();
    const char* last = first + name.size();
    auto [end, error] = std::from_chars(first, last, level);
    // The whole name must be a number from 1 to 30, since the level goes into picture names. "12"
    // gives 12, while an empty name, "12a", "31" or a number too large for int gives 1.
    if (error != std::errc() || end != last || level < 1 || level > 30) return 1;
    return level;
}

void PlayArea::scheduleEggTimer(float period) {
    schedule(
        kEggTimer, [this](float) { createEag(); }, period);
}

void PlayArea::rearmEggTimer() {
    // The check for a running timer keeps repeated calls from restarting a wait already under way.
    if (anySlotFree() && !isScheduled(kEggTimer)) scheduleEggTimer(lastBee < 4 ? 30.f : 60.f);
}

void PlayArea::createEag() {
    auto& store = engine::KeyValueStore::instance();
    const int level = drawHatchLevel(store.getInt("lastBee"));

    std::array<int, kRows * kCols> free{};
    const int freeCount = listFreeSlots(free);
    // Slots can also fill between two ticks, for example by buying bees, so the timer may fire
    // with nowhere to lay.
    if (freeCount == 0) {
        unschedule(kEggTimer);
        return;
    }
    const int slot = free[engine::randomInt(0, freeCount - 1)];
    const int r = slot / kCols;
    const int c = slot % kCols;
    const engine::Vec2 at = imageBlock[r][c]->getPosition();

    // This sprite only plays the drop and removes itself after 0.2 + 0.1 seconds; the slot's own
    // sprite becomes the real egg.
    engine::Sprite* falling = createSprite(this, "egg.png", {at.x, 1024.f}, 0, 50);
    falling->runAction(engine::sequence(
        engine::moveTo(0.2f, at), engine::jumpBy(0.1f, {0.f, 0.f}, 30.f, 3), engine::removeSelf()));

    engine::Sprite* egg = imageMove[r][c];
    // The slot counts as taken from here on, although its egg is not yet visible.
    imageBlock[r][c]->setTag(1);
    // A free slot may still carry a stale level from a damaged save; an egg has none.
    egg->setTag(0);
    egg->setTexture("egg.png");
    // The 0.3 second delay matches the drop, so the egg appears as the falling one vanishes. While
    // it runs, tapEgg ignores this egg.
    egg->runAction(engine::sequence(engine::delayTime(0.3f), engine::show()));
    egg->setName(std::to_string(level));
    char key[48];
    std::snprintf(key, sizeof key, "isBeeUpgrade%d%d", r, c);
    store.setBool(key, false);
    if (egg->getChildrenCount() != 0) egg->removeAllChildren();

    if (!store.getBool("eaggBrekHint")) showEggHint(egg->getPosition());
    if (!anySlotFree()) unschedule(kEggTimer);
}

void PlayArea::tapEgg() {
    auto& store = engine::KeyValueStore::instance();
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            engine::Sprite* egg = imageMove[r][c];
            if (imageBlock[r][c]->getTag() != 1 || egg->getTag() != 0) continue;
            if (!imageBlock[r][c]->getBoundingBox().containsPoint(touchPoint)) continue;
            // Still falling into place.
            if (egg->getNumberOfRunningActions() != 0) continue;

            eggHintHand->setVisible(false);
            if (!store.getBool("moveHint")) {
                store.setBool("moveHint", true);
                store.flush();
                startMoveHint(egg->getPosition());
            }
            // Counts up to the tutorial's second tap; a damaged huge count must not wrap.
            const int counted = store.getInt("hintScreenCounter");
            const int taps = counted < std::numeric_limits<int>::max() ? counted + 1 : counted;
            store.setInt("hintScreenCounter", taps);
            store.flush();
            if (taps == 2) openPopup(HintOverlay::create());

            engine::AudioEngine::instance().playEffect("egg.mp3", false, 1.f, 0.f, 1.f);

            const int level = hatchLevelFromName(egg->getName());
            egg->stopAllActions();
            // A tag above 0 makes this a bee, so a further tap no longer passes the egg test
            // above.
            egg->setTag(level);
            egg->setVisible(true);
            egg->setTexture("bee_Dumy.png");

            char picture[48];
            std::snprintf(picture, sizeof picture, "bee_%d_opacity.png", level);
            imageOpacity[r][c]->setTexture(picture);
            imageOpacity[r][c]->setVisible(true);

            giveBeeSkeleton(egg, level, "animation");

            const engine::Size size = egg->getContentSize();
            const engine::Vec2 centre{size.width * 0.5f, size.height * 0.5f};
            auto shell = [&](const char* file, engine::Vec2 offset) {
                engine::Sprite* half = createSprite(egg, file, centre, 0, 30);
                half->runAction(engine::sequence(engine::delayTime(1.f),
                                                 engine::jumpBy(0.5f, offset, 40.f, 1),
                                                 engine::fadeOut(0.1f), engine::removeSelf()));
            };
            shell("broke_egg_top.png", {30.f, 100.f});
            shell("broke_egg_bottom.png", {-30.f, -50.f});

            AddParticle(this, "eggBrekPartical.plist", egg->getPosition(), false, true, 30);
            // The shake waits for the shell to go: 1 second of rest, a 0.5 second jump and a 0.1
            // second fade make 1.6.
            egg->runAction(
                engine::sequence(engine::delayTime(1.6f), FShake::actionWithDuration(0.4f, 4.f)));
        }
    }
}
