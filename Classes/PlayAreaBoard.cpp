// The board: the slot nodes, their saved layout, the flight loop and the speed factors of the
// processes that boosts speed up.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "PlayArea.h"
#include "UIHelpers.h"
#include "engine/core/Action.h"
#include "engine/core/Log.h"
#include "engine/media/Skeleton.h"
#include "engine/media/Sprite.h"
#include "engine/storage/KeyValueStore.h"

namespace {

constexpr const char* kFlying = "inmove";
constexpr float kFlightY = 238.755f;

// Steps are added in double precision to a single-precision running value, as the art was
// laid out.
float step(float value, double delta) {
    return static_cast<float>(static_cast<double>(value) + delta);
}

struct Corner {
    engine::Vec2 point;
    float length;  // length used for the move's duration
    float turn;    // rotation once the move ends
};

// Moves 2 to 6 of the loop around the board; move 1 goes from the start to the first corner,
// move 7 from the last corner back to the start. The corner at the end of move 5 lies inside
// the collection zone.
constexpr engine::Vec2 kFirstCorner{1280.372f, 238.005f};
constexpr Corner kCorners[] = {
    {{1380.852f, 405.737f}, 195.52563f, -145.f}, {{1290.480f, 568.040f}, 185.76697f, -180.f},
    {{274.980f, 572.515f}, 1015.5098f, -215.f},  {{179.851f, 409.489f}, 188.75117f, -305.f},
    {{268.815f, 243.700f}, 188.15045f, 0.f},
};
constexpr const Corner* kEndPointCorner = &kCorners[3];

// One move of the flight loop. Like a move-to it brings the depth linearly to 0, but changes
// that others make to the bee during the move are kept on top of it: the delivery marker set
// at the end point (depth 1) must survive until the next move has brought it back to 0, and a
// flying bee moved by an exchange of slots goes on flying from where it was put.
class TrackMove : public engine::IntervalAction {
public:
    TrackMove(float seconds, engine::Vec2 end) : IntervalAction(seconds), end_(end) {}

    void start(engine::Node* target) override {
        IntervalAction::start(target);
        start_ = target->getPosition();
        startZ_ = target->getPositionZ();
        delta_ = end_ - start_;
        deltaZ_ = -startZ_;
        written_ = start_;
        writtenZ_ = startZ_;
    }

    void update(float t) override {
        start_ += target_->getPosition() - written_;
        startZ_ += target_->getPositionZ() - writtenZ_;
        written_ = t >= 1.f ? start_ + delta_ : start_ + delta_ * t;
        writtenZ_ = startZ_ + deltaZ_ * t;
        target_->setPosition(written_);
        target_->setPositionZ(writtenZ_);
    }

private:
    engine::Vec2 end_, start_, delta_, written_;
    float startZ_ = 0.f, deltaZ_ = 0.f, writtenZ_ = 0.f;
};

engine::ActionPtr trackMove(float seconds, engine::Vec2 end) {
    return std::make_unique<TrackMove>(seconds, end);
}

std::string formatted(const char* format, int value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

engine::Vec2 PlayArea::slotPosition(int row, int col) const {
    return {boardOrigin.x + 127.555f * static_cast<float>(col),
            boardOrigin.y - 131.7f * static_cast<float>(row)};
}

engine::Skeleton* PlayArea::beeSkeleton(engine::Node* beeSprite) {
    if (beeSprite == nullptr) return nullptr;
    for (const auto& child : beeSprite->getChildren()) {
        if (auto* skeleton = dynamic_cast<engine::Skeleton*>(child.get())) return skeleton;
    }
    return nullptr;
}

bool PlayArea::isSlotFree(int row, int col) const {
    return imageBlock[row][col]->getTag() == 0;
}

bool PlayArea::anySlotFree() const {
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            if (isSlotFree(r, c)) return true;
        }
    }
    return false;
}

int PlayArea::listFreeSlots(std::array<int, kRows * kCols>& out) const {
    int count = 0;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            if (isSlotFree(r, c)) out[count++] = r * kCols + c;
        }
    }
    return count;
}

