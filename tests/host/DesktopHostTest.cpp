// The desktop host bridge: the unpack runs on a worker and answers through the game's
// callback; a headless run waits for it before the next frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "GameApp.h"
#include "Globals.h"
#include "HostBridge.h"
#include "MainScreen.h"
#include "NativeInterface.h"
#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Log.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "host/desktop/DesktopHost.h"
#include "host/desktop/ResourceArchive.h"
#include "host/desktop/tools/ArchivePacker.h"
#include "support/TempFolder.h"
#include "testSplash.h"

namespace fs = std::filesystem;

namespace {

// SetUp seals the archive with this, so a test gets the failure path by passing any other string.
constexpr const char* kCredential = "abcdefghijklmnopqrstuvwxyz0123456789ab";

// Gives each test a real one-file archive in its own scratch folder and a bridge installed where
// NativeInterface finds it. Members go in reverse order, so the runtime ends before the folder
// does.
class DesktopHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(folder_.path()).parent_path();
        archive = (root / "resources.melvane").string();
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // null host.
        ASSERT_TRUE(
            desktop::packResourceArchive({{"bg.png", "picture"}}, archive, kCredential, &error))
            << error;
        // zipFlag is a global and outlasts a test; a 1 left by an earlier unpack would spoil the
        // checks that expect 0.
        resetGlobals();
        desktop::DesktopHostOptions options;
        // The trailing slash is there on purpose: CachePathHasNoTrailingSlash expects "cache/" to
        // come back as "cache".
        options.cacheDir = (root / "cache/").string();
        options.archivePath = archive;
        auto bridge = std::make_unique<desktop::DesktopHostBridge>(options);
        // Taken before the move, which leaves the unique_ptr empty. This pointer only borrows: the
        // bridge belongs to whoever setHostBridge hands it to, and the pointer is not to be used
        // after TearDown.
        host = bridge.get();
        setHostBridge(std::move(bridge));
    }
    // TearDown runs before the fixture's members are destroyed, so the bridge is taken out while
    // the runtime and the folder still exist.
    void TearDown() override { setHostBridge(nullptr); }

    testsupport::TempFolder folder_;
    engine::HeadlessRuntime runtime;
    fs::path root;
    std::string archive;
    desktop::DesktopHostBridge* host = nullptr;
};

}  // namespace

TEST_F(DesktopHostTest, CachePathHasNoTrailingSlash) {
    EXPECT_EQ(NativeInterface::getCashPath(), (root / "cache").string());
    NativeInterface::hideMoreButton();
    EXPECT_EQ(host->hideMoreButtonCalls(), 1);
}

// The wait both lets the worker finish and hands over its answer, which is why zipFlag is read
// before any frame is stepped. The frame after it would bring up a failure message if there were
// one.
TEST_F(DesktopHostTest, UnpackWithTheRightCredentialSetsZipFlagBeforeTheNextFrame) {
    NativeInterface::unzipResources(kCredential);
    host->waitForPendingWork();
    EXPECT_EQ(zipFlag.load(), 1);
    EXPECT_TRUE(fs::exists(root / "cache" / "bg.png"));
    runtime.stepFrames(1);
    EXPECT_TRUE(runtime.recorded().messageBoxes.empty());
}

