// Power cuts at every storage operation of a busy minute of play. The saves go to a simulated
// disk that keeps, at a cut, only what was synced, and of the rest nothing, a cut prefix, zeros
// or all of it (and a prefix of the unsynced name changes). After each cut the next start must
// find saved files that are versions the game itself wrote, at or after the last finished
// checkpoint: a valid board, never the first-start zeros, never an older state.
//
// Checkpoints are taken on the drill's thread once a simulated second (the worker takes them
// once a real second), so that every cut lands at a known operation.
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "DrillSupport.h"
#include "engine/core/Runtime.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/Storage.h"
#include "host/desktop/ResourceArchive.h"
#include "host/desktop/tools/ArchivePacker.h"
#include "support/SimulatedDisk.h"
#include "support/TempFolder.h"

namespace {

using testsupport::SimulatedDisk;
using testsupport::UnsyncedData;

const std::string kRoot = "/melvane-power-cut";
const std::string kData = kRoot + "/data/";
const std::array<std::string, 2> kFiles = {NativeInterface::kSavedGameFile,
                                           engine::KeyValueStore::kFileName};

/// Every content a saved file had, numbered in the order the game wrote them (the same content
/// written again is a new version). Contents are compared as what they parse to: a cut that
/// only lost the final newline left the same file to the game.
struct Versions {
    std::map<std::string, std::vector<size_t>> numbers;  // content -> its version numbers
    std::vector<double> time;  // version number -> seconds of play when written
    size_t current = 0;

