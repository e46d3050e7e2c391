// NativeInterface: the one static facade through which the game reads and changes its saved
// state (coins, jars, level progress, level, bee prices and their growth), and calls the phone
// host (resource cache, archive unpacking, view scale) and the analytics service.
//
// Amounts live in the saved-game file "savedgamedata.plist" in the writable path; small
// integers live in the key-value store. Reads come from a memory copy; every change is in the
// file before the call returns (inside a SaveBatch: when the batch ends).
#pragma once

#include <array>
#include <string>

// Economy tables, indexed by bee level - 1. Four entries break the doubling and are
// used as they stand: jarArray[16] 3276680, beePriceArray[21] 10488576000,
// beePriceArray[22] 20977152000, jarArray[29] 26843554560.

// clang-format off
/// Jars credited for one honey delivery of a bee of each level.
inline constexpr std::array<unsigned long long, 30> jarArray = {
    5,            10,           20,           40,           80,             // levels 1-5
    160,          320,          640,          1280,         2560,           // levels 6-10
    5120,         10240,        20480,        40960,        81920,          // levels 11-15
    163840,       3276680,      655360,       1310720,      2621440,        // levels 16-20
    5242880,      10485760,     20971520,     41943040,     83886080,       // levels 21-25
    167772160,    335544320,    671088640,    1342177280,   26843554560,    // levels 26-30
};

/// Coins credited for one honey delivery of a bee of each level (times speedBoost).
inline constexpr std::array<unsigned long long, 30> coinArray = {
    25,           50,           100,          200,          400,            // levels 1-5
    800,          1600,         3200,         6400,         12800,          // levels 6-10
    25600,        51200,        102400,       204800,       409600,         // levels 11-15
    819200,       1638400,      3276800,      6553600,      13107200,       // levels 16-20
    26214400,     52428800,     104857600,    209715200,    419430400,      // levels 21-25
    838860800,    1677721600,   3355443200,   6710886400,   13421772800,    // levels 26-30
};

/// Starting price of a bee of each level; also what removing such a bee pays back.
inline constexpr std::array<unsigned long long, 30> beePriceArray = {
    500,          1000,         2000,         4000,         8000,           // levels 1-5
    16000,        32000,        64000,        128000,       256000,         // levels 6-10
    512000,       1024000,      2048000,      4096000,      8192000,        // levels 11-15
    16384000,     32768000,     65536000,     131072000,    262144000,      // levels 16-20
    524288000,    10488576000,  20977152000,  4194304000,   8388608000,     // levels 21-25
    16777216000,  33554432000,  67108864000,  134217728000, 268435456000,   // levels 26-30
};
// clang-format on

class NativeInterface {
public:
    static constexpr const char* kSavedGameFile = "savedgamedata.plist";

    // ---- Saved game store. Amounts saturate instead of wrapping: an Add past the
    // largest amount stays at the largest amount, a Deduct larger than the balance gives 0.

    static unsigned long long GetCoin();  ///< "score"
    static void setCoin(unsigned long long amount);
    static void AddCoin(unsigned long long amount);
    static void DeductCoin(unsigned long long amount);

    static unsigned long long GetJar();  ///< "jar"
    static void setJar(unsigned long long amount);
    static void AddJar(unsigned long long amount);
    static void DeductJar(unsigned long long amount);

    static unsigned long long getJarTargetForLevel();  ///< "jarTarget"
    static void addJarTargetForLevel(unsigned long long amount);
    static void resetJarTargetForLevel();

    static int getCurLevel();   ///< key-value "whichLavel"
    static void updateLevel();  ///< +1, then flush

    static int GetLife();  ///< key-value "TotaleLife"
    static void AddLife(int n);
    static void DeductLife(int n);  ///< may go below 0

    // ---- Bee prices. Levels outside 1 to 30 name no entry: reads give 0 and
    // changes do nothing.

    /// The growth percentage of every level at the first start. An absent one reads 0: the price
    /// then stays put until the first purchase raises the percentage to 1.
    static constexpr int kStartingPercentage = 15;

    static void setBeePrice(int level, unsigned long long price);  ///< "%d_bee_price"
    /// A price that is absent, holds no number or is 0 reads as the level's beePriceArray
    /// entry (logged once per level and load): no bee is ever free.
    static unsigned long long getBeePrice(int level);
    /// price := price + price * percentage / 100 (saturating), then percentage + 1.
    static void updateBeePrice(int level);
    static void setBeePercentage(int level, int percent);  ///< "beePercentage_%d"
    static int getBeePercentage(int level);
    static void updateBeePercentage(int level, int delta);

    /// While one lives, changes to the saved-game file are made in memory only and the
    /// key-value store's flushes are held; when the last one ends, the saved game is rewritten
    /// once if anything changed (with exactly the content the separate rewrites would have
    /// left), then the store is flushed once if a flush was asked for. For changes that are one
    /// event to the player (a lap's jars, coins and level progress; the first start's state):
    /// they reach the disk together. Reads inside the batch see the changes.
    class SaveBatch {
    public:
        SaveBatch();
        ~SaveBatch();
        SaveBatch(const SaveBatch&) = delete;
        SaveBatch& operator=(const SaveBatch&) = delete;
    };

    /// The full path of the saved-game file under the current writable path.
    static std::string savedGamePath();
    /// Drops the memory copy of the saved-game file; the next call reads the file again
    /// (tests and restarts). A change of the writable path does this by itself.
    static void reloadSavedGame();

    // Host and service calls (NativeInterfaceHost.cpp)

    /// Asks the host to hide its more-games button.
    static void hideMoreButton();
    /// The host's resource cache folder, without a trailing slash; "" without a host.
    static std::string getCashPath();
    /// Asks the host to unpack the resource archive; it answers through nativeUnzipCallBack.
    static void unzipResources(const std::string& credential);
    /// Applies scaleRatio to the running scene: anchored at its top centre, its vertical scale
    /// goes from 1.0 to scaleRatio in 0.5 s, and "ScaleRatio" is stored. Nothing when there
    /// is no running scene or its vertical scale is scaleRatio already.
    static void ScaleView();
    /// Reports the screen to analytics (`name` as both screen name and class).
    static void GASetScreen(const std::string& name);
};
