// A recording is outside input: a replay writes only into its data folder and its output
// folder, takes in only the game's own saved files, and leaves no temporary folder behind;
// a recording is made only into a folder it creates.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "MelvaneRun.h"

namespace melvane::testing {
namespace {

// Puts `line` into the recording's script after its seed.
void addLine(const fs::path& rec, const std::string& line) {
    std::ifstream in(rec / "script.txt");
    std::string script((std::istreambuf_iterator<char>(in)), {});
    script.insert(script.find('\n') + 1, line + "\n");
    std::ofstream(rec / "script.txt", std::ios::trunc) << script;
}

class RecordingSafetyTest : public MelvaneRun {
protected:
    void SetUp() override {
        MelvaneRun::SetUp();
        if (IsSkipped()) return;
        // The replays' temporary folders go here, where the test can see what is left.
        tmp_ = dir_ / "tmp";
        fs::create_directories(tmp_);
        const char* old = std::getenv("TMPDIR");
        oldTmp_ = old ? old : "";
        hadTmp_ = old != nullptr;
        setenv("TMPDIR", tmp_.c_str(), 1);
        // Something outside every folder the runs are given, which no run may read or change.
        victim_ = dir_ / "victim.txt";
        std::ofstream(victim_) << "the player's own file\n";
        ASSERT_EQ(runScript("wait 1\n", 5), 0) << stderr_;  // a data folder with saved files
        ASSERT_EQ(runScript("wait 1\n", 5, {"--record", "good"}), 0) << stderr_;
    }
    void TearDown() override {
        if (hadTmp_) {
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        MelvaneRun::TearDown();
    }

    /// A copy of the good recording under `name`.
    fs::path copyOfGood(const std::string& name) {
        fs::copy(dir_ / "good", dir_ / name, fs::copy_options::recursive);
        return dir_ / name;
    }
    std::size_t leftInTmp() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(tmp_), {}));
    }

    fs::path tmp_, victim_;
    std::string oldTmp_;
    bool hadTmp_ = false;
};

TEST_F(RecordingSafetyTest, AHostileRecordingIsRefusedWithOneLineAndTouchesNothingOutside) {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& rec, const fs::path& victim);
        const char* message;
    };
    const Case cases[] = {
        {"relative dump",
         [](const fs::path& r, const fs::path&) { addLine(r, "dump ../victim.json"); },
         "script:2: a recording writes only plain file names, not '../victim.json'"},
        {"absolute screenshot",
         [](const fs::path& r, const fs::path& v) {
             addLine(r, "screenshot " + v.parent_path().string() + "/shot.png");
         },
         "script:2: a recording writes only plain file names"},
        {"script through a link",
         [](const fs::path& r, const fs::path&) {
             fs::rename(r / "script.txt", r / "real.txt");
             fs::create_symlink("real.txt", r / "script.txt");
         },
         "script:0: cannot read"},
        {"script is a fifo",
         [](const fs::path& r, const fs::path&) {
             fs::remove(r / "script.txt");
             mkfifo((r / "script.txt").c_str(), 0600);
         },
         "not a regular file"},
        {"saved file through a link",
         [](const fs::path& r, const fs::path& v) {
             fs::remove(r / "start" / "keyvalues.plist");
             fs::create_symlink(v, r / "start" / "keyvalues.plist");
         },
         "keyvalues.plist: it is a link"},
        {"a file that is not the game's",
         [](const fs::path& r, const fs::path&) { std::ofstream(r / "start" / "notes.json"); },
         "notes.json is not a saved file of the game"},
        {"saved file over the cap",
         [](const fs::path& r, const fs::path&) {
             fs::resize_file(r / "start" / "savedgamedata.plist", 64u << 20);  // sparse
         },
         "larger than a saved file may be"},
        {"start is a link",
         [](const fs::path& r, const fs::path& v) {
             fs::remove_all(r / "start");
             fs::create_symlink(v.parent_path() / "data", r / "start");
         },
         "no start/ folder"},
    };
    const auto before = dataFiles();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path rec = copyOfGood("bad" + std::to_string(++n));
        c.spoil(rec, victim_);
        const fs::path replay = dir_ / ("replay" + std::to_string(n));
        EXPECT_EQ(run({"--replay", rec.filename().string(), "--data-dir", replay.string(),
                       "--cache-dir", "cache"}),
                  2);
        // Nothing of a refused recording stays in the data folder the player named.
        EXPECT_TRUE(!fs::exists(replay) || fs::is_empty(replay));
        EXPECT_NE(stderr_.find(c.message), std::string::npos) << stderr_;
        EXPECT_EQ(stderr_.find("replaying"), std::string::npos) << "the replay started";
        EXPECT_EQ(leftInTmp(), 0u);
        EXPECT_EQ(run({"--replay", rec.filename().string(), "--cache-dir", "cache"}), 2);
        EXPECT_EQ(leftInTmp(), 0u) << "the temporary data folder stays";
    }
    EXPECT_EQ(readFile("victim.txt"), "the player's own file\n");
    EXPECT_FALSE(fs::exists(dir_ / "victim.json"));
    EXPECT_FALSE(fs::exists(dir_ / "shot.png"));
    EXPECT_EQ(dataFiles(), before);
}

