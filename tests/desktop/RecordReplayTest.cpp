// Recording a headless session and replaying it; recordings that were damaged or edited; and a
// program driving the game through standard input and output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "MelvaneRun.h"
#include "host/desktop/CrashReport.h"
#include "host/desktop/Reports.h"

namespace melvane::testing {
namespace {

using nlohmann::json;

// Ends with its own newline, so taps can be joined to other commands: [512, 384] gives "tap
// 512.000000 384.000000".
std::string tapAt(const json& screen) {
    return "tap " + std::to_string(screen[0].get<double>()) + " " +
           std::to_string(screen[1].get<double>()) + "\n";
}

// A first session leaves a board with bees; the recorded second one plays on it: hatching, a
// drag onto the flight marker, a video, and a trip to the background.
class RecordReplayTest : public MelvaneRun {
protected:
    void SetUp() override {
        MelvaneRun::SetUp();
        // A skip in the base `SetUp` returns only from that function, so it has to be asked for
        // here before the game is run.
        if (IsSkipped()) return;
        // This run, the next one and the recorded one share the data folder, each going on from
        // what the one before saved.
        ASSERT_EQ(runScript("wait 35\ndump board.json\n", 11), 0) << stderr_;
        json board = readJson("board.json");
        std::string hatch;
        for (const auto& slot : slotsOf(board)) {
            // An egg is a slot with plate tag 1 and occupant tag 0; a bee has an occupant tag of 1
            // or more. All eggs found are tapped in the next run.
            if (slot["plateTag"] == 1 && slot["occupantTag"] == 0) hatch += tapAt(slot["screen"]);
        }
        ASSERT_FALSE(hatch.empty()) << "no egg after 35 s";
        // The taps use positions from the first run's dump, which hold because the saved board is
        // loaded again. The 15 s come first so that the board is there to be tapped, and the 3 s
        // let the eggs hatch before the dump.
        ASSERT_EQ(runScript("wait 15\n" + hatch + "wait 3\ndump hatched.json\n", 12), 0) << stderr_;
        json hatched = readJson("hatched.json");
        json bee;
        for (const auto& slot : slotsOf(hatched)) {
            // The last bee found is the one dragged; `bee` stays null when there is none.
            if (slot["plateTag"] == 1 && slot["occupantTag"].get<int>() >= 1) bee = slot;
        }
        ASSERT_FALSE(bee.is_null());
        const json& game = hatched["game"];
        // The order matters: "ad watch" is an error unless a video is showing, so the booster is
        // tapped and given 2 s first. The drag takes start x and y, end x and y, then 0.3 for its
        // duration. No seed is set here, as the tests pass it with --seed.
        session_ = "wait 15\ndrag " + std::to_string(bee["screen"][0].get<double>()) + " " +
                   std::to_string(bee["screen"][1].get<double>()) + " " +
                   std::to_string(game["flightMarkers"][0]["screen"][0].get<double>()) + " " +
                   std::to_string(game["flightMarkers"][0]["screen"][1].get<double>()) + " 0.3\n" +
                   "wait 20\n" + tapAt(game["buttons"]["booster"]["screen"]) +
                   "wait 2\nad watch\nwait 10\nbackground\nwait 3\nforeground\n" +
                   "drag 100 100 400 100\nwait 30\n";
    }

