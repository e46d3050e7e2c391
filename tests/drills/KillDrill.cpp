// The kill drill: the real program plays a busy scripted session headless (eggs, merges,
// purchases, flights, level-ups, belt swipes) and dumps its state every few frames; it is
// killed with SIGKILL at a seeded random moment, and a new process starts on the same data.
// The saved files must parse, the board must be one the game can make, and the amounts must
// be those of the last state the killed process reported or of the one step after it: never
// lower than a reported state by more than that step could spend, never garbage.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "DrillSupport.h"

namespace {

using drills::DrillFolder;
using nlohmann::json;
using testsupport::readText;
using Amount = unsigned long long;

const std::string kBinary = std::string(MELVANE_BINARY_DIR) + "/melvane";

// 100 kills in the normal build, dealt over shards that run side by side; the sanitizer
// build (several times slower per run) takes four per shard.
constexpr int kShards = 10;
constexpr int kKillsPerShard = drills::kSanitized ? 4 : 10;

/// Screen points of what the player touches, taken from a game scene built in this process
/// (the same layout the program builds).
struct Targets {
    engine::Vec2 slots[2][6];
    engine::Vec2 marker[10];
    engine::Vec2 buy, levelUp;

    static const Targets& get() {
        static const Targets targets = [] {
            Targets t;
            DrillFolder folder;
            drills::Game game(folder.path());
            const PlayArea& p = *game.play();
            auto screen = [](const engine::Node* n) {
                return n->getParent()->convertToWorldSpace(n->getPosition());
            };
            for (int r = 0; r < 2; ++r) {
                for (int c = 0; c < 6; ++c) t.slots[r][c] = screen(p.imageBlock[r][c]);
            }
            for (int k = 0; k < 10; ++k) t.marker[k] = screen(p.flightSlots[k]);
            t.buy = screen(p.singleBeeBuyButton);
            t.levelUp = screen(p.levelUpButton);
            return t;
        }();
        return targets;
    }
};

/// A seeded busy session: after the title, about 250 moves, each followed by a dump.
std::string busyScript(uint32_t seed, const std::string& dumps) {
    const Targets& t = Targets::get();
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    std::ostringstream s;
    s << "wait 15\n";
    for (int step = 0; step < 250; ++step) {
        const engine::Vec2 a = t.slots[pick(2)][pick(6)];
        engine::Vec2 b = t.slots[pick(2)][pick(6)];
        if (b.x == a.x && b.y == a.y) b = t.slots[1 - (a.y > 400.f ? 0 : 1)][pick(6)];
        switch (pick(8)) {
            case 0:
            case 1:
            case 2:
                // Down on an egg hatches it; a drop on another slot merges or exchanges.
                s << "drag " << a.x << " " << a.y << " " << b.x << " " << b.y << " 0.1\n";
                break;
            case 3:
            case 4: {
                const engine::Vec2 m = t.marker[pick(3)];
                s << "drag " << a.x << " " << a.y << " " << m.x << " " << m.y << " 0.1\n";
                break;
            }
            case 5:
                s << "tap " << t.buy.x << " " << t.buy.y << "\n";
                break;
            case 6:
                s << "tap " << t.levelUp.x << " " << t.levelUp.y << "\n";
                break;
            default:
                s << "drag 200 100 800 100 0.05\n";
                break;
        }
        s << "frames 2\n"
          << "dump " << dumps << "dump-" << step << ".json\n";
    }
    s << "quit\n";
    return s.str();
}

/// Runs the program with `args`; kills it after `killAfter` when given. Returns the wait
/// status.
int runProgram(const std::vector<std::string>& args,
               std::optional<std::chrono::microseconds> killAfter) {
    pid_t child = ::fork();
    if (child == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(kBinary.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(kBinary.c_str(), argv.data());
        ::_exit(127);
    }
    if (killAfter) {
        std::this_thread::sleep_for(*killAfter);
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

/// The saved amounts of a dump.
struct Saved {
    Amount coins = 0, jars = 0, progress = 0;
    int level = 0;
    std::vector<Amount> prices;
    std::vector<int> percentages;
    int flying = 0;

    static std::optional<Saved> of(const std::string& path) {
        json d = json::parse(readText(path), nullptr, false);
        if (d.is_discarded() || !d.contains("saved")) return std::nullopt;
        const json& s = d["saved"];
        Saved v;
        v.coins = s["coins"].get<Amount>();
        v.jars = s["jars"].get<Amount>();
        v.progress = s["levelProgress"].get<Amount>();
        v.level = s["level"].get<int>();
        v.prices = s["prices"].get<std::vector<Amount>>();
        v.percentages = s["percentages"].get<std::vector<int>>();
        if (d.contains("game") && d["game"].contains("counters")) {
            v.flying = d["game"]["counters"].value("beeMoveCount", 0);
        }
        return v;
    }
};

/// Why `after` is not a state at or one step after `before`; empty when it is.
std::string notOneStepAfter(const Saved& before, const Saved& after) {
    // One step is at most one purchase (the quick-buy button buys level 1), one level-up,
    // a lap's honey from every flying bee and a few jars sold.
    const Amount mostHoney = 10 * coinArray[29] * 2;
    const Amount mostJars = 10 * jarArray[29];
    const Amount reward = PlayArea::levelUpReward(before.level + 1);
    std::ostringstream why;
    if (after.level != before.level && after.level != before.level + 1) {
        why << "level " << before.level << " -> " << after.level << "; ";
    }
    const Amount price = before.prices.empty() ? 0 : before.prices[0];
    if (after.coins + price < before.coins || after.coins > before.coins + mostHoney + reward) {
        why << "coins " << before.coins << " -> " << after.coins << "; ";
    }
    if (after.jars + 3 < before.jars || after.jars > before.jars + mostJars) {
        why << "jars " << before.jars << " -> " << after.jars << "; ";
    }
    const bool levelledUp = after.level == before.level + 1;
    if ((!levelledUp && after.progress < before.progress) ||
        after.progress > before.progress + mostJars) {
        why << "progress " << before.progress << " -> " << after.progress << "; ";
    }
    for (size_t i = 0; i < before.prices.size() && i < after.prices.size(); ++i) {
        const Amount p = before.prices[i];
        const Amount grown = p + p * static_cast<Amount>(std::max(before.percentages[i], 0)) / 100;
        if (after.prices[i] != p && after.prices[i] != grown) {
            why << "price " << i + 1 << " " << p << " -> " << after.prices[i] << "; ";
        }
    }
    return why.str();
}

/// The layout as the store holds it is one the game can make.
std::string storedLayoutProblem() {
    auto& store = engine::KeyValueStore::instance();
    int flying = 0;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 6; ++c) {
            const int plate = store.getInt(drills::slotKey("imageBlock_%d_%d_tag", r, c));
            const int occupant = store.getInt(drills::slotKey("imageMove_%d_%d_tag", r, c));
            const std::string name = store.getString(drills::slotKey("imageMove_%d_%d_name", r, c));
            if (plate != 0 && plate != 1) return "plate tag " + std::to_string(plate);
            if (plate == 1 && (occupant < 0 || occupant > 30)) {
                return "occupant tag " + std::to_string(occupant);
            }
            if (plate == 1 && occupant > 0 && name == "inmove") ++flying;
        }
    }
    const int count = store.getInt("beeMoveCount");
    const int most = store.getInt("maxBeeCanMove");
    if (most < 0 || most > 9) return "maxBeeCanMove " + std::to_string(most);
    if (count != flying) {
        return "beeMoveCount " + std::to_string(count) + " with " + std::to_string(flying) +
               " flying";
    }
    if (flying > most + 1) return std::to_string(flying) + " bees on the track";
    return "";
}

class KillDrill : public ::testing::TestWithParam<int> {};

TEST_P(KillDrill, EveryKillLeavesWholeFilesAndTheLastReportedAmounts) {
    ASSERT_TRUE(std::filesystem::exists(kBinary)) << kBinary;
    DrillFolder folder;
    const std::string data = folder.path() + "data/";
    // Each shard unpacks into a folder of its own, not the user's cache.
    const std::string cache = folder.path() + "cache";
    const std::string dumps = folder.path() + "dumps/";
    const std::string script = folder.path() + "session.txt";
    drills::writeBusyState(data);

    std::mt19937 rng(static_cast<uint32_t>(1000 + GetParam()));
    // From the first frames of start-up to deep into the session.
    std::uniform_int_distribution<int> delayMs(20, 2500);
    int reported = 0, atReported = 0;
    // What the sessions did, to show they were busy: purchases, level-ups, bees in flight.
    int bought = 0, levelUps = 0, flights = 0;
    std::optional<Saved> previous;
    for (int kill = 0; kill < kKillsPerShard; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill) + " of shard " + std::to_string(GetParam()));
        std::filesystem::remove_all(dumps);
        std::filesystem::create_directories(dumps);
        testsupport::writeText(script, busyScript(rng(), dumps));
        const auto delay = std::chrono::milliseconds(delayMs(rng));
        const int status =
            runProgram({"--headless", "--data-dir", data, "--cache-dir", cache, "--seed",
                        std::to_string(rng() % 100000), "--script", script},
                       delay);
        ASSERT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "the session ended by itself with status " << status;

        // The last state the killed process reported (a dump cut by the kill does not count).
        std::optional<Saved> last;
        for (int step = 249; step >= 0 && !last; --step) {
            const std::string path = dumps + "dump-" + std::to_string(step) + ".json";
            if (std::filesystem::exists(path)) last = Saved::of(path);
        }

        // The files as the kill left them: whole, and no recovery needed.
        ASSERT_EQ(drills::filesProblem(data), "");
        ASSERT_FALSE(std::filesystem::exists(data + std::string(NativeInterface::kSavedGameFile) +
                                             ".damaged"));
        ASSERT_FALSE(std::filesystem::exists(data + std::string(engine::KeyValueStore::kFileName) +
                                             ".damaged"));
        {
            const auto reading = drills::runtimeOn(data);
            ASSERT_EQ(storedLayoutProblem(), "");
        }

        // A new process on the same data.
        const std::string after = folder.path() + "after.json";
        testsupport::writeText(script, "frames 1\ndump " + after + "\nquit\n");
        const int again =
            runProgram({"--headless", "--data-dir", data, "--cache-dir", cache, "--script", script},
                       std::nullopt);
        ASSERT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 0) << "status " << again;
        const std::optional<Saved> now = Saved::of(after);
        ASSERT_TRUE(now.has_value());
        if (last && previous) {
            bought += last->prices[0] != previous->prices[0] ? 1 : 0;
            levelUps += last->level != previous->level ? 1 : 0;
            flights += last->flying > 0 ? 1 : 0;
        }
        previous = now;
        if (last) {
            ++reported;
            EXPECT_EQ(notOneStepAfter(*last, *now), "");
            atReported += last->coins == now->coins && last->jars == now->jars ? 1 : 0;
        }
    }
    std::printf(
        "shard %d: %d kills, %d after a reported state, %d of them exactly at it; sessions "
        "with a purchase %d, a level-up %d, bees in flight %d\n",
        GetParam(), kKillsPerShard, reported, atReported, bought, levelUps, flights);
}

INSTANTIATE_TEST_SUITE_P(Shards, KillDrill, ::testing::Range(0, kShards));

}  // namespace