    static std::string meaning(const std::string& bytes) {
        auto dict = engine::parsePlist(bytes);
        return dict ? engine::serializePlist(*dict) : "(does not parse)";
    }
    void wrote(const std::string& bytes, double now) {
        current = time.size();
        time.push_back(now);
        numbers[meaning(bytes)].push_back(current);
    }
    /// The newest version with `bytes` among versions 0 to `last`; nothing when none has it.
    std::optional<size_t> newest(const std::string& bytes, size_t last) const {
        auto it = numbers.find(meaning(bytes));
        if (it == numbers.end() || it->second.front() > last) return std::nullopt;
        return *(std::upper_bound(it->second.begin(), it->second.end(), last) - 1);
    }
};

struct Cut {
    size_t operation = 0;
    double time = 0;                     // seconds of play at the cut
    std::array<size_t, 2> checkpoint{};  // per file: the version of the last finished one
    std::array<size_t, 2> written{};     // per file: the newest version at the cut
    SimulatedDisk::Image image;
};

struct Policy {
    UnsyncedData data;
    double journalKept;  // share of the unsynced name changes kept; negative: a random share
};
constexpr Policy kPolicies[] = {
    {UnsyncedData::Nothing, 0.0},
    {UnsyncedData::CutPrefix, -1.0},
    {UnsyncedData::Zeros, 1.0},
    {UnsyncedData::Random, -1.0},
};

std::string imageKey(const SimulatedDisk::Image& image) {
    std::string key;
    for (const auto& [path, bytes] : image.files) {
        key += path;
        key += '\0';
        key += std::to_string(bytes.size());
        key += '\0';
        key += bytes;
    }
    return key;
}

class PowerCutDrill : public ::testing::Test {};

// Every start in this drill takes its checkpoints when the drill says so.
constexpr engine::Checkpoints::Mode kManual = engine::Checkpoints::Mode::Manual;

TEST_F(PowerCutDrill, EveryCutOfABusyMinuteStartsFromTheLastCheckpointOrLater) {
    auto owned = std::make_unique<SimulatedDisk>(kRoot);
    SimulatedDisk& disk = *owned;
    // The device: it owns the disk every start of the drill sees.
    const auto device = drills::runtimeOn(kData, owned.get(), kManual);

    // The board a player has left running, its checkpoint taken (as at the end of a session).
    drills::writeBusyState(kData, &disk);

    std::array<Versions, 2> versions;
    const SimulatedDisk::Image busy = disk.current();
    for (size_t f = 0; f < kFiles.size(); ++f)
        versions[f].wrote(busy.files.at(kData + kFiles[f]), 0.0);
    std::array<size_t, 2> checkpoint = {versions[0].current, versions[1].current};
    double now = 0.0;
    size_t operations = 0, cutsTried = 0;
    // Identical images of the disk need one start only: the latest cut that gives it (the
    // one with the newest checkpoint and the most play to lose) is kept.
    std::map<std::string, Cut> cuts;
    std::mt19937 random(20261223);
    const size_t share = drills::kSanitized ? 16 : 1;

    disk.afterOperation = [&](const char* op, const std::string& path) {
        const size_t operation = operations++;
        const bool putInPlace =
            std::string_view(op) == "rename" || std::string_view(op) == "exchange";
        for (size_t f = 0; f < kFiles.size(); ++f) {
            if (putInPlace && path == kData + kFiles[f]) {
                versions[f].wrote(*disk.contentInside(path), now);
            }
        }
        if (!drills::caseRuns(operation, share)) return;
        for (const Policy& policy : kPolicies) {
            Cut cut{operation,
                    now,
                    checkpoint,
                    {versions[0].current, versions[1].current},
                    disk.powerCutInside(policy.data, policy.journalKept, random)};
            ++cutsTried;
            std::string key = imageKey(cut.image);
            cuts.insert_or_assign(std::move(key), std::move(cut));
        }
    };
    {
        drills::Game game(kData, 20261222, drills::contentDir(), &disk, kManual);
        ASSERT_NE(game.play(), nullptr);
        int steps = 0;
        game.playFor(60.0, [&] {
            now += drills::Game::kStepSeconds;
            if (++steps % 2 != 0) return;
            const std::array<size_t, 2> taking = {versions[0].current, versions[1].current};
            engine::FileUtils::instance().checkpoints().runNow();
            checkpoint = taking;
        });
    }  // the game's runtime takes its last checkpoint as it goes
    disk.afterOperation = nullptr;
    ASSERT_GT(versions[0].time.size(), 20u) << "the minute saved the game too rarely to test";

    size_t valid = 0, games = 0;
    double worstLoss = 0.0;
    size_t index = 0;
    for (const auto& [key, cut] : cuts) {
        SCOPED_TRACE("power cut after operation " + std::to_string(cut.operation));
        auto restarted = std::make_unique<SimulatedDisk>(kRoot, cut.image);
        SimulatedDisk& after = *restarted;
        engine::LogCapture log;
        bool ok = true;
        // The next start, as far as the saved files go: what it reads and recovers.
        const auto start = drills::runtimeOn(kData, restarted.get(), kManual);
        NativeInterface::reloadSavedGame();
        drills::Amounts::read();
        const SimulatedDisk::Image started = after.current();
        for (size_t f = 0; f < kFiles.size(); ++f) {
            auto file = started.files.find(kData + kFiles[f]);
            const auto version = file == started.files.end()
                                     ? std::nullopt
                                     : versions[f].newest(file->second, cut.written[f]);
            if (!version) {
                ADD_FAILURE() << kFiles[f] << " is no version the game wrote";
                ok = false;
                continue;
            }
            if (*version < cut.checkpoint[f]) {
                ADD_FAILURE() << kFiles[f] << " went back to version " << *version
                              << ", before the checkpoint's " << cut.checkpoint[f];
                ok = false;
            }
            if (f == 0) worstLoss = std::max(worstLoss, cut.time - versions[f].time[*version]);
        }
        // Every 50th start also boots the whole game on it and looks at its board.
        if (index++ % 50 == 0) {
            drills::Game game(kData, 20261222, drills::contentDir(), &after, kManual);
            EXPECT_NE(game.play(), nullptr);
            ok = ok && game.play() != nullptr && drills::layoutProblem(*game.play()).empty();
            ++games;
        }
        valid += ok;
        engine::FileUtils::instance().checkpoints().runNow();
    }
    EXPECT_EQ(valid, cuts.size());
    // The loss is bounded by the checkpoints, a simulated second apart, and the step between
    // two moves of the player.
    EXPECT_LE(worstLoss, 1.0 + drills::Game::kStepSeconds);
    std::printf(
        "power cuts: %zu operations, %zu cuts tried, %zu distinct disks started, %zu valid "
        "(%zu whole games), worst loss %.1f s of play, %zu saved-game versions\n",
        operations, cutsTried, cuts.size(), valid, games, worstLoss, versions[0].time.size());
    RecordProperty("cuts_tried", static_cast<int>(cutsTried));
    RecordProperty("starts", static_cast<int>(cuts.size()));
    RecordProperty("valid", static_cast<int>(valid));
}

}  // namespace

