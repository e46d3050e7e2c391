// The desktop resource archive: packed and unpacked with the credential, and every bad archive
// refused before anything is written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BuildSettings.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/Storage.h"
#include "host/desktop/ResourceArchive.h"
#include "host/desktop/Sha256.h"
#include "host/desktop/tools/ArchivePacker.h"
#include "support/SimulatedDisk.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using desktop::ArchiveEntry;

namespace {

constexpr const char* kCredential = "abcdefghijklmnopqrstuvwxyz0123456789ab";

// A missing file reads as an empty string, so a check for empty content says nothing about
// existence; filesUnder tells that. Binary mode keeps the bytes as they are.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file under `root` but the cache's own stamp and lock.
std::vector<std::string> filesUnder(const fs::path& root) {
    std::vector<std::string> names;
    // The iterator throws on a missing folder, while a cache that was never made should just count
    // as holding no files.
    if (!fs::exists(root)) return names;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (name == desktop::kCacheStampName || name == desktop::kCacheLockName) continue;
        // The status is taken without following links, so a link to a folder is listed by name
        // instead of being passed over as a folder.
        if (!fs::is_directory(e.symlink_status())) {
            names.push_back(fs::relative(e.path(), root).generic_string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A scratch folder holding the archive, the cache folder inside it and a sibling that
// stands for "outside the cache".
class ResourceArchiveTest : public ::testing::Test {
protected:
    // The cache lies two levels down and is not created here, so the unpack has to make both
    // folders. One step up from it is still inside root, where expectNothingWritten looks.
    void SetUp() override {
        root = fs::path(folder_.path()).parent_path();
        cache = root / "play" / "cache";
        archive = root / "resources.melvane";
    }

    // The assertion leaves only this helper when packing fails; the test is marked failed but runs
    // on.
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

// The published test vectors, the long one fed in uneven pieces across block boundaries.
TEST(Sha256, GivesThePublishedDigests) {
    EXPECT_EQ(desktop::Sha256::hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(desktop::Sha256::hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: with the 0x80 byte and the 8-byte length the padded message is 65, one more than a
    // block, so the padding spills into a second one.
    EXPECT_EQ(desktop::Sha256::hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    desktop::Sha256 pieces;
    const std::string million(1000000, 'a');
    // Piece sizes run 1, 14, 27 and so on up to 105, then 21, staying between 13 and 109 after the
    // first, so 64-byte block edges fall at changing places inside the pieces. at moves by the old
    // step before the step changes.
    for (size_t at = 0, step = 1; at < million.size(); at += step, step = step % 97 + 13) {
        pieces.update(std::string_view(million).substr(at, step));
    }
    std::string hex;
    for (uint8_t b : pieces.finish()) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    EXPECT_EQ(hex, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(ResourceArchiveNames, OnlyRelativePathsInsideTheFolderAreSafe) {
    struct Case {
        const char* name;
        bool safe;
    };
    // Two dots count only as a whole path part: a..b.png and ..hidden pass, a/.. does not. A
    // trailing slash is allowed, while an empty name, a leading slash, a backslash, a drive prefix
    // and a control byte are refused.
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
    // Covers a file in a subfolder, which the unpack has to make, and one without bytes, which
    // still has to appear in the cache.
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
    // The new content has the same length as the old, so the unpack cannot go by file size to see
    // that the cache is out of date.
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
    // XOR with a non-zero value changes the byte whatever it was.
    flipped[200] = static_cast<char>(flipped[200] ^ 0x5a);
    // One whose directory claims a first file of 400 MB.
    std::string inflated = good;
    // PK 01 02 opens a record in the zip's central directory; the length is given so the string
    // holds exactly these four bytes.
    const size_t directory = inflated.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(directory, std::string::npos);
    const uint32_t claimed = 400u << 20;
    for (int b = 0; b < 4; ++b) {
        // The uncompressed size is at offset 24 of the record, lowest byte first: 400 MB is
        // 0x19000000, so the bytes become 00 00 00 19.
        inflated[directory + 24 + b] = static_cast<char>((claimed >> (8 * b)) & 0xff);
    }
    // Each round replaces the whole archive file and checks the folder at once, so a stray file
    // can be tied to the variant that caused it.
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
    // Both spellings lead to the same place, play/escaped.txt: one climbs out of the cache, the
    // other is absolute. It lies inside root, so a stray write would be found.
    for (const std::string& bad : {std::string("../escaped.txt"), outside}) {
        // A good entry first: it must not be written either. The packer makes no such archive.
        std::string error;
        const std::vector<ArchiveEntry> entries = {{"bg.png", "picture"}, {bad, "owned"}};
        ASSERT_FALSE(desktop::packResourceArchive(entries, archive.string(), kCredential, &error));
        // The manifest lists only the good entry, yet the expected reason is the bad name, so the
        // name has to be judged before the comparison with the manifest.
        ASSERT_TRUE(desktop::packEntriesAsGiven(
            {{desktop::kManifestName, desktop::manifestFor({entries[0]})}, entries[0], entries[1]},
            archive.string(), kCredential, &error));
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
    // An empty list on both sides would make the comparison pass without having compared a file.
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(filesUnder(cache), content);
    for (const std::string& name : content) {
        EXPECT_EQ(readFile(cache / name), readFile(fs::path(MELVANE_TEST_CONTENT_DIR) / name))
            << name;
    }
}

namespace {

// A zip holding only folder entries, as any zip tool makes them.
void writeFoldersOnlyZip(const fs::path& path) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr);
    ASSERT_GE(zip_dir_add(z, "fonts", ZIP_FL_ENC_UTF_8), 0);
    ASSERT_GE(zip_dir_add(z, "skeletons", ZIP_FL_ENC_UTF_8), 0);
    ASSERT_EQ(zip_close(z), 0);
}

// Lists entries without packing them, so a test can pair a manifest with an archive that does not
// match it.
std::string manifestWith(const std::vector<ArchiveEntry>& listed) {
    return desktop::manifestFor(listed);
}

}  // namespace

// Every archive that does not hold exactly what its manifest lists is refused before anything
// is written, and says why: it is the same failure to the player as a wrong credential.
TEST_F(ResourceArchiveTest, ArchivesThatDisagreeWithTheirManifestAreRefused) {
    const ArchiveEntry bg{"bg.png", "picture"}, title{"title.png", "title"};
    // The heading line "melvane manifest 1" with its newline takes 19 characters, so the first
    // entry line starts at index 19. The case with names out of order uses this to put the second
    // entry line ahead of the first.
    const std::string manifest = manifestWith({bg, title});
    struct Case {
        const char* what;
        std::vector<ArchiveEntry> entries;  // packed as given
        const char* reason;
    };
    // Each case expects its own words in the error, so a refusal for some other reason fails too.
    // TITLE is as long as title, so the size cannot give it away and the content itself has to be
    // checked. Cutting one character from the manifest takes the newline off its last line.
    const std::vector<Case> cases = {
        {"no manifest", {bg, title}, "no manifest"},
        {"a listed file missing", {{desktop::kManifestName, manifest}, bg}, "missing"},
        {"a file not listed",
         {{desktop::kManifestName, manifestWith({bg})}, bg, title},
         "not in its manifest"},
        {"other bytes of the same size",
         {{desktop::kManifestName, manifest}, bg, {"title.png", "TITLE"}},
         "differs"},
        {"another size", {{desktop::kManifestName, manifest}, bg, {"title.png", "t"}}, "differs"},
        {"a manifest listing nothing",
         {{desktop::kManifestName, "melvane manifest 1\n"}},
         "lists no content"},
        {"a manifest of another format", {{desktop::kManifestName, "bg.png\n"}, bg}, "malformed"},
        {"a manifest line cut short",
         {{desktop::kManifestName, manifest.substr(0, manifest.size() - 1)}, bg, title},
         "malformed"},
        {"names out of order",
         {{desktop::kManifestName, "melvane manifest 1\n" +
                                       manifest.substr(manifest.find('\n', 20) + 1) +
                                       manifest.substr(19, manifest.find('\n', 20) - 18)},
          bg,
          title},
         "malformed"},
        {"a listed name leaving the folder",
         {{desktop::kManifestName, manifestWith({{"../bg.png", "picture"}})}, bg},
         "malformed"},
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_TRUE(desktop::packEntriesAsGiven(c.entries, archive.string(), kCredential, &error))
            << c.what << ": " << error;
        EXPECT_FALSE(unpack(&error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        expectNothingWritten();
    }

    // An empty zip (no entry at all) and one of folders only.
    const std::string emptyZip("PK\x05\x06" + std::string(18, '\0'));
    // The end record alone: four signature bytes and 18 zeros, 22 bytes, which is a valid zip with
    // no entries.
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << emptyZip;
    std::string error;
    EXPECT_FALSE(unpack(&error));
    EXPECT_NE(error.find("no manifest"), std::string::npos) << error;
    expectNothingWritten();
    writeFoldersOnlyZip(archive);
    EXPECT_FALSE(unpack(&error));
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
    expectNothingWritten();
}

TEST_F(ResourceArchiveTest, ThePackerRefusesNoContentAndItsOwnManifestName) {
    std::string error;
    // The type is spelled out because there is also an overload taking a folder's path, and a bare
    // pair of braces would fit both.
    EXPECT_FALSE(desktop::packResourceArchive(std::vector<ArchiveEntry>{}, archive.string(),
                                              kCredential, &error));
    EXPECT_FALSE(desktop::packResourceArchive((root / "no-such-folder").string(), archive.string(),
                                              kCredential, &error));
    EXPECT_FALSE(desktop::packResourceArchive({{desktop::kManifestName, "x"}}, archive.string(),
                                              kCredential, &error));
    EXPECT_FALSE(desktop::packResourceArchive({{"a.png", "1"}, {"a.png", "2"}}, archive.string(),
                                              kCredential, &error));
    EXPECT_FALSE(fs::exists(archive));
}

// A cache that holds the archive's content is used as it is; anything less is unpacked again.
TEST_F(ResourceArchiveTest, OnlyACacheThatLacksTheContentIsWritten) {
    pack({{"bg.png", "picture"}, {"fonts/FRADM_0.TTF", "font"}});
    desktop::UnpackReport report;
    std::string error;
    ASSERT_TRUE(desktop::unpackResourceArchive(archive.string(), kCredential, cache.string(),
                                               &error, &report))
        << error;
    EXPECT_FALSE(report.alreadyUnpacked);
    EXPECT_EQ(report.filesWritten, 2u);

    struct stat before;
    ASSERT_EQ(::stat((cache / "bg.png").c_str(), &before), 0);
    ASSERT_TRUE(desktop::unpackResourceArchive(archive.string(), kCredential, cache.string(),
                                               &error, &report));
    EXPECT_TRUE(report.alreadyUnpacked);
    EXPECT_EQ(report.filesWritten, 0u);
    struct stat after;
    ASSERT_EQ(::stat((cache / "bg.png").c_str(), &after), 0);
    // The same inode means that the file was not replaced by a new one, which the contents alone
    // could not show.
    EXPECT_EQ(before.st_ino, after.st_ino);

    // Damage of every kind the stamp cannot know about, and a new archive. A damaged file of a
    // stamped cache is written again alone; anything else unpacks the whole archive.
    struct Damage {
        const char* what;
        std::function<void()> damage;
        // written counts the files of a full unpack, repaired those put back singly into a cache
        // whose stamp still matches; in each case here one of the two is 0.
        size_t written, repaired;
    };
    // The cases run in turn on the same cache, each starting from what the last one repaired.
    // Seven zeros are as many bytes as picture has, so that damage shows only in the content. The
    // new archive comes last because it changes what the cache should hold from then on.
    const std::vector<Damage> damages = {
        {"a file lost", [&] { fs::remove(cache / "fonts/FRADM_0.TTF"); }, 0, 1},
        {"a file cut", [&] { fs::resize_file(cache / "bg.png", 3); }, 0, 1},
        {"a file zeroed at its size",
         [&] { std::ofstream(cache / "bg.png") << std::string(7, '\0'); }, 0, 1},
        {"a link in its place",
         [&] {
             fs::remove(cache / "bg.png");
             fs::create_symlink(root / "resources.melvane", cache / "bg.png");
         },
         0, 1},
        {"the stamp lost", [&] { fs::remove(cache / desktop::kCacheStampName); }, 2, 0},
        {"the stamp changed",
         [&] { std::ofstream(cache / desktop::kCacheStampName) << "melvane cache 1\n0\n"; }, 2, 0},
        {"a new archive",
         [&] {
             pack({{"bg.png", "picturf"}, {"fonts/FRADM_0.TTF", "font"}});
         },
         2, 0},
    };
    for (const Damage& d : damages) {
        d.damage();
        ASSERT_TRUE(desktop::unpackResourceArchive(archive.string(), kCredential, cache.string(),
                                                   &error, &report))
            << d.what << ": " << error;
        EXPECT_FALSE(report.alreadyUnpacked) << d.what;
        EXPECT_EQ(report.filesWritten, d.written) << d.what;
        EXPECT_EQ(report.filesRepaired, d.repaired) << d.what;
        // symlink_status looks at the entry itself, so a link still in place would fail here even
        // though its target is a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache / "bg.png"))) << d.what;
        // Only the size is compared because the last case changes picture to picturf, both 7
        // bytes; the content is checked after the loop.
        EXPECT_EQ(readFile(cache / "bg.png").size(), 7u) << d.what;
        EXPECT_EQ(readFile(cache / "fonts/FRADM_0.TTF"), "font") << d.what;
    }
    EXPECT_EQ(readFile(cache / "bg.png"), "picturf");
    // The wrong credential is still refused when the cache is complete.
    EXPECT_FALSE(unpack(&error, "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"));
}

// A later start hashes only the files whose size, inode or change time differ from the stamp's
// record: none of an untouched cache, the one changed in place at its size (same inode, a new
// change time), and all of a cache stamped before the records existed, which is stamped anew.
TEST_F(ResourceArchiveTest, ALaterStartHashesOnlyWhatChangedSinceTheStamp) {
    pack({{"bg.png", "picture"}, {"fonts/FRADM_0.TTF", "font"}, {"a/b.txt", "bee"}});
    desktop::UnpackReport report;
    std::string error;
    auto start = [&] {
        EXPECT_TRUE(desktop::unpackResourceArchive(archive.string(), kCredential, cache.string(),
                                                   &error, &report))
            << error;
    };
    start();
    ASSERT_EQ(report.filesWritten, 3u);
    EXPECT_EQ(report.filesHashed, 0u);  // written from the checked archive
    const std::string stamp = readFile(cache / desktop::kCacheStampName);
    EXPECT_TRUE(stamp.starts_with("melvane cache 3\n")) << stamp;

    start();
    EXPECT_TRUE(report.alreadyUnpacked);
    EXPECT_EQ(report.filesHashed, 0u);
    EXPECT_EQ(readFile(cache / desktop::kCacheStampName), stamp);  // nothing written

    // Changed in place, same inode and size: only its change time tells.
    struct stat before, after;
    ASSERT_EQ(::stat((cache / "bg.png").c_str(), &before), 0);
    {
        const int fd = ::open((cache / "bg.png").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "X", 1, 0), 1);
        ::close(fd);
    }
    ASSERT_EQ(::stat((cache / "bg.png").c_str(), &after), 0);
    ASSERT_EQ(before.st_ino, after.st_ino);
    ASSERT_EQ(before.st_size, after.st_size);
    start();
    // Found, then checked again under the lock before it is repaired.
    EXPECT_EQ(report.filesHashed, 2u);
    EXPECT_EQ(report.filesRepaired, 1u);
    EXPECT_EQ(readFile(cache / "bg.png"), "picture");
    start();  // the repaired file was stamped again
    EXPECT_TRUE(report.alreadyUnpacked);
    EXPECT_EQ(report.filesHashed, 0u);

    // Only touched (a new change time, the same bytes): hashed once, found sound, stamped.
    ASSERT_EQ(::chmod((cache / "a/b.txt").c_str(), 0644), 0);
    start();
    EXPECT_TRUE(report.alreadyUnpacked);
    EXPECT_EQ(report.filesHashed, 1u);
    start();
    EXPECT_EQ(report.filesHashed, 0u);

    // A stamp of the previous version names the same archive without records: one full check.
    const std::string digest = stamp.substr(16, stamp.find('\n', 16) - 16);
    {
        std::ofstream old(cache / desktop::kCacheStampName, std::ios::trunc);
        old << "melvane cache 2\n" << digest << "\n";
    }
    start();
    EXPECT_TRUE(report.alreadyUnpacked);
    EXPECT_EQ(report.filesWritten, 0u);
    EXPECT_EQ(report.filesHashed, 3u);
    EXPECT_TRUE(readFile(cache / desktop::kCacheStampName).starts_with("melvane cache 3\n"));
    start();
    EXPECT_EQ(report.filesHashed, 0u);

    // A record that no longer fits (another file at the name, a stamp cut short) means a hash.
    fs::remove(cache / "a/b.txt");
    std::ofstream(cache / "a/b.txt") << "bee";
    std::string cut = readFile(cache / desktop::kCacheStampName);
    cut.resize(cut.size() - 3);
    std::ofstream(cache / desktop::kCacheStampName, std::ios::trunc) << cut;
    start();
    EXPECT_TRUE(report.alreadyUnpacked);
    EXPECT_EQ(report.filesHashed, 2u);
}

// Links planted in the cache (at the temporary names, at the files, at a folder) are never
// followed: their targets outside the cache stay as they were, and unfinished temporaries of
// an earlier unpack are removed.
TEST_F(ResourceArchiveTest, LinksInTheCacheAreNeverFollowed) {
    const fs::path victim = root / "victim.txt", victimDir = root / "victim-dir";
    std::ofstream(victim) << "precious";
    fs::create_directories(victimDir);
    fs::create_directories(cache);
    fs::create_symlink(victim, cache / "bg.png.part");
    fs::create_symlink(victim, cache / "title.png");
    fs::create_symlink(victimDir, cache / "fonts");
    std::ofstream(cache / "title.png.part.abcdefghijkl") << "left by a killed unpack";
    pack({{"bg.png", "picture"}, {"title.png", "title"}, {"fonts/FRADM_0.TTF", "font"}});
    desktop::UnpackReport report;
    std::string error;
    ASSERT_TRUE(desktop::unpackResourceArchive(archive.string(), kCredential, cache.string(),
                                               &error, &report))
        << error;
    EXPECT_EQ(report.staleRemoved, 2u);
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_TRUE(fs::is_empty(victimDir));
    // The links in the way are kept, set aside under names of their own.
    EXPECT_TRUE(fs::is_symlink(cache / "title.png.set-aside-1"));
    EXPECT_TRUE(fs::is_symlink(cache / "fonts.set-aside-1"));
    EXPECT_EQ(readFile(cache / "fonts/FRADM_0.TTF"), "font");
    EXPECT_EQ(readFile(cache / "title.png"), "title");
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(cache / "fonts")));
    EXPECT_EQ(report.setAside, 2u);
}

// A cache folder may be one of the player's own (--cache-dir): of what lies there, only names
// of our exact temporary shape for a file the manifest lists, in a folder it names, ever go.
TEST_F(ResourceArchiveTest, OnlyOurTemporariesInTheManifestFoldersAreRemoved) {
    fs::create_directories(cache / "fonts");
    fs::create_directories(cache / "downloads");
    // Each name misses on one point or more: film.mkv, photo.jpg, notes.txt and title.png are not
    // in the manifest, ABCDEF is upper case, downloads is not a folder it names, .partial is
    // another ending, and a single character after .tmp- is too short.
    const std::vector<std::string> theirs = {
        "film.mkv.part",
        "downloads/photo.jpg.part",
        "fonts/notes.txt.tmp-abcdef",
        "bg.png.tmp-ABCDEF",
        "downloads/bg.png.part.abcdefghijkl",
        "bg.png.partial",
        "fonts/FRADM_0.TTF.tmp-a",
        "title.png.part.abc",
    };
    // The shapes that go are .part alone, .part. with 12 characters and .tmp- with 6 lower-case
    // letters or digits, after a listed file's full path or the stamp's name.
    const std::vector<std::string> ours = {"bg.png.tmp-abc123", "fonts/FRADM_0.TTF.tmp-zz9zz9",
                                           "bg.png.part.abcdefghijkl", "bg.png.part",
                                           std::string(desktop::kCacheStampName) + ".tmp-q1w2e3"};
    for (const auto& name : theirs) std::ofstream(cache / name) << "theirs";
    for (const auto& name : ours) std::ofstream(cache / name) << "left by a killed unpack";
    pack({{"bg.png", "picture"}, {"fonts/FRADM_0.TTF", "font"}});
    desktop::UnpackReport report;
    std::string error;
    ASSERT_TRUE(desktop::unpackResourceArchive(archive.string(), kCredential, cache.string(),
                                               &error, &report))
        << error;
    EXPECT_EQ(report.staleRemoved, ours.size());
    for (const auto& name : theirs) EXPECT_EQ(readFile(cache / name), "theirs") << name;
    for (const auto& name : ours) EXPECT_FALSE(fs::exists(cache / name)) << name;
}

TEST_F(ResourceArchiveTest, WhatStandsInTheWayIsSetAsideNeverRemovedAndTheFileWritten) {
    struct Case {
        const char* name;
        const char* at;  ///< the listed name something stands at
        std::function<void(const fs::path&)> plant;
        const char* kept = "";  ///< a file inside what was planted, found again set aside
    };
    const fs::path victim = root / "victim.txt";
    const std::vector<Case> cases = {
        {"a folder with a file in it", "bg.png",
         [](const fs::path& p) {
             fs::create_directories(p);
             std::ofstream(p / "inside") << "kept";
         },
         "bg.png.set-aside-1/inside"},
        {"an empty folder", "fonts/FRADM_0.TTF",
         [](const fs::path& p) { fs::create_directories(p); }},
        {"a link", "bg.png", [&](const fs::path& p) { fs::create_symlink(victim, p); }},
        {"a fifo", "bg.png", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a file where a folder goes", "fonts", [](const fs::path& p) { std::ofstream(p) << "x"; }},
        {"a folder at the stamp", desktop::kCacheStampName,
         [](const fs::path& p) { fs::create_directories(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(cache);
        std::ofstream(victim) << "precious";
        fs::create_directories(cache / "fonts");
        if (std::string(c.at) == "fonts") fs::remove(cache / "fonts");
        c.plant(cache / c.at);
        pack({{"bg.png", "picture"}, {"fonts/FRADM_0.TTF", "font"}});
        desktop::UnpackReport report;
        std::string error;
        ASSERT_TRUE(desktop::unpackResourceArchive(archive.string(), kCredential, cache.string(),
                                                   &error, &report))
            << error;
        EXPECT_EQ(report.setAside, 1u);
        EXPECT_EQ(readFile(cache / "bg.png"), "picture");
        EXPECT_EQ(readFile(cache / "fonts/FRADM_0.TTF"), "font");
        EXPECT_TRUE(fs::exists(fs::symlink_status(cache / (std::string(c.at) + ".set-aside-1"))));
        EXPECT_EQ(readFile(victim), "precious");
        if (*c.kept) {
            EXPECT_EQ(readFile(cache / c.kept), "kept");
        }
        // The next start finds the cache whole and writes nothing.
        ASSERT_TRUE(desktop::unpackResourceArchive(archive.string(), kCredential, cache.string(),
                                                   &error, &report))
            << error;
        EXPECT_TRUE(report.alreadyUnpacked);
    }
}

// A start that finds another copy unpacking says so before it waits, not once it is done.
TEST_F(ResourceArchiveTest, WaitingOnAHeldUnpackLockIsLoggedAtOnce) {
    pack({{"bg.png", "picture"}});
    fs::create_directories(cache);
    const std::string lockPath = (cache / desktop::kCacheLockName).string();
    const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    engine::LogCapture log;
    std::string error;
    bool ok = false;
    std::thread start([&] { ok = unpack(&error); });
    // Only a bound that turns a hang into a failure: the line comes while the lock is held.
    for (int i = 0; i < 6000 && !log.contains("waiting for it"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool said = log.contains("another copy of the game is unpacking into " + cache.string());
    ::close(held);
    start.join();
    EXPECT_TRUE(said);
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(readFile(cache / "bg.png"), "picture");
}

// Copies of the game unpacking into one cache at once all succeed and leave it whole.
TEST_F(ResourceArchiveTest, UnpacksAtOnceIntoOneCacheAllSucceed) {
    std::vector<ArchiveEntry> entries;
    for (int i = 0; i < 40; ++i) {
        // Sizes run from 3000 to 3039, so no two files are alike although the letters repeat after
        // 26.
        entries.push_back({"f" + std::to_string(i) + ".png", std::string(3000 + i, 'a' + i % 26)});
    }
    pack(entries);
    constexpr int kCopies = 4;
    std::vector<std::thread> copies;
    std::vector<std::string> errors(kCopies);
    // One int for each thread: vector<bool> packs its values into shared words, and threads
    // writing neighbouring ones would race.
    std::vector<int> ok(kCopies, 0);
    for (int c = 0; c < kCopies; ++c) {
        // c is captured by value because the loop goes on changing it; the rest is shared by
        // reference and outlives the threads, which are joined below.
        copies.emplace_back([&, c] { ok[c] = unpack(&errors[c]) ? 1 : 0; });
    }
    for (std::thread& t : copies) t.join();
    for (int c = 0; c < kCopies; ++c) EXPECT_EQ(ok[c], 1) << errors[c];
    EXPECT_EQ(filesUnder(cache).size(), entries.size());
    for (const ArchiveEntry& e : entries) EXPECT_EQ(readFile(cache / e.name), e.bytes);
}

// A cache that holds the archive is checked from the archive's directory and manifest alone:
// content entries damaged in the file go unnoticed until the cache needs them, and then
// nothing is written. A path that is no archive file fails with its reason.
TEST_F(ResourceArchiveTest, ACompleteCacheReadsOnlyTheManifestOfTheArchive) {
    std::string noise(50000, '\0');
    // A fixed start value gives the same bytes on each run. Such bytes hardly compress, so
    // bg.png's data stay close to 50000 long and an offset of 20000 is well inside them.
    uint32_t x = 12345;
    // The multiplication wraps modulo 2^32, which is defined for unsigned values; the top 8 bits
    // are used, as the low ones repeat with short periods.
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    pack({{"bg.png", noise}, {"title.png", noise + "t"}});
    std::string error;
    ASSERT_TRUE(unpack(&error)) << error;
    std::string damaged = readFile(archive);
    const size_t middle = damaged.find("bg.png") + 20000;  // inside bg.png's encrypted data
    damaged[middle] = static_cast<char>(damaged[middle] ^ 0x5a);
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << damaged;

    desktop::UnpackReport report;
    ASSERT_TRUE(desktop::unpackResourceArchive(archive.string(), kCredential, cache.string(),
                                               &error, &report))
        << error;
    EXPECT_TRUE(report.alreadyUnpacked);

    // title.png's own entry is intact, but putting it back needs the archive's content, and the
    // damage to bg.png stops that before a write.
    fs::remove(cache / "title.png");
    EXPECT_FALSE(unpack(&error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    EXPECT_EQ(filesUnder(cache), std::vector<std::string>{"bg.png"});

    // One path does not exist and the other is a folder, made by the unpack above.
    for (const fs::path& path : {root / "none.melvane", root / "play"}) {
        EXPECT_FALSE(desktop::unpackResourceArchive(path.string(), kCredential,
                                                    (root / "other").string(), &error))
            << path;
        EXPECT_NE(error.find("cannot be read: " + path.string()), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(root / "other")) << path;
    }
}

namespace {

// The entries of a zip as stored (the sealed bytes), in its order.
std::vector<ArchiveEntry> storedEntries(const fs::path& path) {
    std::vector<ArchiveEntry> entries;
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!z) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        std::string bytes(st.size, '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (f) {
            zip_fread(f, bytes.data(), bytes.size());
            zip_fclose(f);
        }
        entries.push_back({st.name, bytes});
    }
    zip_discard(z);
    return entries;
}

// Writes `entries` stored as they are, with `comment` as the zip's comment.
void writeStoredZip(const fs::path& path, const std::vector<ArchiveEntry>& entries,
                    const std::string& comment) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr);
    zip_set_archive_comment(z, comment.data(), static_cast<zip_uint16_t>(comment.size()));
    for (const ArchiveEntry& e : entries) {
        zip_source_t* src = zip_source_buffer(z, e.bytes.data(), e.bytes.size(), 0);
        const zip_int64_t i = zip_file_add(z, e.name.c_str(), src, 0);
        ASSERT_GE(i, 0);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

}  // namespace

// One content packed twice with one credential gives one archive, byte for byte (a package
// build is reproducible); another credential seals every entry anew. A sealed file is bound to
// its name: moved to another name it is refused, as is an archive of the older zip-AES format.
TEST_F(ResourceArchiveTest, OneContentGivesOneArchiveAndEverySealIsBoundToItsName) {
    const std::vector<ArchiveEntry> content{{"bg.png", std::string(4000, 'p')},
                                            {"title.png", std::string(4000, 'p')}};
    pack(content);
    const std::string first = readFile(archive);
    pack(content);
    EXPECT_EQ(readFile(archive), first);
    // One content under two names still gets two nonces (the first 12 bytes of each seal).
    const std::vector<ArchiveEntry> sealed = storedEntries(archive);
    ASSERT_EQ(sealed.size(), 3u);
    EXPECT_NE(sealed[1].bytes.substr(0, 12), sealed[2].bytes.substr(0, 12));

    pack(content, "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
    const std::vector<ArchiveEntry> other = storedEntries(archive);
    ASSERT_EQ(other.size(), 3u);
    for (size_t i = 0; i < other.size(); ++i) EXPECT_NE(other[i].bytes, sealed[i].bytes) << i;

    std::vector<ArchiveEntry> swapped = sealed;
    std::swap(swapped[1].bytes, swapped[2].bytes);
    writeStoredZip(archive, swapped, "melvane archive 2");
    std::string error;
    EXPECT_FALSE(unpack(&error));
    EXPECT_NE(error.find("does not open it"), std::string::npos) << error;
    expectNothingWritten();

    writeStoredZip(archive, sealed, "");
    EXPECT_FALSE(unpack(&error));
    EXPECT_NE(error.find("not of this game's format"), std::string::npos) << error;
    expectNothingWritten();

    writeStoredZip(archive, sealed, "melvane archive 2");
    EXPECT_TRUE(unpack(&error)) << error;
    EXPECT_EQ(filesUnder(cache), (std::vector<std::string>{"bg.png", "title.png"}));
}

namespace {

// A moment one thread waits for and another makes happen; the bound only turns a hang into a
// failure.
class Moment {
public:
    void happen() {
        std::lock_guard lock(mutex_);
        happened_ = true;
        changed_.notify_all();
    }
    bool await() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return happened_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool happened_ = false;
};

// The real file system, with a hook on the cache lock's name and on taking the lock.
class LockWatch final : public testsupport::DiskView {
public:
    LockWatch() : DiskView(engine::realFileSystem()) {}
    std::function<void()> afterFirstLookAtTheLock;  // the first lstat of the lock file
    std::function<void(int result, int err)> afterFirstLock;

    int lstat(const std::string& p, struct stat* st) override {
        const int result = DiskView::lstat(p, st);
        const int err = errno;
        if (!looked_ && fs::path(p).filename() == desktop::kCacheLockName) {
            looked_ = true;
            if (afterFirstLookAtTheLock) afterFirstLookAtTheLock();
        }
        errno = err;
        return result;
    }
    int lockExclusive(int fd) override {
        const int result = DiskView::lockExclusive(fd);
        const int err = errno;
        if (!locked_) {
            locked_ = true;
            if (afterFirstLock) afterFirstLock(result, err);
        }
        errno = err;
        return result;
    }

private:
    bool looked_ = false;
    bool locked_ = false;
};

}  // namespace

// Two copies start at once on a cache without a lock file: the first finds the name free, and
// before it goes on the second makes the lock file and takes the lock. The first must then wait
// for that lock, not make a lock file of its own beside it (two holders would unpack at once,
// each removing the other's temporaries as stale).
TEST_F(ResourceArchiveTest, TwoCopiesThatBothFindTheLockNameFreeTakeTurns) {
    pack({{"bg.png", std::string(3000, 'b')}, {"title.png", std::string(3000, 't')}});
    auto watchFirst = std::make_unique<LockWatch>();
    auto watchSecond = std::make_unique<LockWatch>();
    LockWatch& first = *watchFirst;
    LockWatch& second = *watchSecond;
    Moment firstLooked, secondHolds, firstTried;
    int firstLockResult = 0;
    int firstLockErrno = 0;
    first.afterFirstLookAtTheLock = [&] {
        firstLooked.happen();
        EXPECT_TRUE(secondHolds.await());
    };
    first.afterFirstLock = [&](int result, int err) {
        firstLockResult = result;
        firstLockErrno = err;
        firstTried.happen();
    };
    second.afterFirstLock = [&](int result, int) {
        EXPECT_EQ(result, 0);
        secondHolds.happen();
        EXPECT_TRUE(firstTried.await());  // the lock stays held until the first has tried it
    };
    engine::Storage::Options firstOptions;
    firstOptions.fileSystem = std::move(watchFirst);
    firstOptions.writablePath = (root / "data1").string() + "/";
    engine::Runtime firstRuntime(std::move(firstOptions));
    engine::Storage& firstStorage = firstRuntime.storage();
    engine::Storage::Options secondOptions;
    secondOptions.fileSystem = std::move(watchSecond);
    secondOptions.writablePath = (root / "data2").string() + "/";
    engine::Runtime secondRuntime(std::move(secondOptions));
    engine::Storage& secondStorage = secondRuntime.storage();

    std::string firstError, secondError;
    desktop::UnpackReport firstReport, secondReport;
    bool firstOk = false, secondOk = false;
    std::thread firstCopy([&] {
        firstOk = desktop::unpackResourceArchive(archive.string(), kCredential, cache.string(),
                                                 &firstError, &firstReport, &firstStorage);
    });
    ASSERT_TRUE(firstLooked.await());
    std::thread secondCopy([&] {
        secondOk = desktop::unpackResourceArchive(archive.string(), kCredential, cache.string(),
                                                  &secondError, &secondReport, &secondStorage);
    });
    secondCopy.join();
    firstCopy.join();

    EXPECT_TRUE(secondOk) << secondError;
    EXPECT_TRUE(firstOk) << firstError;
    EXPECT_EQ(firstLockResult, -1) << "the first copy held a lock beside the second's";
    EXPECT_EQ(firstLockErrno, EWOULDBLOCK);
    EXPECT_EQ(secondReport.filesWritten, 2u);
    EXPECT_TRUE(firstReport.alreadyUnpacked);
}