    std::string session_;
};

TEST_F(RecordReplayTest, AReplayEndsWithTheSameSavedFilesAndDump) {
    // Taken before the recorded run, which changes the data folder. The recording's start/ folder
    // must hold this earlier state, since a replay begins from it.
    auto before = savedFiles(dataDir_);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(runScript(session_, 13, {"--record", "rec", "--dump", "recorded.json"}), 0)
        << stderr_;
    EXPECT_EQ(savedFiles(dir_ / "rec" / "start"), before);
    std::string script = readFile("rec/script.txt");
    // `rfind` with position 0 tests for a prefix.
    EXPECT_EQ(script.rfind("seed 13\nad available yes\n", 0), 0u) << script;
    // The leading newline ties each text to the start of a line. The session's taps and drags are
    // looked for as touches, the form in which they are recorded.
    for (const char* line : {"\nunpacked\n", "\ntouch down ", "\ntouch move ", "\ntouch up ",
                             "\nad watch\n", "\nbackground\n", "\nforeground\n", "\nframes "}) {
        EXPECT_NE(script.find(line), std::string::npos) << line << " missing from\n" << script;
    }
    EXPECT_EQ(script.substr(script.size() - 5), "quit\n");
    json recorded = readJson("recorded.json");
    // Without these two checks, a session in which nothing happened would replay equally well and
    // prove little.
    ASSERT_EQ(recorded["game"]["counters"]["beeMoveCount"], 1) << "the bee does not fly";
    ASSERT_GT(recorded["saved"]["coins"].get<double>(), 0.0);

    // Into a folder named on the command line, and into a temporary folder of its own.
    ASSERT_EQ(run({"--replay", "rec", "--data-dir", "replayed", "--dump", "replayed.json"}), 0)
        << stderr_;
    EXPECT_EQ(savedFiles(dir_ / "replayed"), savedFiles(dataDir_));
    // Compared as text, not as parsed JSON, so every digit and the order of the keys count too.
    EXPECT_EQ(readFile("replayed.json"), readFile("recorded.json"));
    ASSERT_EQ(run({"--replay", "rec", "--dump", "again.json"}), 0) << stderr_;
    EXPECT_EQ(readFile("again.json"), readFile("recorded.json"));
}

// Every session keeps a flight recorder: a report written in the middle of play replays to the
// frame it was written at, with the same saved files and dump as the session had there.
TEST_F(RecordReplayTest, AReportReplaysToTheFrameItWasWrittenAt) {
    // A resize and a wheel turn: said by the script, kept by the recorder, replayed.
    ASSERT_EQ(runScript("resize 800 700\nwheel 500 300 0 -1.5\n" + session_ +
                            "report bug\ndump there.json\nquit\nwait 5\n",
                        13),
              0)
        << stderr_;
    EXPECT_EQ((fs::status(dir_ / "bug").permissions() & fs::perms::all), fs::perms::owner_all);
    const std::string script = readFile("bug/script.txt");
    EXPECT_EQ(script.rfind("seed 13\nad available yes\n", 0), 0u) << script;
    EXPECT_NE(script.find("\n# report written at frame "), std::string::npos) << script;
    EXPECT_NE(script.find("\nresize 800 700\n"), std::string::npos) << script;
    EXPECT_NE(script.find("\nwheel 500 300 0 -1.5\n"), std::string::npos) << script;
    EXPECT_EQ(script.substr(script.size() - 5), "quit\n");
    EXPECT_NE(readFile("bug/log.txt").find("seed 13"), std::string::npos);
    ASSERT_EQ(run({"--replay", "bug", "--data-dir", "replayed", "--dump", "replayed.json"}), 0)
        << stderr_;
    EXPECT_NE(stderr_.find("replay: a report written at frame "), std::string::npos) << stderr_;
    EXPECT_EQ(savedFiles(dir_ / "replayed"), savedFiles(dataDir_));
    EXPECT_EQ(readFile("replayed.json"), readFile("there.json"));
    // A folder already there is never written into; without a folder the report goes to the
    // data folder's reports/.
    ASSERT_EQ(runScript("report bug\n", 14), 1);
    EXPECT_NE(stderr_.find("already exists"), std::string::npos) << stderr_;
    ASSERT_EQ(runScript("wait 1\nreport\n", 14), 0) << stderr_;
    int reports = 0;
    for (const auto& entry : fs::directory_iterator(dataDir_ / "reports")) {
        ++reports;
        EXPECT_TRUE(fs::exists(entry.path() / "script.txt")) << entry.path();
    }
    EXPECT_EQ(reports, 1);
    EXPECT_EQ((fs::status(dataDir_ / "reports").permissions() & fs::perms::all),
              fs::perms::owner_all);
}

// A crash leaves a report in reports/, written by the fatal signal's handler: it replays to the
// frame before the crash, with the saved files and dump the session had there.
TEST_F(RecordReplayTest, ACrashLeavesAReportThatReplaysToTheFrameBeforeIt) {
    const fs::path program = fs::path(MELVANE_BINARY_DIR) / "tests" / "melvane-crash-test";
    if (!crashReportsArmed() || !fs::exists(program)) {
        GTEST_SKIP() << "the sanitizer trees keep their own fatal-signal handlers: no crash report";
    }
    const std::pair<const char*, int> crashes[] = {{"segv", SIGSEGV}, {"abort", SIGABRT}};
    for (const auto& [signal, number] : crashes) {
        fs::remove_all(dataDir_ / "reports");
        // The same session, uncrashed, on a copy of the same start: what the saved files are
        // at that frame (the crashed one left only its last checkpoint).
        fs::remove_all(dir_ / "twin");
        fs::copy(dataDir_, dir_ / "twin");
        fs::remove(dir_ / "twin" / "melvane.lock");
        std::ofstream(dir_ / "crash.txt")
            << session_ << "dump there.json\ncrash " << signal << "\nwait 5\n";
        const std::string command = "cd '" + dir_.string() + "' && exec '" + program.string() +
                                    "' --headless --data-dir data --cache-dir cache --seed 13 "
                                    "--script crash.txt >/dev/null 2>stderr.txt";
        const int status = std::system(command.c_str());
        // The signal goes on to end the process, as it would have without the report.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << signal << " " << status;
        std::vector<fs::path> reports;
        for (const auto& entry : fs::directory_iterator(dataDir_ / "reports")) {
            reports.push_back(entry.path());
        }
        ASSERT_EQ(reports.size(), 1u) << signal << ": only the finished report, nothing pending";
        const std::string name = reports[0].filename().string();
        EXPECT_TRUE(isReportName(name)) << name;
        EXPECT_EQ((fs::status(reports[0]).permissions() & fs::perms::all), fs::perms::owner_all);
        const std::string script = readFile("data/reports/" + name + "/script.txt");
        EXPECT_NE(script.find("(crash: SIG"), std::string::npos) << script;
        EXPECT_NE(readFile("data/reports/" + name + "/log.txt").find("seed 13"), std::string::npos);
        ASSERT_EQ(run({"--replay", "data/reports/" + name, "--data-dir", "replayed", "--dump",
                       "replayed.json"}),
                  0)
            << stderr_;
        EXPECT_NE(stderr_.find("replay: a report written at frame " +
                               name.substr(7, name.rfind('-') - 7)),
                  std::string::npos)
            << stderr_;
        EXPECT_EQ(readFile("replayed.json"), readFile("there.json")) << signal;
        std::ofstream(dir_ / "twin.txt") << session_ << "quit\n";
        ASSERT_EQ(run({"--headless", "--data-dir", "twin", "--cache-dir", "cache", "--seed", "13",
                       "--script", "twin.txt"}),
                  0)
            << stderr_;
        EXPECT_TRUE(savedFiles(dir_ / "replayed") == savedFiles(dir_ / "twin")) << signal;
        fs::remove_all(dir_ / "replayed");
    }
}

TEST_F(RecordReplayTest, ARecordingAt120FramesASecondReplaysAtItsRate) {
    ASSERT_EQ(
        runScript(session_, 13, {"--fps", "120", "--record", "rec", "--dump", "recorded.json"}), 0)
        << stderr_;
    const std::string script = readFile("rec/script.txt");
    EXPECT_EQ(script.rfind("seed 13\nfps 120\nad available yes\n", 0), 0u) << script;
    json recorded = readJson("recorded.json");
    ASSERT_EQ(recorded["game"]["counters"]["beeMoveCount"], 1) << "the bee does not fly";
    ASSERT_EQ(run({"--replay", "rec", "--data-dir", "replayed", "--dump", "replayed.json"}), 0)
        << stderr_;
    EXPECT_EQ(savedFiles(dir_ / "replayed"), savedFiles(dataDir_));
    EXPECT_EQ(readFile("replayed.json"), readFile("recorded.json"));
    // The rate is the recording's: another on the command line is refused.
    EXPECT_EQ(run({"--replay", "rec", "--fps", "60"}), 2);
    EXPECT_NE(stderr_.find("no --fps"), std::string::npos) << stderr_;
}

TEST_F(RecordReplayTest, ADamagedOrEditedRecordingStopsWithTheLine) {
    ASSERT_EQ(runScript(session_, 13, {"--record", "rec"}), 0) << stderr_;
    const std::string script = readFile("rec/script.txt");
    auto lineOf = [&](const std::string& text) {
        auto at = script.find(text);
        return 1 + static_cast<int>(std::count(script.begin(), script.begin() + at, '\n'));
    };
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = script;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    int unpackedLine = lineOf("\nunpacked\n") + 1;
    int watchLine = lineOf("\nad watch\n") + 1;
    struct Case {
        std::string script;
        std::string message;
    };
    const Case cases[] = {
        {replace("\nad watch\n", "\nad wa\x01tch\n"),
         "script:" + std::to_string(watchLine) + ": ad takes available, watch or close"},
        {replace("\nunpacked\n", "\nunpacked\nunpacked\n"),
         "script:" + std::to_string(unpackedLine + 1) + ": unpacked: the unpacking's answer"},
        {replace("\nunpacked\n", "\nunpacked\nfra"), "script:" + std::to_string(unpackedLine + 1)},
        {replace("\nad watch\n", "\nad watch\nad watch\n"),
         "script:" + std::to_string(watchLine + 1) + ": ad watch: no video is showing"},
        {script.substr(script.find('\n') + 1), "script:1: a recording starts with 'seed N'"},
        {"", "script:0: a recording starts with 'seed N'"},
        {replace("\nad watch\n", "\nad watch\nreport /tmp/elsewhere\n"),
         "script:" + std::to_string(watchLine + 1) + ": a recording does not write reports"},
        {replace("\nunpacked\n", "\nseed 4\n"),
         "script:" + std::to_string(unpackedLine) + ": seed must be the first command"},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir_ / "bad");
        fs::create_directories(dir_ / "bad");
        fs::copy(dir_ / "rec" / "start", dir_ / "bad" / "start");
        std::ofstream(dir_ / "bad" / "script.txt", std::ios::binary) << c.script;
        EXPECT_EQ(run({"--replay", "bad", "--data-dir", "out"}), 2) << c.message;
        EXPECT_NE(stderr_.find(c.message), std::string::npos) << stderr_;
        fs::remove_all(dir_ / "out");
    }

