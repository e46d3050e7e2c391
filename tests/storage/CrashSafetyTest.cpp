// A process killed at any moment while it flushes the key-value store leaves a file that
// parses and holds either the value it had or the one being written.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/storage/KeyValueStore.h"
#include "engine/storage/PropertyList.h"
#include "support/CrashLoop.h"
#include "support/TempFolder.h"

namespace {

class KeyValueCrashSafety : public testsupport::StorageTest {};

TEST_F(KeyValueCrashSafety, SigkillAtRandomMomentsNeverLeavesABrokenFile) {
    auto& store = engine::KeyValueStore::instance();
    store.setInt("counter", 0);
    store.setString("padding", std::string(4000, 'p'));  // a file of some size to cut into
    store.flush();
    uint64_t expected = 0;
    int rounds = 0, cutMidWrite = 0;
    for (auto delay : testsupport::killMoments(202402001, 200)) {
        const uint64_t acked = testsupport::runAndKill(
            expected + 1,
            [](uint64_t i) {
                auto& s = engine::KeyValueStore::instance();
                s.setInt("counter", static_cast<int>(i));
                s.flush();
            },
            delay);
        std::string error;
        auto dict = engine::parsePlist(testsupport::readText(store.filePath()), &error);
        ASSERT_TRUE(dict.has_value()) << "round " << rounds << ": " << error;
        if (testsupport::exists(store.filePath() + ".bak")) {
            ASSERT_TRUE(engine::parsePlist(testsupport::readText(store.filePath() + ".bak")));
        }
        // A temporary file left behind means the kill came in the middle of a write.
        if (testsupport::takeTemporaries(folder_.path()) > 0) ++cutMidWrite;
        store.reload();
        const uint64_t found = static_cast<uint64_t>(store.getInt("counter", -1));
        ASSERT_TRUE(found == acked || found == acked + 1)
            << "round " << rounds << ": found " << found << ", last written " << acked;
        EXPECT_EQ(store.getString("padding").size(), 4000u);
        EXPECT_FALSE(testsupport::exists(store.filePath() + ".damaged"));
        expected = found;
        ++rounds;
    }
    EXPECT_GT(expected, 0u);  // the children did get writes done
    RecordProperty("killedMidWrite", cutMidWrite);
    std::printf("killed in the middle of a write in %d of %d rounds\n", cutMidWrite, rounds);
}

}  // namespace