TEST_F(DesktopHostTest, TheGameHearsOfTheUnpackOnlyWhenTheHostHandsTheAnswerOver) {
    EXPECT_FALSE(host->unpackAsked());
    EXPECT_FALSE(host->deliverIfFinished());
    NativeInterface::unzipResources(kCredential);
    EXPECT_TRUE(host->unpackAsked());
    // However soon the worker ends, zipFlag stays 0 until a call on the main thread: that
    // call's frame is the one a recording names.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool delivered = false;
    while (!delivered && std::chrono::steady_clock::now() < until) {
        // Read before each attempt to deliver, so a worker that set the flag by itself would be
        // caught here.
        EXPECT_EQ(zipFlag.load(), 0);
        delivered = host->deliverIfFinished();
        if (!delivered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(delivered);
    EXPECT_EQ(zipFlag.load(), 1);
    EXPECT_FALSE(host->hasPendingWork());
    // One answer is handed over once.
    EXPECT_FALSE(host->deliverIfFinished());
    EXPECT_FALSE(host->waitForPendingWork());
}

TEST_F(DesktopHostTest, FailedUnpackLogsWhyAndShowsTheMessageOnTheMainThread) {
    // Must exist before the unpack is asked for, or lines logged early by the worker would be
    // missed.
    engine::LogCapture log;
    NativeInterface::unzipResources("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
    host->waitForPendingWork();
    EXPECT_EQ(zipFlag.load(), 0);
    // The wait alone shows nothing: the failure is known by now, but its message box appears only
    // with the next frame.
    EXPECT_TRUE(runtime.recorded().messageBoxes.empty());
    runtime.stepFrames(1);
    ASSERT_EQ(runtime.recorded().messageBoxes.size(), 1u);
    EXPECT_EQ(runtime.recorded().messageBoxes[0].message, kUnzipFailedMessage);
    EXPECT_EQ(runtime.recorded().messageBoxes[0].title, "");
    EXPECT_TRUE(log.contains("resource archive"));
    // The credential the game passed is never written to the log.
    EXPECT_FALSE(log.contains("zzzzzzzzzz"));
    EXPECT_FALSE(fs::exists(root / "cache" / "bg.png"));
}

// An archive without its manifest (here a bare one of encrypted files) is refused with the same
// message as a wrong credential, and the splash stays.
TEST_F(DesktopHostTest, ArchiveWithoutAManifestShowsTheUnpackFailure) {
    std::string error;
    // Overwrites the archive from SetUp with the same file and the same credential but adds no
    // manifest, so the missing manifest is the only reason left to refuse it.
    ASSERT_TRUE(desktop::packEntriesAsGiven({{"bg.png", "picture"}}, archive, kCredential, &error));
    engine::LogCapture log;
    NativeInterface::unzipResources(kCredential);
    host->waitForPendingWork();
    runtime.stepFrames(1);
    EXPECT_EQ(zipFlag.load(), 0);
    ASSERT_EQ(runtime.recorded().messageBoxes.size(), 1u);
    EXPECT_EQ(runtime.recorded().messageBoxes[0].message, kUnzipFailedMessage);
    EXPECT_TRUE(log.contains("no manifest"));
    EXPECT_FALSE(fs::exists(root / "cache" / "bg.png"));
}

TEST_F(DesktopHostTest, MissingArchiveTakesTheFailurePath) {
    // Removed after SetUp has built the bridge, so the path is set but the file is gone when the
    // unpack is asked for.
    fs::remove(archive);
    NativeInterface::unzipResources(kCredential);
    host->waitForPendingWork();
    runtime.stepFrames(1);
    EXPECT_EQ(zipFlag.load(), 0);
    EXPECT_EQ(runtime.recorded().messageBoxes.size(), 1u);
}

TEST(DesktopHostPaths, TheBuiltArchiveIsTheDefault) {
    // Built without options and never installed or asked to unpack, so only its default paths are
    // tested.
    desktop::DesktopHostBridge bridge;
    EXPECT_EQ(bridge.archivePath(), MELVANE_RESOURCE_ARCHIVE);
    EXPECT_FALSE(bridge.getCashPath().empty());
    EXPECT_NE(bridge.getCashPath().back(), '/');
}

// Runs the whole start without the fixture: archivePath stays unset, so the build's own archive is
// unpacked, with the credential the game itself passes.
TEST(DesktopStart, SplashUnpacksTheBuiltArchiveThenShowsTheTitle) {
    namespace fs = std::filesystem;
    testsupport::TempFolder folder;
    const fs::path root = fs::path(folder.path()).parent_path();
    auto engine = testsupport::runtimeOn((root / "data").string());
    engine::HeadlessRuntime runtime({1280, 800});
    engine::KeyValueStore::instance().reload();
    NativeInterface::reloadSavedGame();
    resetGlobals();
    desktop::DesktopHostOptions options;
    options.cacheDir = (root / "cache").string();
    auto bridge = std::make_unique<desktop::DesktopHostBridge>(options);
    desktop::DesktopHostBridge* host = bridge.get();
    setHostBridge(std::move(bridge));

    GameApp& app = GameApp::create();
    ASSERT_TRUE(app.applicationDidFinishLaunching());
    engine::Scene* splash = engine::Director::instance().getRunningScene();
    ASSERT_NE(splash, nullptr);
    // Fatal, because the next line takes the first child without a check of its own.
    ASSERT_EQ(splash->getChildrenCount(), 1u);
    EXPECT_NE(dynamic_cast<testSplash*>(splash->getChildren()[0].get()), nullptr);

    // What the headless loop does: the host's work ends before each frame.
    bool title = false;
    // At most 180 frames. The wait for the unpack falls between frames, so a slow machine uses up
    // none of them.
    for (int frame = 0; frame < 3 * 60 && !title; ++frame) {
        host->waitForPendingWork();
        engine::Director::instance().stepFrame(engine::HeadlessRuntime::kFrameSeconds);
        engine::Scene* scene = engine::Director::instance().getRunningScene();
        // The scene and its child count are tested first, so a frame with no scene or an empty one
        // counts as "not yet" and does not read a missing child.
        title = scene && scene->getChildrenCount() > 0 &&
                dynamic_cast<MainScreen*>(scene->getChildren()[0].get()) != nullptr;
    }
    EXPECT_TRUE(title);
    EXPECT_TRUE(runtime.recorded().messageBoxes.empty());
    // Shows that the title was reached with the content unpacked into this test's cache.
    EXPECT_TRUE(fs::exists(root / "cache" / "bg.png"));

    // The app, the bridge and the director's state are cleared while the runtime and the folder,
    // locals of this test, are still alive.
    GameApp::destroy();
    setHostBridge(nullptr);
    engine::Director::instance().reset();
}
