// Bytes above 127 in everything the game reads from outside or digests. The phone's processor
// (64-bit ARM) has an unsigned char where the desktop's is signed: code that lets a char's
// sign into a comparison, a shift or an index works on one and not on the other. These run
// natively in both builds (scripts/test-arm64 runs them under qemu), so each platform checks
// itself rather than a desktop build pretending with -funsigned-char.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "host/desktop/ResourceArchive.h"
#include "host/desktop/Script.h"
#include "host/desktop/Sha256.h"
#include "support/TempFolder.h"

namespace {

#if defined(__aarch64__)
static_assert(!std::numeric_limits<char>::is_signed, "the phone's ABI has an unsigned char");
#elif defined(__x86_64__)
static_assert(std::numeric_limits<char>::is_signed, "the desktop's ABI has a signed char");
#endif

std::string everyByte(bool descending = false) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(descending ? 255 - i : i);
    return bytes;
}

TEST(HighBytes, DigestsAreThePublishedOnes) {
    // Python's hashlib.sha256 of the same bytes.
    EXPECT_EQ(desktop::Sha256::hex(everyByte()),
              "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880");
    const std::string down = everyByte(true);
    EXPECT_EQ(desktop::Sha256::hex(down + down + down),
              "6791becefc91c9be9794f8e01087a64a3b07afb7699d2192885a8ee15361c875");
}

TEST(HighBytes, ArchiveNamesRefuseControlBytesOnlyAndKeepUtf8) {
    struct Case {
        std::string name;
        bool safe;
    };
    const Case cases[] = {
        {"bienvenue/\xc3\xa9t\xc3\xa9.png", true},  // UTF-8: every byte above 127
        {"\xff\xfe.png", true},                     // not UTF-8, still no control byte
        {"a\x7f.png", false},
        {"a\x1f.png", false},
        {"a\\b.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktop::isSafeEntryName(c.name), c.safe);
    }
}

TEST(HighBytes, ScriptFileNamesKeepTheirBytes) {
    const melvane::ParsedScript script =
        melvane::parseScript("# \xc3\xa9preuve\nscreenshot ruche-\xc3\xa9t\xc3\xa9.png\n");
    ASSERT_FALSE(script.error) << script.error->text();
    ASSERT_EQ(script.commands.size(), 1u);
    EXPECT_EQ(script.commands[0].file, "ruche-\xc3\xa9t\xc3\xa9.png");
}

class HighBytesStore : public testsupport::StorageTest {};

// Through the saved file and back: the XML escaping must pass every byte above 127 as it is.
TEST_F(HighBytesStore, StringsRoundTripThroughTheSavedFile) {
    const std::string text = "ruche \xc3\xa9t\xc3\xa9 \xf0\x9f\x90\x9d \xe2\x9c\x93";
    auto& store = engine::KeyValueStore::instance();
    store.setString("name", text);
    store.flush();
    restart();
    EXPECT_EQ(store.getString("name"), text);
}

}  // namespace
