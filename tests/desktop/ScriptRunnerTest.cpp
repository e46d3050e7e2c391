// The script runner: which touches reach the game before which frame, and how commands that
// cannot be carried out end a run.
#include "host/desktop/ScriptRunner.h"

#include <gtest/gtest.h>

#include <sstream>

namespace melvane {
namespace {

using engine::TouchPhase;

// Writes what the runner does as one line per event: "f" for a frame, touches with their point.
class RecordingTarget : public ScriptTarget {
public:
    void touch(TouchPhase phase, engine::Vec2 p) override {
        const char* names[] = {"down", "move", "up", "cancel"};
        log << names[static_cast<int>(phase)] << " " << p.x << " " << p.y << "\n";
    }
    void setAdAvailable(bool available) override {
        log << "ad " << (available ? "yes" : "no") << "\n";
    }
    bool watchAd(std::string& error) override { return video("watch", error); }
    bool closeAd(std::string& error) override { return video("close", error); }
    void background() override { log << "background\n"; }
    void foreground() override { log << "foreground\n"; }
    bool screenshot(const std::string& file, std::string& error) override {
        log << "screenshot " << file << "\n";
        error = "cannot write " + file;
        return writable;
    }
    bool dump(const std::string& file, std::string&) override {
        log << "dump " << file << "\n";
        return true;
    }
    bool unpacked(std::string&) override {
        log << "unpacked\n";
        return true;
    }
    void wheel(engine::Vec2 design, engine::Vec2 notches) override {
        log << "wheel " << design.x << " " << design.y << " " << notches.x << " " << notches.y
            << "\n";
    }
    void resize(engine::Vec2 pixels) override {
        log << "resize " << pixels.x << " " << pixels.y << "\n";
    }
    bool report(const std::string& folder, std::string&) override {
        log << "report " << folder << "\n";
        return true;
    }
    bool video(const char* what, std::string& error) {
        log << what << "\n";
        if (!videoOpen) error = std::string("ad ") + what + ": no video is showing";
        return videoOpen;
    }

    std::ostringstream log;
    bool videoOpen = true;
    bool writable = true;
};

struct RunResult {
    ScriptStatus status;
    std::string log;
    std::string error;
};

RunResult run(const std::string& text, RecordingTarget target = {}, int fps = 60) {
    auto script = parseScript(text);
    EXPECT_FALSE(script.error);
    ScriptRunner runner(script.commands, target, nullptr, true, fps);
    ScriptStatus status;
    while ((status = runner.next()) == ScriptStatus::NeedsFrame) target.log << "f\n";
    return {status, target.log.str(), runner.error()};
}

TEST(ScriptRunnerTest, TouchesArriveBeforeTheirFrames) {
    auto r = run("tap 1 2\ndown 3 4\nmove 5 6\nup 7 8\ncancel 9 10\n");
    EXPECT_EQ(r.status, ScriptStatus::Finished);
    EXPECT_EQ(r.log,
              "down 1 2\nf\nup 1 2\nf\n"
              "down 3 4\nf\nmove 5 6\nf\nup 7 8\nf\ncancel 9 10\nf\n");
}

TEST(ScriptRunnerTest, DragMovesOncePerFrameAndEndsOnTheTarget) {
    auto r = run("drag 0 0 30 60 0.05\n");  // three frames of moves
    EXPECT_EQ(r.log, "down 0 0\nf\nmove 10 20\nf\nmove 20 40\nf\nmove 30 60\nf\nup 30 60\nf\n");
    // A drag of no time still moves once, so the game sees the finger travel.
    EXPECT_EQ(run("drag 0 0 5 5 0\n").log, "down 0 0\nf\nmove 5 5\nf\nup 5 5\nf\n");
}

TEST(ScriptRunnerTest, WaitAndFramesOnlyLetTimePass) {
    auto r = run("wait 0.05\nframes 2\nwait 0\nframes 0\n");
    EXPECT_EQ(r.log, "f\nf\nf\nf\nf\n");
}

TEST(ScriptRunnerTest, SecondsBecomeTheFramesOfTheRate) {
    EXPECT_EQ(run("wait 0.05\n", {}, 120).log, "f\nf\nf\nf\nf\nf\n");
    EXPECT_EQ(run("drag 0 0 20 40 0.05\n", {}, 40).log,
              "down 0 0\nf\nmove 10 20\nf\nmove 20 40\nf\nup 20 40\nf\n");
    // The script's own rate agrees with the one the game runs at; another cannot be had any
    // more once the game runs (a script read from standard input after its seed).
    EXPECT_EQ(run("seed 1\nfps 120\nframes 1\n", {}, 120).status, ScriptStatus::Finished);
    auto late = run("seed 1\nfps 30\nframes 1\n", {}, 60);
    EXPECT_EQ(late.status, ScriptStatus::Failed);
    EXPECT_EQ(late.error.rfind("script:2: fps 30: the game runs at 60 frames a second", 0), 0u)
        << late.error;
    EXPECT_EQ(late.log, "");
}

TEST(ScriptRunnerTest, InstantCommandsActBetweenFrames) {
    auto r =
        run("ad available no\nframes 1\nad watch\nad close\nbackground\nforeground\n"
            "screenshot a.png\ndump b.json\n");
    EXPECT_EQ(r.log,
              "ad no\nf\nwatch\nclose\nbackground\nforeground\nscreenshot a.png\ndump b.json\n");
}

TEST(ScriptRunnerTest, QuitStopsAtOnce) {
    auto r = run("frames 1\nquit\nframes 5\ndump never.json\n");
    EXPECT_EQ(r.status, ScriptStatus::Quit);
    EXPECT_EQ(r.log, "f\n");
}

TEST(ScriptRunnerTest, ACommandThatCannotActEndsTheRunWithItsLine) {
    RecordingTarget noVideo;
    noVideo.videoOpen = false;
    auto r = run("frames 1\nad watch\nframes 3\n", std::move(noVideo));
    EXPECT_EQ(r.status, ScriptStatus::Failed);
    EXPECT_EQ(r.error, "script:2: ad watch: no video is showing");
    EXPECT_EQ(r.log, "f\nwatch\n");

    auto script = parseScript("screenshot /nowhere/a.png\n");
    RecordingTarget readOnly;
    readOnly.writable = false;
    ScriptRunner runner(script.commands, readOnly);
    EXPECT_EQ(runner.next(), ScriptStatus::Failed);
    EXPECT_TRUE(runner.failedOnOutput());
    EXPECT_EQ(runner.error(), "script:1: cannot write /nowhere/a.png");
}

TEST(ScriptRunnerTest, AFloodOfTouchesWithoutFramesIsTakenAFrameAtATime) {
    // Up to the limit, touches share one frame, as from a real window; past it the runner lets
    // a frame pass before it takes the next, so the queue stays short whatever comes.
    std::string text;
    const std::size_t touches = 2 * kMaxTouchesPerFrame + 5;
    for (std::size_t i = 0; i < touches; ++i) text += "touch move 1 2\n";
    auto r = run(text);
    EXPECT_EQ(r.status, ScriptStatus::Finished);
    std::vector<std::size_t> perFrame{0};
    std::istringstream lines(r.log);
    for (std::string line; std::getline(lines, line);) {
        if (line == "f") {
            perFrame.push_back(0);
        } else {
            ++perFrame.back();
        }
    }
    EXPECT_EQ(perFrame, (std::vector<std::size_t>{kMaxTouchesPerFrame, kMaxTouchesPerFrame, 5}));
}

}  // namespace
}  // namespace melvane
