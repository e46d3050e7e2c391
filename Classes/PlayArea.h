// The game scene: the hive board of twelve slots, the flight track, the honey machine with its
// jar belt, the HUD buttons and the hint hands.
//
// The board state lives in the slot nodes themselves (tags, names, visibility) and is written to
// the key-value store at the end of every frame. The implementation is split by concern:
//   PlayAreaSetup.cpp   building the scene, createScene/create, ad listener
//   PlayAreaBoard.cpp   slot helpers, layout save and restore, the flight loop, speeds
//   PlayAreaHoney.cpp   the per-frame update, jars, collection, level-up
//   PlayAreaTouch.cpp   the four touch handlers: buttons, pick, drop, recall
//   PlayAreaEggs.cpp    the egg timer and hatching
//   PlayAreaBuy.cpp     the quick-buy button and purchaseNewbee
//   PlayAreaBoosts.cpp  booster, speed-up, count-downs, swipe
//   PlayAreaHints.cpp   same-level highlights and the hint hands
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/core/Node.h"
#include "engine/core/Touch.h"
#include "services/AdService.h"

namespace engine {
class Label;
class ParticleSystem;
class ProgressBar;
class Skeleton;
class Sprite;
}  // namespace engine

class PlayArea : public engine::Layer, public services::AdListener {
public:
    static constexpr int kRows = 2;
    static constexpr int kCols = 6;
    static constexpr int kFlightSlots = 10;
    /// Tag and z-order of every popup added over the board; while such a child exists, touches
    /// that begin are ignored.
    static constexpr int kPopupTag = 5000;

    // Action tags of the speed-controlled processes.
    static constexpr int kFlightActionTag = 100;
    static constexpr int kBeltActionTag = 200;
    static constexpr int kJarTimerActionTag = 300;
    static constexpr int kWheelActionTag = 400;

    /// The bone of a bee's skeleton that carries its level number; drawn upright in flight.
    static constexpr const char* kBadgeBone = "badge";

    // Outcomes of purchaseNewbee.
    static constexpr int kBought = 0;
    static constexpr int kNotEnoughCoins = 1;
    static constexpr int kNoFreeSlot = 2;

    /// A new scene whose only child is a new PlayArea.
    static std::unique_ptr<engine::Scene> createScene();
    /// A set-up PlayArea, or null when the base layer fails to initialise.
    static std::unique_ptr<PlayArea> create();

    PlayArea();

    // Own virtual operations, in this order: destructor, per-frame update, set-up; the ad
    // listener's callbacks; the touch handlers.
    ~PlayArea() override;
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
    virtual void onTouchCancelled(const engine::Touch& touch);

    /// Switch the engine's whole touch dispatch on or off (every listener, not only ours).
    static void Touch_Enable();
    static void Touch_Disable();

    // --- Board and layout ---------------------------------------------------------------
    /// Writes the whole layout (36 slot keys and the two counters) with one flush.
    void saveGameData();

    // --- Honey -----------------------------------------------------------------------
    /// The jar timer: moves one jar from the stock onto the belt.
    void createNewJar();
    /// Jars needed to level up from `level`: 500 doubled level - 1 times, saturating.
    static unsigned long long levelRequirement(int level);
    /// Coins paid for leaving `level`, before the booster: 300 grown by a tenth (rounded down)
    /// level - 1 times, saturating.
    static unsigned long long levelUpReward(int level);
    /// The level bar's percentage: progress x 100 / requirement (whole percent), at most 100.
    static float levelPercent(unsigned long long progress, unsigned long long requirement);

    // --- Eggs ------------------------------------------------------------------------
    /// The egg timer: lays one egg into a random free slot, or stops the timer.
    void createEag();
    /// The level an egg hatches into, drawn from the highest level reached (stored "lastBee").
    static int drawHatchLevel(int storedLastBee);
    /// The hatch level an egg's name stands for; a name that is not a level from 1 to 30
    /// (damaged save) hatches into level 1.
    static int hatchLevelFromName(const std::string& name);

    // --- Buying ----------------------------------------------------------------------
    /// Buys a bee of `level` into a random free slot: kBought, kNotEnoughCoins or kNoFreeSlot.
    /// The caller shows the notice for a refusal itself (on noSpaceSign).
    int purchaseNewbee(int level);