void PlayArea::giveBeeSkeleton(engine::Sprite* bee, int level, const char* animation) {
    bee->removeAllChildren();
    auto skeleton = engine::Skeleton::create(formatted("bee_%d.json", level),
                                             formatted("bee_%d.atlas", level), 1.f);
    skeleton->setAnimation(0, animation, true);
    skeleton->setBoneUpright(kBadgeBone);
    skeleton->setScale(1.f);
    engine::Size size = bee->getContentSize();
    skeleton->setPosition({size.width * 0.5f, size.height * 0.5f});
    bee->addChild(std::move(skeleton));
}

void PlayArea::startFlight(engine::Sprite* bee) {
    const engine::Vec2 start = bee->getPosition();
    const float speed = static_cast<float>(bee->getTag()) * 300.f;

    std::vector<engine::ActionPtr> lap;
    lap.push_back(trackMove(start.distance(kFirstCorner) / speed, kFirstCorner));
    lap.push_back(engine::rotateTo(0.f, -35.f));
    for (const Corner& corner : kCorners) {
        lap.push_back(trackMove(corner.length / speed, corner.point));
        if (&corner == kEndPointCorner) {
            lap.push_back(engine::callFunc([this, bee] { notePassAtEndPoint(bee); }));
        }
        lap.push_back(engine::rotateTo(0.f, corner.turn));
    }
    lap.push_back(trackMove(kCorners[4].point.distance(start) / speed, start));

    bee->runAction(
        engine::tagged(engine::speed(engine::repeatForever(engine::sequence(std::move(lap))), 1.f),
                       kFlightActionTag));
    // A new loop starts at 1.0; a running speed-up doubles it at the next update.
    speedUpApplied_ = false;
}

void PlayArea::setSpeeds(float flight, float conveyor) {
    speedUpApplied_ = false;
    auto retune = [](engine::Node* node, int tag, float factor) {
        if (node == nullptr) return;
        if (auto* action = dynamic_cast<engine::SpeedAction*>(node->getActionByTag(tag))) {
            action->setSpeed(factor);
        }
    };
    if (flight >= 0.f) {
        for (auto& row : imageMove) {
            for (engine::Sprite* bee : row) retune(bee, kFlightActionTag, flight);
        }
    }
    retune(beltLayer, kBeltActionTag, conveyor);
    retune(menuButton, kJarTimerActionTag, conveyor);
    for (engine::Sprite* wheel : wheels) retune(wheel, kWheelActionTag, conveyor);
}

void PlayArea::applySpeedUp() {
    const float conveyor = 2.f * conveyorSpeed();
    if (speedUpApplied_ && conveyor == speedUpConveyor_) return;
    setSpeeds(2.f, conveyor);
    speedUpApplied_ = true;
    speedUpConveyor_ = conveyor;
}

void PlayArea::createSlots() {
    float y = boardOrigin.y;
    for (int r = 0; r < kRows; ++r) {
        float x = boardOrigin.x;
        for (int c = 0; c < kCols; ++c) {
            const engine::Vec2 at{x, y};
            engine::Sprite* block = createSprite(this, "block.png", at, 0, 0);
            engine::Size blockSize = block->getContentSize();
            engine::Sprite* highlight = createSprite(
                block, "block.png", {blockSize.width * 0.5f, blockSize.height * 0.5f}, 0, 0);
            highlight->setVisible(false);
            imageBlock[r][c] = block;

            engine::Sprite* ghost = createSprite(this, "bee_1_opacity.png", at, 0, 10);
            ghost->setVisible(false);
            ghost->setScale(0.f);
            engine::Sprite* undo = createSprite(ghost, "btn_undo.png", {39.f, 8.f}, 0, 0);
            undo->setVisible(false);
            imageOpacity[r][c] = ghost;

            engine::Sprite* bee = createSprite(this, "egg.png", at, 0, 10);
            bee->setVisible(false);
            imageMove[r][c] = bee;

            x = step(x, 127.555);
        }
        y = step(y, -131.708);
    }
}

void PlayArea::createFlightSlots() {
    float x = 700.876f;
    for (int k = 0; k < kFlightSlots; ++k) {
        flightSlots[k] = createSprite(this, "start.png", {x, kFlightY}, 0, 8);
        flightSlots[k]->setVisible(k <= maxBeeCanMove);
        x = step(x, -26.808);
    }
}