    fs::remove_all(dir_ / "bad" / "start");
    fs::copy_file(dir_ / "rec" / "script.txt", dir_ / "bad" / "script.txt",
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(run({"--replay", "bad"}), 2);
    EXPECT_NE(stderr_.find("no start/ folder"), std::string::npos) << stderr_;
    EXPECT_EQ(run({"--replay", "missing"}), 2);
    EXPECT_NE(stderr_.find("script:0: cannot read"), std::string::npos) << stderr_;
}

TEST_F(RecordReplayTest, NeitherARecordingNorAReplayWritesOverFilesThatAreThere) {
    auto saved = savedFiles(dataDir_);
    // Replaying onto a data folder that holds a game would overwrite it.
    ASSERT_EQ(runScript("wait 1\n", 13, {"--record", "rec"}), 0) << stderr_;
    EXPECT_EQ(run({"--replay", "rec", "--data-dir", "data"}), 2);
    EXPECT_NE(stderr_.find("is not empty"), std::string::npos) << stderr_;
    // A recording goes into a folder it makes itself.
    EXPECT_EQ(runScript("wait 1\n", 13, {"--record", "rec"}), 2);
    EXPECT_NE(stderr_.find("cannot record: rec already exists"), std::string::npos) << stderr_;
    // A replay takes its seed and commands from the recording, so options that would supply
    // others, or record anew, are refused with the same status 2.
    EXPECT_EQ(run({"--replay", "rec", "--seed", "3"}), 2);
    EXPECT_EQ(run({"--replay", "rec", "--script", "x.txt"}), 2);
    EXPECT_EQ(run({"--replay", "rec", "--record", "x"}), 2);
    // The first recording still begins with its own seed after all the refused runs.
    EXPECT_EQ(readFile("rec/script.txt").rfind("seed 13\n", 0), 0u);
}

// Stands apart from `RecordReplayTest` so that its tests begin with an empty data folder and skip
// the two sessions played there first.
class StandardInputTest : public MelvaneRun {};

TEST_F(StandardInputTest, AProgramSendsCommandsAndReadsOneDumpPerLine) {
    fs::create_directories(dataDir_);
    GameProcess game(dir_,
                     {"--headless", "--data-dir", "data", "--cache-dir", "cache", "--script", "-"});
    // The seed comes as the first command in place of --seed. "dump -" writes the dump to standard
    // output as a single line, which `line` waits for.
    game.send("seed 21\nwait 30\ndump -\n");
    json board = json::parse(game.line(), nullptr, false);
    ASSERT_TRUE(board.is_object());
    // 30 s at 60 frames a second.
    EXPECT_EQ(board["frame"], 1800);
    EXPECT_EQ(board["scene"], "PlayArea");
    // The game waited for this command: it decides from the dump above.
    json egg;
    for (const auto& slot : slotsOf(board)) {
        if (slot["plateTag"] == 1 && slot["occupantTag"] == 0) egg = slot;
    }
    ASSERT_FALSE(egg.is_null());
    game.send(tapAt(egg["screen"]) + "wait 2\ndump -\n");
    json hatched = json::parse(game.line(), nullptr, false);
    ASSERT_TRUE(hatched.is_object());
    // Slots are listed row by row, six to a row: row 2, column 3 is index 15.
    int index = egg["row"].get<int>() * 6 + egg["col"].get<int>();
    EXPECT_GE(slotsOf(hatched)[index]["occupantTag"].get<int>(), 1);
    // The 2 s wait makes 120 frames, and the other 2 belong to the tap: 1922 in all.
    EXPECT_EQ(hatched["frame"], 1800 + 2 + 120);
    // The end of the input quits; nothing but the dumps went to standard output.
    EXPECT_EQ(game.finish(), 0) << readFile("stderr.txt");
    // Read only after the game has ended; before that, the call would block for want of a line.
    EXPECT_EQ(game.line(), "");
    EXPECT_NE(readFile("stderr.txt").find("seed 21"), std::string::npos);

    // The same commands from a file with --seed give the same dump.
    fs::remove_all(dataDir_);
    ASSERT_EQ(runScript("wait 30\n" + tapAt(egg["screen"]) + "wait 2\ndump -\n", 21), 0);
    // This parse throws on anything beyond one JSON value, so it also shows that nothing else was
    // printed.
    EXPECT_EQ(json::parse(stdout_), hatched);
    EXPECT_EQ(std::count(stdout_.begin(), stdout_.end(), '\n'), 1);
}

TEST_F(StandardInputTest, ABadLineStopsTheGameWithItsNumber) {
    fs::create_directories(dataDir_);
    GameProcess game(dir_,
                     {"--headless", "--data-dir", "data", "--cache-dir", "cache", "--script", "-"});
    game.send("wait 1\n\n# a comment\ndump -\n");
    // Getting this dump shows that the lines before the bad one are carried out as they arrive.
    EXPECT_TRUE(json::parse(game.line(), nullptr, false).is_object());
    game.send("wait 1\nseed 3\n");
    EXPECT_EQ(game.finish(), 2);
    EXPECT_NE(readFile("stderr.txt").find("script:6: seed must be the first command"),
              std::string::npos)
        << readFile("stderr.txt");
}

}  // namespace
}  // namespace melvane::testing