    // --- Boosts ----------------------------------------------------------------------
    /// Makes this scene the ad service's listener again (the bee info popup gives it back).
    void setListner();
    void boostButtonEffect();
    void SpeedButtonEffect();
    void changeBoost();
    void changeSpeed();
    /// One count-down tick of the booster (1) or the speed-up (2) label.
    void changeTimer(int which);
    /// The count-down text for `seconds` left: "m:ss" style with the game's zero padding.
    static std::string timerText(int seconds);
    /// The factor the belt, the jar timer and the wheels run at without the speed-up:
    /// layerSpeed, times 4 during a swipe boost.
    float conveyorSpeed() const { return layerSpeed * swipeFactor; }

    // --- Hints -----------------------------------------------------------------------
    /// Lights the highlight of every slot whose bee has `level`.
    void showSameBlock(int level);
    /// Hides all twelve same-level highlights.
    void hideSameBlocks();

    // --- The board: slot nodes (owned by this layer; popups change them directly) ----------
    engine::Sprite* imageBlock[kRows][kCols] = {};    ///< plate; tag 1 = taken
    engine::Sprite* imageOpacity[kRows][kCols] = {};  ///< ghost; child 0 = recall icon
    engine::Sprite* imageMove[kRows][kCols] = {};     ///< occupant: egg, or bee with skeleton

    int beeMoveCount = 0;   ///< bees on the flight track
    int maxBeeCanMove = 0;  ///< highest open flight marker (0..9)
    int pickedRow = -1;     ///< slot of the dragged bee, -1 when none
    int pickedCol = -1;
    engine::Vec2 pickedHome;   ///< where the dragged bee was picked up
    engine::Vec2 boardOrigin;  ///< position of slot (0, 0)
    engine::Vec2 touchPoint;   ///< last touch, in this layer's space
    /// The conveyor's base speed (stored "layerSpeed" + 0.1 x level); the swipe boost is kept
    /// apart in swipeFactor so that a level-up during a swipe stores the base speed.
    float layerSpeed = 1.f;
    float swipeFactor = 1.f;
    bool speedUpActive = false;
    int pendingReward = 0;  ///< 1 booster, 2 speed-up
    engine::Vec2 swipeStart;
    unsigned long long shownCoins = 0;
    unsigned long long shownJars = 0;

    // --- The other nodes (owned by this layer) -----------------------------------------
    engine::Sprite* background = nullptr;
    std::array<engine::Sprite*, kFlightSlots> flightSlots = {};
    engine::Sprite* endPoint = nullptr;
    engine::Sprite* jarMaker = nullptr;
    engine::Layer* beltLayer = nullptr;
    engine::Sprite* belt1 = nullptr;
    engine::Sprite* belt2 = nullptr;
    std::array<engine::Sprite*, 16> wheels = {};
    engine::Sprite* fillMachine = nullptr;
    engine::ParticleSystem* dropParticle = nullptr;
    engine::Sprite* gameplayArea = nullptr;
    engine::Sprite* topPanel = nullptr;
    engine::Label* coinLabel = nullptr;
    engine::Label* jarLabel = nullptr;
    engine::Label* levelLabel = nullptr;
    engine::ProgressBar* levelBar = nullptr;
    engine::Sprite* levelUpButton = nullptr;
    engine::Sprite* boosterButton = nullptr;
    engine::Sprite* speedUpButton = nullptr;
    engine::Sprite* singleBeeBuyButton = nullptr;
    engine::Label* singleBeePriceLabel = nullptr;  ///< first child of singleBeeBuyButton
    engine::Sprite* beeBuyButton = nullptr;
    engine::Sprite* menuButton = nullptr;  ///< also carries the jar timer
    engine::Label* boosterTimeLabel = nullptr;
    engine::Label* speedUpTimeLabel = nullptr;
    engine::Sprite* levelUpHintHand = nullptr;
    engine::Sprite* eggHintHand = nullptr;
    engine::Sprite* moveHintHand = nullptr;
    engine::Sprite* swipeHintHand = nullptr;
    engine::Sprite* noSpaceSign = nullptr;  ///< notice: no free slot / not enough coins