void PlayArea::restoreLayout() {
    auto& store = engine::KeyValueStore::instance();
    const int storedMoveCount = beeMoveCount;
    const int storedMaxMove = maxBeeCanMove;
    int damagedSlots = 0;
    int flying = 0;
    float flightX = 970.f;

    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            engine::Sprite* bee = imageMove[r][c];
            engine::Sprite* block = imageBlock[r][c];
            engine::Sprite* ghost = imageOpacity[r][c];
            bee->setTag(store.getInt(slotKeys_[r][c].moveTag));
            block->setTag(store.getInt(slotKeys_[r][c].blockTag));
            bee->setName(store.getString(slotKeys_[r][c].moveName));

            if (block->getTag() != 1) {
                // Any plate tag but 0 and 1 would leave the slot neither free nor taken.
                if (block->getTag() != 0) {
                    block->setTag(0);
                    ++damagedSlots;
                }
                continue;
            }
            const int level = bee->getTag();
            if (level < 0 || level > 30) {
                // No skeleton exists for such a level: the slot comes back free.
                block->setTag(0);
                bee->setTag(0);
                bee->setName("");
                ++damagedSlots;
                continue;
            }
            bee->setVisible(true);
            if (level == 0) {
                bee->setTexture("egg.png");
                // An egg's name is its hatch level, and the bee keeps it: an egg named as flying
                // would hatch into a resting bee that every count takes for a flying one.
                if (bee->getName() == kFlying) {
                    bee->setName("");
                    ++damagedSlots;
                }
                continue;
            }
            bee->setTexture("bee_Dumy.png");
            giveBeeSkeleton(bee, level, "animation");
            ghost->setVisible(true);
            ghost->setTexture(formatted("bee_%d_opacity.png", level));

            if (bee->getName() == kFlying) {
                beeSkeleton(bee)->setAnimation(0, "animation2", true);
                ghost->setVisible(true);
                if (!ghost->getChildren().empty()) ghost->getChildren().front()->setVisible(true);
                bee->setPosition({flightX, kFlightY});
                ghost->setScale(1.f);
                startFlight(bee);
                flightX -= 70.f;
                ++flying;
            }
        }
    }

    // The counters must agree with the board, or the flight markers stay shut for good.
    maxBeeCanMove = std::clamp(maxBeeCanMove, 0, kFlightSlots - 1);
    beeMoveCount = flying;
    if (damagedSlots > 0 || beeMoveCount != storedMoveCount || maxBeeCanMove != storedMaxMove) {
        engine::log(
            "Saved board layout damaged: %d slot(s) restored free, beeMoveCount %d -> %d, "
            "maxBeeCanMove %d -> %d",
            damagedSlots, storedMoveCount, beeMoveCount, storedMaxMove, maxBeeCanMove);
        for (int k = 0; k < kFlightSlots; ++k) flightSlots[k]->setVisible(k <= maxBeeCanMove);
    }
}

bool PlayArea::layoutUnchanged() const {
    if (!layoutSaved_ || beeMoveCount != savedMoveCount_ || maxBeeCanMove != savedMaxMove_) {
        return false;
    }
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            const SavedSlot& saved = savedLayout_[r][c];
            if (imageMove[r][c]->getTag() != saved.moveTag ||
                imageBlock[r][c]->getTag() != saved.blockTag ||
                imageMove[r][c]->getName() != saved.moveName) {
                return false;
            }
        }
    }
    return true;
}

void PlayArea::saveGameData() {
    auto& store = engine::KeyValueStore::instance();
    // Nearly every frame leaves the layout as it was; the store is then not even looked up.
    if (!layoutUnchanged() || store.revision() != layoutRevision_) {
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kCols; ++c) {
                SavedSlot& saved = savedLayout_[r][c];
                saved.moveTag = imageMove[r][c]->getTag();
                saved.blockTag = imageBlock[r][c]->getTag();
                saved.moveName = imageMove[r][c]->getName();
                store.setInt(slotKeys_[r][c].moveTag, saved.moveTag);
                store.setInt(slotKeys_[r][c].blockTag, saved.blockTag);
                store.setString(slotKeys_[r][c].moveName, saved.moveName);
            }
        }
        savedMoveCount_ = beeMoveCount;
        savedMaxMove_ = maxBeeCanMove;
        store.setInt("beeMoveCount", beeMoveCount);
        store.setInt("maxBeeCanMove", maxBeeCanMove);
        layoutSaved_ = true;
        layoutRevision_ = store.revision();
    }
    // Writes the file only when something changed since the last flush; a flush that failed
    // is tried again here.
    store.flush();
}