TEST_F(RecordingSafetyTest, ARecordingsFilesGoIntoTheOutputFolderAndItsDataFolderGoes) {
    const fs::path rec = copyOfGood("named");
    {
        std::ifstream in(rec / "script.txt");
        std::string script((std::istreambuf_iterator<char>(in)), {});
        script.insert(script.rfind("quit"), "dump board.json\nscreenshot board.png\n");
        std::ofstream(rec / "script.txt", std::ios::trunc) << script;
    }
    // Without --out: a new private folder beside the replay's (temporary) data folder, which
    // is gone at the end with its unpacked cache.
    ASSERT_EQ(run({"--replay", "named", "--dump", "final.json"}), 0) << stderr_;
    EXPECT_TRUE(fs::is_regular_file(dir_ / "final.json")) << "the player's own --dump";
    std::vector<fs::path> left(fs::directory_iterator(tmp_), {});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].filename().string().rfind("melvane-replay-out-", 0), 0u);
    EXPECT_EQ(fs::status(left[0]).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(fs::is_regular_file(left[0] / "board.json"));
    EXPECT_TRUE(fs::is_regular_file(left[0] / "board.png"));

    // --out names it; a name already there (here a planted link) is never written through.
    fs::create_directories(dir_ / "out");
    fs::permissions(dir_ / "out", fs::perms::owner_all);
    fs::create_symlink(victim_, dir_ / "out" / "board.json");
    EXPECT_EQ(run({"--replay", "named", "--out", "out", "--cache-dir", "cache"}), 1);
    EXPECT_NE(stderr_.find("board.json: File exists"), std::string::npos) << stderr_;
    EXPECT_EQ(readFile("victim.txt"), "the player's own file\n");

    // An output folder others may write into is refused before anything runs.
    fs::create_directories(dir_ / "shared");
    fs::permissions(dir_ / "shared", fs::perms::all);
    EXPECT_EQ(run({"--replay", "named", "--out", "shared"}), 2);
    EXPECT_NE(stderr_.find("--out: shared may be written by other users"), std::string::npos)
        << stderr_;
    EXPECT_EQ(run({"--record", "x", "--out", "o", "--headless"}), 2);
}

TEST_F(RecordingSafetyTest, ARecordingMakesItsOwnPrivateFolderAndCarriesOnlyRealSavedFiles) {
    for (const char* existing : {"good", "empty", "link"}) {
        SCOPED_TRACE(existing);
        fs::create_directories(dir_ / "empty");
        if (!fs::exists(fs::symlink_status(dir_ / "link")))
            fs::create_symlink("empty", dir_ / "link");
        EXPECT_EQ(runScript("wait 1\n", 5, {"--record", existing}), 2);
        EXPECT_NE(stderr_.find("cannot record: " + std::string(existing)), std::string::npos)
            << stderr_;
        EXPECT_TRUE(fs::is_empty(dir_ / "empty"));
    }
    EXPECT_EQ(fs::status(dir_ / "good").permissions(), fs::perms::owner_all);

    // A backup that is a link in the player's folder is left out of the bug report.
    fs::remove(dataDir_ / "keyvalues.plist.bak");
    fs::create_symlink(victim_, dataDir_ / "keyvalues.plist.bak");
    ASSERT_EQ(runScript("wait 1\n", 5, {"--record", "fresh"}), 0) << stderr_;
    EXPECT_NE(stderr_.find("recording: keyvalues.plist.bak left out"), std::string::npos)
        << stderr_;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "fresh" / "start" / "keyvalues.plist.bak")));
    EXPECT_TRUE(fs::is_regular_file(dir_ / "fresh" / "start" / "savedgamedata.plist"));
}

}  // namespace
}  // namespace melvane::testing