    /// Where slot (row, col) stands when slots exchange places (row step 131.7).
    engine::Vec2 slotPosition(int row, int col) const;
    /// The skeleton carried by a bee sprite, or null.
    static engine::Skeleton* beeSkeleton(engine::Node* beeSprite);

private:
    // Bees whose loop went through the collection zone, with the lap not yet collected, since
    // the last update: a fast bee (several hundred units a frame) can cross the zone between
    // two frames, and the frame's own look at its bounding box would miss the lap.
    std::vector<const engine::Node*> passedEndPoint_;

    // Set-up pieces, in the order the set-up runs them.
    void createHud();
    void createLevelDisplay();
    void createMachine();
    void createSlots();
    void createFlightSlots();
    void restoreLayout();
    void createBelt();

    // Board helpers.
    bool isSlotFree(int row, int col) const;
    bool anySlotFree() const;
    /// Free slots in row-major order, into `out`; returns how many.
    int listFreeSlots(std::array<int, kRows * kCols>& out) const;
    void giveBeeSkeleton(engine::Sprite* bee, int level, const char* animation);
    void startFlight(engine::Sprite* bee);
    /// Gives every running action with one of the conveyor tags the factor `conveyor`, and
    /// every flight loop the factor `flight` (negative: leave the flights alone).
    void setSpeeds(float flight, float conveyor);
    /// The speed-up's factors, given again only when something could have changed them since
    /// they were last given: a flight started, another factor set, a new conveyor speed.
    void applySpeedUp();

    // Honey.
    /// Called by a flight loop the moment it reaches the corner inside the collection zone.
    void notePassAtEndPoint(engine::Sprite* bee);
    static bool isUncollectedInTheZone(const engine::Sprite* bee);
    void collectHoney();
    void sellJars();
    void wrapBelt();
    void floatGainLabel(unsigned long long coins, engine::Vec2 position);
    void showLevelUpReady();
    void levelUp();

    // Touch.
    void dispatchButtons();
    void pickBee();
    void tapEgg();
    void recallBee();
    void dropBee();
    // The steps of a drop: the slot under the dragged bee (tr, tc stay -1 when none), a merge
    // with a bee of its level or a swap with any other, a flight from a flight slot (true when
    // it flew), or the way back home.
    void findDropSlot(int sr, int sc, int& tr, int& tc) const;
    void mergeBees(int sr, int sc, int tr, int tc);
    void swapBees(int sr, int sc, int tr, int tc);
    bool sendBeeFlying(int sr, int sc);
    void returnBeeHome(int sr, int sc);
    void openPopup(std::unique_ptr<engine::Node> popup);
    void rearmEggTimer();
    void scheduleEggTimer(float period);

    // Buying.
    void buySingleBee();
    void placeBoughtBee(int row, int col, int level);
    void showNotice(const std::string& picture);

    // Boosts.
    void pressBoost(int which);
    void grantPendingReward();
    void checkSwipe();

    // Hints.
    void startMoveHint(engine::Vec2 from);
    void startSwipeHint();
    void showEggHint(engine::Vec2 eggPosition);

    /// Tags the swipe hint's delayed appearance, so that a swipe before it can cancel it.
    static constexpr int kSwipeHintShowTag = 1;

    // Saved-layout keys, formatted once so that the per-frame save formats nothing.
    struct SlotKeys {
        std::string moveTag, blockTag, moveName;
    };
    SlotKeys slotKeys_[kRows][kCols];

    // What the last layout save wrote, and the store's revision just after it: while both
    // still hold, a save would change nothing and only the flush is left to do.
    struct SavedSlot {
        int moveTag = 0, blockTag = 0;
        std::string moveName;
    };
    SavedSlot savedLayout_[kRows][kCols];
    int savedMoveCount_ = 0, savedMaxMove_ = 0;
    bool layoutSaved_ = false;
    uint64_t layoutRevision_ = 0;
    bool layoutUnchanged() const;

    bool speedUpApplied_ = false;
    float speedUpConveyor_ = 0.f;  ///< the conveyor factor the speed-up last gave
};
