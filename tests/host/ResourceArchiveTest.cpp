// The desktop resource archive: packed and unpacked with the credential, and every bad archive
// refused before anything is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BuildSettings.h"
#include "host/desktop/ResourceArchive.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using desktop::ArchiveEntry;

namespace {

constexpr const char* kCredential = "abcdefghijklmnopqrstuvwxyz0123456789ab";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> filesUnder(const fs::path& root) {
    std::vector<std::string> names;
    if (!fs::exists(root)) return names;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), root).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A scratch folder holding the archive, the cache folder inside it and a sibling that
// stands for "outside the cache".
class ResourceArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(folder_.path()).parent_path();
        cache = root / "play" / "cache";
        archive = root / "resources.melvane";
    }

    void pack(const std::vector<ArchiveEntry>& entries, const char* credential = kCredential) {
        std::string error;
        ASSERT_TRUE(desktop::packResourceArchive(entries, archive.string(), credential, &error))
            << error;
    }
    bool unpack(std::string* error, const char* credential = kCredential) {
        return desktop::unpackResourceArchive(archive.string(), credential, cache.string(), error);
    }
    // Nothing at all was written: no file anywhere under the scratch folder but the archive.
    void expectNothingWritten() {
        std::vector<std::string> files = filesUnder(root);
        EXPECT_EQ(files, std::vector<std::string>{"resources.melvane"});
    }

    testsupport::TempFolder folder_;
    fs::path root, cache, archive;
};

}  // namespace

TEST(ResourceArchiveNames, OnlyRelativePathsInsideTheFolderAreSafe) {
    struct Case {
        const char* name;
        bool safe;
    };
    const Case cases[] = {
        {"bg.png", true},
        {"sub/dir/bee.json", true},
        {"a..b.png", true},
        {"..hidden", true},
        {"dir/", true},
        {"", false},
        {"/etc/passwd", false},
        {"../escape", false},
        {"a/../../escape", false},
        {"a/..", false},
        {"..", false},
        {"a\\..\\b", false},
        {"C:/windows", false},
        {"bad\nname", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktop::isSafeEntryName(c.name), c.safe) << '"' << c.name << '"';
    }
}

TEST_F(ResourceArchiveTest, RightCredentialUnpacksEveryFile) {
    const std::string big(200000, 'x');
    pack({{"bg.png", "picture"}, {"fonts/FRADM_0.TTF", big}, {"empty.txt", ""}});
    std::string error;
    ASSERT_TRUE(unpack(&error)) << error;
    EXPECT_EQ(filesUnder(cache),
              (std::vector<std::string>{"bg.png", "empty.txt", "fonts/FRADM_0.TTF"}));
    EXPECT_EQ(readFile(cache / "bg.png"), "picture");
    EXPECT_EQ(readFile(cache / "fonts/FRADM_0.TTF"), big);
}

TEST_F(ResourceArchiveTest, RepeatedUnpackReplacesTheFiles) {
    pack({{"bg.png", "old"}});
    std::string error;
    ASSERT_TRUE(unpack(&error)) << error;
    pack({{"bg.png", "new"}});
    ASSERT_TRUE(unpack(&error)) << error;
    EXPECT_EQ(readFile(cache / "bg.png"), "new");
    EXPECT_EQ(filesUnder(cache), std::vector<std::string>{"bg.png"});
}

TEST_F(ResourceArchiveTest, WrongCredentialWritesNothing) {
    pack({{"bg.png", "picture"}, {"title.png", "title"}});
    std::string error;
    EXPECT_FALSE(unpack(&error, "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"));
    EXPECT_NE(error.find("credential"), std::string::npos) << error;
    expectNothingWritten();
}

TEST_F(ResourceArchiveTest, DamagedArchiveWritesNothing) {
    pack({{"bg.png", std::string(5000, 'p')}, {"title.png", std::string(5000, 't')}});
    const std::string good = readFile(archive);
    // A cut archive, and one whose data were changed in the middle of the first file.
    std::string cut = good.substr(0, good.size() / 2);
    std::string flipped = good;
    flipped[200] = static_cast<char>(flipped[200] ^ 0x5a);
    // One whose directory claims a first file of 400 MB.
    std::string inflated = good;
    const size_t directory = inflated.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(directory, std::string::npos);
    const uint32_t claimed = 400u << 20;
    for (int b = 0; b < 4; ++b) {
        inflated[directory + 24 + b] = static_cast<char>((claimed >> (8 * b)) & 0xff);
    }
    for (const std::string& bytes : {cut, flipped, inflated, std::string("not a zip at all")}) {
        std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
        std::string error;
        EXPECT_FALSE(unpack(&error));
        EXPECT_FALSE(error.empty());
        expectNothingWritten();
    }
}

TEST_F(ResourceArchiveTest, EntriesLeavingTheCacheFolderRefuseTheWholeArchive) {
    const std::string outside = (root / "play" / "escaped.txt").string();
    for (const std::string& bad : {std::string("../escaped.txt"), outside}) {
        // A good entry first: it must not be written either.
        pack({{"bg.png", "picture"}, {bad, "owned"}});
        std::string error;
        EXPECT_FALSE(unpack(&error)) << bad;
        EXPECT_NE(error.find("outside the cache folder"), std::string::npos) << error;
        expectNothingWritten();
    }
}

TEST_F(ResourceArchiveTest, UnencryptedEntryIsRefused) {
    // A zip with one stored, unencrypted file (as any zip tool would make it).
    std::vector<unsigned char> zip = {
        0x50, 0x4b, 0x03, 0x04, 0x0a, 0,    0,    0,    0,    0,    0, 0, 0x21, 0, 0x8a,
        0x8c, 0x2c, 0x3c, 2,    0,    0,    0,    2,    0,    0,    0, 1, 0,    0, 0,
        'a',  'h',  'i',  0x50, 0x4b, 1,    2,    0x14, 3,    0x0a, 0, 0, 0,    0, 0,
        0,    0,    0,    0x21, 0,    0x8a, 0x8c, 0x2c, 0x3c, 2,    0, 0, 0,    2, 0,
        0,    0,    1,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0,    0, 0x80,
        1,    0,    0,    0,    0,    'a',  0x50, 0x4b, 5,    6,    0, 0, 0,    0, 1,
        0,    1,    0,    0x2f, 0,    0,    0,    0x21, 0,    0,    0, 0, 0};
    std::string error;
    auto entries = desktop::readResourceArchive(
        std::string_view(reinterpret_cast<const char*>(zip.data()), zip.size()), kCredential,
        &error);
    EXPECT_FALSE(entries);
    EXPECT_FALSE(error.empty());
}

TEST_F(ResourceArchiveTest, BuiltArchiveHoldsTheContentAndOpensWithTheBuildCredential) {
    std::string error;
    ASSERT_TRUE(desktop::unpackResourceArchive(MELVANE_RESOURCE_ARCHIVE, archiveCredential(),
                                               cache.string(), &error))
        << error;
    std::vector<std::string> content = filesUnder(MELVANE_TEST_CONTENT_DIR);
    if (content.empty()) content.push_back(desktop::kArchiveMarkerName);
    EXPECT_EQ(filesUnder(cache), content);
    for (const std::string& name : content) {
        if (name == desktop::kArchiveMarkerName) continue;
        EXPECT_EQ(readFile(cache / name), readFile(fs::path(MELVANE_TEST_CONTENT_DIR) / name))
            << name;
    }
}
