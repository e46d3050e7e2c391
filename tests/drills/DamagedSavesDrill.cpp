// Damaged saves: every entry of both saved files replaced in turn by values the game never
// writes, and both files cut at every 64th byte. Each time the game starts, plays a minute,
// shuts down, and starts again on what it left: no crash, no hang, files that parse, a board
// the game could have made.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DrillSupport.h"
#include "engine/storage/SavedPlistFile.h"

namespace {

using drills::DrillFolder;
using engine::PlistArray;
using engine::PlistDict;
using engine::PlistInteger;
using engine::PlistValue;
using testsupport::readText;
using testsupport::writeText;

struct BadValue {
    const char* what;
    PlistValue value;
};

/// The four kinds of damage, each in a few forms.
std::vector<std::vector<BadValue>> badValueKinds() {
    PlistDict nested;
    nested.emplace("score", PlistValue(5.0));
    std::vector<std::vector<BadValue>> kinds(4);
    kinds[0] = {{"true", PlistValue(true)},
                {"array", PlistValue(PlistArray{PlistValue(1), PlistValue("x")})},
                {"dictionary", PlistValue(std::move(nested))}};
    kinds[1] = {{"huge integer", PlistValue(PlistInteger{false, ~0ull})},
                {"huge real", PlistValue(1e300)},
                {"long digits", PlistValue(std::string(100000, '9'))}};
    kinds[2] = {{"negative", PlistValue(-7)},
                {"most negative", PlistValue(PlistInteger{true, 1ull << 63})},
                {"negative real", PlistValue(-3.5)}};
    kinds[3] = {{"non-numeric text", PlistValue("12abc!")},
                {"empty text", PlistValue("")},
                {"nan", PlistValue("nan")}};
    return kinds;
}

/// Keys that one loop of the game treats alike (a slot of the layout, a bee level's price or
/// percentage) take one form of each kind, a different one from key to key; every other key
/// takes every form.
bool oneOfMany(const std::string& key) {
    for (const char* family :
         {"imageMove_", "imageBlock_", "beePercentage_", "_bee_price", "isBeeUpgrade"}) {
        if (key.find(family) != std::string::npos) return true;
    }
    return false;
}

std::vector<BadValue> badValuesFor(const std::string& key, size_t keyIndex) {
    std::vector<BadValue> values;
    for (auto& kind : badValueKinds()) {
        for (size_t form = 0; form < kind.size(); ++form) {
            if (!oneOfMany(key) || form == keyIndex % kind.size()) {
                values.push_back(std::move(kind[form]));
            }
        }
    }
    return values;
}

/// The busy saved state, made once per process and copied into each case's folder.
class Baseline {
public:
    static const Baseline& get() {
        static Baseline baseline;
        return baseline;
    }
    std::map<std::string, std::string> files;  ///< name -> bytes (the .bak copies included)
    PlistDict store, saved;

    void copyTo(const std::string& dir) const {
        for (const auto& [name, bytes] : files) writeText(dir + name, bytes);
    }

private:
    Baseline() {
        DrillFolder folder;
        drills::writeBusyState(folder.path());
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            files[entry.path().filename().string()] = readText(entry.path().string());
        }
        store = *engine::parsePlist(files.at(engine::KeyValueStore::kFileName));
        saved = *engine::parsePlist(files.at(NativeInterface::kSavedGameFile));
    }
};

/// One run of the drill on a prepared folder; failures name `what`.
void startPlayStop(const std::string& dir, const std::string& what) {
    SCOPED_TRACE(what);
    {
        drills::Game game(dir);
        ASSERT_NE(game.play(), nullptr);
        game.playFor(60.0);
        EXPECT_EQ(drills::layoutProblem(*game.play()), "");
    }
    EXPECT_EQ(drills::filesProblem(dir), "");
    // The next start takes what the last one left without recovering anything.
    engine::LogCapture log;
    drills::Game again(dir);
    ASSERT_NE(again.play(), nullptr);
    EXPECT_EQ(drills::layoutProblem(*again.play()), "");
    EXPECT_FALSE(log.contains("is damaged")) << "a saved file needed recovery";
}

enum class Which { Store, Saved };

struct EntryCase {
    Which file;
    std::string key;
    size_t index;
};

void PrintTo(const EntryCase& entry, std::ostream* out) {
    *out << (entry.file == Which::Store ? engine::KeyValueStore::kFileName
                                        : NativeInterface::kSavedGameFile)
         << " " << entry.key;
}

std::vector<EntryCase> entryCases() {
    std::vector<EntryCase> cases;
    for (const auto& [key, value] : Baseline::get().store) {
        cases.push_back({Which::Store, key, cases.size()});
    }
    for (const auto& [key, value] : Baseline::get().saved) {
        cases.push_back({Which::Saved, key, cases.size()});
    }
    return cases;
}

class DamagedEntryDrill : public ::testing::TestWithParam<EntryCase> {};