// A first start unpacks the resource archive into the cache; the power may go at any of its
// steps. The stamp vouches for the cache only once every file it names is on the medium, so a
// restart finds either no stamp of this archive, or the whole content; and the next start's
// unpack (or repair) brings the cache to the whole content, with no temporary of ours left.
TEST(PowerCutUnpackDrill, EveryCutOfAFirstStartUnpackLeavesACacheTheNextStartCompletes) {
    const std::string cache = kRoot + "/cache";
    testsupport::TempFolder real;
    const std::string archive = real.file("resources.melvane");
    const std::string credential = "abcdefghijklmnopqrstuvwxyz0123456789ab";
    const std::vector<desktop::ArchiveEntry> content = {
        {"bg.png", std::string(5000, 'b')},    {"fonts/FRADM_0.TTF", "a font"},
        {"fonts/more/deep.plist", "<plist/>"}, {"title.png", std::string(3000, 't')},
        {"sounds/btn.mp3", "click"},
    };
    std::string error;
    ASSERT_TRUE(desktop::packResourceArchive(content, archive, credential, &error)) << error;

    std::vector<SimulatedDisk::Image> cuts;
    std::mt19937 random(20261225);
    size_t operations = 0;
    {
        auto owned = std::make_unique<SimulatedDisk>(kRoot);
        SimulatedDisk& disk = *owned;
        engine::Storage::Options options;
        options.fileSystem = std::move(owned);
        engine::Runtime runtime(std::move(options));
        engine::Storage& storage = runtime.storage();
        disk.afterOperation = [&](const char*, const std::string&) {
            ++operations;
            for (const Policy& policy : kPolicies)
                cuts.push_back(disk.powerCutInside(policy.data, policy.journalKept, random));
        };
        ASSERT_TRUE(
            desktop::unpackResourceArchive(archive, credential, cache, &error, nullptr, &storage))
            << error;
        disk.afterOperation = nullptr;
        // Once the unpack has answered, what it wrote is on the medium.
        const auto after = disk.powerCut(UnsyncedData::Nothing, 0.0, random);
        for (const auto& entry : content)
            EXPECT_EQ(after.files.at(cache + "/" + entry.name), entry.bytes);
    }

    const std::string stampPrefix = cache + "/" + desktop::kCacheStampName;
    size_t stamped = 0, whole = 0;
    for (const SimulatedDisk::Image& image : cuts) {
        const bool hasStamp =
            image.files.count(stampPrefix) && !image.files.at(stampPrefix).empty();
        bool all = true;
        for (const auto& entry : content) {
            auto it = image.files.find(cache + "/" + entry.name);
            all = all && it != image.files.end() && it->second == entry.bytes;
        }
        if (hasStamp) {
            ++stamped;
            ASSERT_TRUE(all) << "a stamp over files that are not on the medium";
        }
        whole += all;

        auto restarted = std::make_unique<SimulatedDisk>(kRoot, image);
        SimulatedDisk& disk = *restarted;
        engine::Storage::Options options;
        options.fileSystem = std::move(restarted);
        engine::Runtime runtime(std::move(options));
        engine::Storage& storage = runtime.storage();
        ASSERT_TRUE(
            desktop::unpackResourceArchive(archive, credential, cache, &error, nullptr, &storage))
            << error;
        const auto now = disk.current();
        for (const auto& entry : content)
            ASSERT_EQ(now.files.at(cache + "/" + entry.name), entry.bytes);
        for (const auto& [path, bytes] : now.files)
            EXPECT_FALSE(engine::isExclusiveFileName(path) &&
                         path.find(".lock") == std::string::npos)
                << path << " left";
    }
    std::printf("unpack power cuts: %zu operations, %zu cuts, %zu with the stamp, %zu whole\n",
                operations, cuts.size(), stamped, whole);
    EXPECT_GT(stamped, 0u);
}
