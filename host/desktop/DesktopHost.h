// The desktop host bridge: what the phone activity does for the game, done in-process.
//
// Use from host/desktop/main.cpp (and tests):
//
//   auto bridge = std::make_unique<desktop::DesktopHostBridge>(options);
//   desktop::DesktopHostBridge* host = bridge.get();
//   setHostBridge(std::move(bridge));          // the game reaches it through NativeInterface
//   ...
//   // headless loop: before stepping each frame
//   host->waitForPendingWork();
//   director.stepFrame(1.f / 60.f);
//
// unzipResources decrypts the resource archive (packed from the content at build time with
// the build's credential) and unpacks it into the cache folder on a worker thread. The worker
// touches no game state: its answer is handed to the game (nativeUnzipCallBack, and the reason
// for a failure logged) on the main thread, by deliverIfFinished() or waitForPendingWork(), so
// the frame on which the game learns of it is the host's choice and can be recorded. A window
// loop calls deliverIfFinished() before every frame; a headless run calls waitForPendingWork()
// so that the answer always arrives in the same frame, whatever the machine's speed.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "HostBridge.h"
#include "host/desktop/CacheFolder.h"

namespace desktop {

struct DesktopHostOptions {
    /// Where the archive is unpacked (getCashPath); "" means defaultCacheDir().
    std::string cacheDir;
    /// The encrypted archive; "" means the one this build packed.
    std::string archivePath;
    /// Where the content goes when `cacheDir` turns out full or read-only at the unpack (the
    /// data folder's cache); "" for none (a cache folder the player named).
    std::string fallbackCacheDir;
};

/// The window's icon, a 64 x 64 picture of the application icon: the installed theme copy
/// beside the package files (PREFIX/share/icons/...), or the one the build made.
std::string windowIconPath(const std::string& packageDir, bool installed);

class DesktopHostBridge : public HostBridge {
public:
    explicit DesktopHostBridge(DesktopHostOptions options = {});
    /// Waits for an unpack in progress.
    ~DesktopHostBridge() override;
    DesktopHostBridge(const DesktopHostBridge&) = delete;
    DesktopHostBridge& operator=(const DesktopHostBridge&) = delete;

    /// The desktop has no more-games button; counted for tests.
    void hideMoreButton() override { ++hideMoreButtonCalls_; }
    /// The cache folder without a trailing slash.
    std::string getCashPath() override;
    /// Starts the unpack on the worker thread (after one still running has ended).
    void unzipResources(const std::string& credential) override;

    /// Blocks until no unpack is running and hands its answer to the game; true when it handed
    /// one over now. Main thread.
    bool waitForPendingWork();
    /// Hands the answer of a finished unpack to the game; true when it did. Never blocks.
    /// Main thread.
    bool deliverIfFinished();
    /// True while an unpack runs or its answer has not been handed over.
    bool hasPendingWork() const { return worker_.joinable(); }
    /// True once the game has asked for an unpack.
    bool unpackAsked() const { return unpackAsked_; }
    int hideMoreButtonCalls() const { return hideMoreButtonCalls_; }
    const std::string& archivePath() const { return archivePath_; }

    /// defaultCacheFolder(), else ./melvane-cache: the command line always names its folder.
    static std::string defaultCacheDir();
    /// The archive this build packed.
    static std::string builtArchivePath();

private:
    std::string cacheDir_;
    std::string archivePath_;
    std::string fallbackCacheDir_;
    /// Set by the unpack when it had to go to fallbackCacheDir_; taken up on the main thread.
    std::string movedTo_;
    std::thread worker_;
    // Written by the worker before it ends; read on the main thread once it has.
    std::atomic<bool> finished_{false};
    bool ok_ = false;
    std::string logLine_;
    bool unpackAsked_ = false;
    int hideMoreButtonCalls_ = 0;
};

}  // namespace desktop
