// The seed corpora of the fuzz targets (damaged and odd files) and a few 10 MB inputs made at
// run time go through the reader and the store's loader: refused or read, never a crash, and
// the store can always save again afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <filesystem>
#include <random>

#include "engine/core/Log.h"
#include "engine/storage/KeyValueStore.h"
#include "engine/storage/PropertyList.h"
#include "support/TempFolder.h"

namespace {

using testsupport::exists;
using testsupport::readText;
using testsupport::writeText;

// Lists the regular files directly inside one target's corpus folder, without going into
// subfolders. A missing folder makes directory_iterator throw, so the calling test fails instead
// of passing with nothing to read.
std::vector<std::filesystem::path> corpus(const char* target) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(std::string(MELVANE_SOURCE_DIR) +
                                                             "/fuzz/corpus/" + target)) {
        if (e.is_regular_file()) files.push_back(e.path());
    }
    // directory_iterator gives no particular order; sorting keeps runs and their traces
    // comparable.
    std::sort(files.begin(), files.end());
    return files;
}

class DamagedCorpus : public testsupport::StorageTest {
protected:
    // Puts `bytes` in place as the store's file and loads it; true when it was read as good.
    bool loadAsStore(const std::string& bytes) {
        auto& store = engine::KeyValueStore::instance();
        // The helper runs many times on one store path. A ".damaged" file left by an earlier call
        // would fail the check below for a good input.
        for (const char* suffix : {"", ".bak", ".damaged"}) {
            std::filesystem::remove(store.filePath() + suffix);
        }
        writeText(store.filePath(), bytes);
        // The capture has to start before the reload, because a load that logs nothing is what
        // counts as good here.
        engine::LogCapture capture;
        store.reload();
        const bool good = capture.lines().empty();
        // The set-aside copy must exist exactly when the load complained, and it must hold the
        // refused bytes unchanged.
        EXPECT_EQ(exists(store.filePath() + ".damaged"), !good);
        if (!good) {
            EXPECT_EQ(readText(store.filePath() + ".damaged"), bytes);
        }
        // Good or refused, the store must still take a value. The second reload comes between the
        // flush and the check, so the 7 has to have gone through the file.
        store.setInt("probe", 7);
        store.flush();
        store.reload();
        EXPECT_EQ(store.getInt("probe"), 7);
        return good;
    }
};

TEST_F(DamagedCorpus, EverySeedIsReadOrRefusedAndTheStoreRecovers) {
    int good = 0, refused = 0;
    for (const char* target : {"fuzz_plist", "fuzz_keyvalue_store"}) {
        for (const auto& file : corpus(target)) {
            SCOPED_TRACE(file.string());
            const std::string bytes = readText(file.string());
            std::string error;
            // The bare parser is the reference: the store must accept exactly the seeds that it
            // accepts.
            const bool parses = engine::parsePlist(bytes, &error).has_value();
            EXPECT_EQ(loadAsStore(bytes), parses) << error;
            (parses ? good : refused)++;
        }
    }
    // Floors over both folders together, at least 6 good and 11 refused, so a corpus that has lost
    // its files or one of its kinds fails.
    EXPECT_GT(good, 5);
    EXPECT_GT(refused, 10);
}

TEST_F(DamagedCorpus, NamedSeedsGoTheWayTheirNamesSay) {
    const std::string dir = std::string(MELVANE_SOURCE_DIR) + "/fuzz/corpus/fuzz_plist/";
    for (const char* name :
         {"valid.plist", "nested_ok.plist", "huge_numbers.plist", "bad_numbers.plist",
          "entities.plist", "plistlib_written.plist", "bare_dict.plist", "duplicate_keys.plist",
          "undefined_entity.plist"}) {  // kept as the text "&nope;"
        EXPECT_TRUE(engine::parsePlist(readText(dir + name))) << name;
    }
    for (const char* name :
         {"truncated.plist", "truncated_in_tag.plist", "empty.plist", "garbage.bin",
          "nul_bytes.bin", "wrong_root_array.plist", "wrong_root_html.xml",
          "wrong_root_string.plist", "nested_too_deep.plist", "key_without_value.plist",
          "value_without_key.plist", "unknown_element.plist"}) {
        EXPECT_FALSE(engine::parsePlist(readText(dir + name))) << name;
    }
}

// Reals beyond the range of a double stop at the largest finite value of their sign instead of
// becoming infinite, and one too small becomes 0.0. The integer's magnitude is compared as
// unsigned 64-bit.
TEST_F(DamagedCorpus, HugeNumbersSaturate) {
    const auto dict = engine::parsePlist(
        readText(std::string(MELVANE_SOURCE_DIR) + "/fuzz/corpus/fuzz_plist/huge_numbers.plist"));
    ASSERT_TRUE(dict);
    EXPECT_EQ(*dict->at("score").real(), DBL_MAX);
    EXPECT_EQ(*dict->at("jar").real(), -DBL_MAX);
    EXPECT_EQ(*dict->at("tiny").real(), 0.0);
    EXPECT_EQ(dict->at("lastBee").integer()->magnitude, UINT64_MAX);
    EXPECT_EQ(*dict->at("digits").real(), DBL_MAX);
}

constexpr size_t kTenMegabytes = 10 * 1024 * 1024;

TEST_F(DamagedCorpus, TenMegabytesOfGoodEntriesLoad) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    int n = 0;
    // An entry takes 40 bytes for n = 0 and 50 once n has six digits, so the loop makes about
    // 214,000 of them. It ends with n as the count, which makes n - 1 the last key.
    while (text.size() < kTenMegabytes) {
        text += "\t<key>key_" + std::to_string(n) + "</key>\n\t<integer>" + std::to_string(n) +
                "</integer>\n";
        ++n;
    }
    text += "</dict>\n</plist>\n";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(loadAsStore(text));
    // loadAsStore has already flushed and reloaded, so the last entry is checked after a rewrite
    // as well as a first read.
    EXPECT_EQ(engine::KeyValueStore::instance().getInt("key_" + std::to_string(n - 1)), n - 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST_F(DamagedCorpus, TenMegabyteDamageIsRefused) {
    // The fixed seed gives the same garbage on every run; the cast keeps the low eight bits of
    // each number.
    std::mt19937 rng(99);
    std::string garbage(kTenMegabytes, '\0');
    for (char& c : garbage) c = static_cast<char>(rng());
    EXPECT_FALSE(loadAsStore(garbage));

    // At 7 bytes a tag this opens nearly 1.5 million arrays, enough to exhaust the stack of a
    // reader that recursed without a limit.
    std::string deep = "<plist version=\"1.0\"><dict><key>k</key>";
    while (deep.size() < kTenMegabytes) deep += "<array>";
    EXPECT_FALSE(loadAsStore(deep));  // truncated, and far too deep had it been closed

    std::string longString = "<plist version=\"1.0\"><dict><key>k</key><string>";
    longString.append(kTenMegabytes, 'x');
    EXPECT_FALSE(loadAsStore(longString));  // cut before its end
    // The same text with its end added loads, so the refusal above came from the missing end and
    // not from the length.
    EXPECT_TRUE(loadAsStore(longString + "</string></dict></plist>"));
    EXPECT_EQ(engine::KeyValueStore::instance().getString("k").size(), kTenMegabytes);
}

}  // namespace