TEST_P(DamagedEntryDrill, GameStartsPlaysAndStopsWithEveryBadValue) {
    const EntryCase& entry = GetParam();
    const Baseline& baseline = Baseline::get();
    const char* fileName = entry.file == Which::Store ? engine::KeyValueStore::kFileName
                                                      : NativeInterface::kSavedGameFile;
    size_t index = 0;
    for (BadValue& bad : badValuesFor(entry.key, entry.index)) {
        if (!drills::caseRuns(entry.index + index++, 8)) continue;
        DrillFolder folder;
        baseline.copyTo(folder.path());
        PlistDict dict = entry.file == Which::Store ? baseline.store : baseline.saved;
        dict.insert_or_assign(entry.key, std::move(bad.value));
        writeText(folder.file(fileName), engine::serializePlist(dict));
        startPlayStop(folder.path(), std::string(fileName) + " " + entry.key + " = " + bad.what);
    }
}

std::string caseName(const ::testing::TestParamInfo<EntryCase>& info) {
    std::string name = info.param.file == Which::Store ? "store_" : "saved_";
    for (char ch : info.param.key) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Entries, DamagedEntryDrill, ::testing::ValuesIn(entryCases()), caseName);

/// A file cut at 0, 64, 128, ... bytes; the cuts are dealt out over a few shards that run
/// side by side.
struct CutCase {
    const char* file;
    size_t shard;
};
constexpr size_t kCutShards = 6;

void PrintTo(const CutCase& cut, std::ostream* out) {
    *out << cut.file << " shard " << cut.shard;
}

std::vector<CutCase> cutCases() {
    std::vector<CutCase> cases;
    for (const char* file : {engine::KeyValueStore::kFileName, NativeInterface::kSavedGameFile}) {
        for (size_t shard = 0; shard < kCutShards; ++shard) cases.push_back({file, shard});
    }
    return cases;
}

class TruncatedFileDrill : public ::testing::TestWithParam<CutCase> {};

TEST_P(TruncatedFileDrill, GameStartsFromTheLastGoodCopyAtEveryCut) {
    const std::string name = GetParam().file;
    const Baseline& baseline = Baseline::get();
    const std::string& whole = baseline.files.at(name);
    const PlistDict backup = *engine::parsePlist(baseline.files.at(name + ".bak"));
    ASSERT_GT(whole.size(), 64u * 10);
    for (size_t index = GetParam().shard; index * 64 < whole.size(); index += kCutShards) {
        if (!drills::caseRuns(index / kCutShards, 8 / kCutShards + 1)) continue;
        const size_t cut = index * 64;
        DrillFolder folder;
        baseline.copyTo(folder.path());
        writeText(folder.file(name), whole.substr(0, cut));
        {
            // What the game recovers is the last good copy, not empty values.
            drills::Game game(folder.path());
            ASSERT_NE(game.play(), nullptr);
            const PlistDict now = *engine::parsePlist(readText(folder.file(name)));
            EXPECT_EQ(now.size(), backup.size()) << "cut at " << cut;
            if (name == NativeInterface::kSavedGameFile) {
                EXPECT_EQ(NativeInterface::GetCoin(), 250000u) << "cut at " << cut;
            } else {
                EXPECT_EQ(NativeInterface::getCurLevel(), 3) << "cut at " << cut;
            }
        }
        startPlayStop(folder.path(), name + " cut at " + std::to_string(cut));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TruncatedFileDrill, ::testing::ValuesIn(cutCases()),
                         [](const auto& info) {
                             return std::string(info.param.file[0] == 'k' ? "keyvalues"
                                                                          : "savedgame") +
                                    "_" + std::to_string(info.param.shard);
                         });

// The store holds the first-start flag; losing the store entirely (damaged with no good copy,
// or deleted) must not make the next start zero the amounts the saved-game file still holds.
TEST(LostStoreDrill, SavedAmountsSurviveTheLossOfTheKeyValueStore) {
    const Baseline& baseline = Baseline::get();
    for (const char* loss : {"deleted", "damaged without a good copy"}) {
        SCOPED_TRACE(loss);
        DrillFolder folder;
        baseline.copyTo(folder.path());
        const std::string store = folder.file(engine::KeyValueStore::kFileName);
        std::filesystem::remove(store + ".bak");
        if (std::string(loss) == "deleted") {
            std::filesystem::remove(store);
        } else {
            writeText(store, "<?xml");
        }
        const unsigned long long price =
            engine::parsePlist(baseline.files.at(NativeInterface::kSavedGameFile))
                ->at("2_bee_price")
                .number()
                .value_or(0);
        drills::Game game(folder.path());
        ASSERT_NE(game.play(), nullptr);
        EXPECT_EQ(NativeInterface::GetCoin(), 250000u);
        EXPECT_EQ(NativeInterface::GetJar(), 40u);
        EXPECT_EQ(NativeInterface::getBeePrice(2), price);
        game.playFor(10.0);
        EXPECT_EQ(drills::layoutProblem(*game.play()), "");
    }
}

}  // namespace
