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
// the build's credential) and unpacks it into the cache folder on a worker thread, then answers
// through nativeUnzipCallBack, like the phone host. The worker touches no game state besides
// that callback; its reason for a failure is logged on the main thread. A window loop needs
// nothing more; a headless run calls waitForPendingWork() before every frame so that the
// answer always arrives in the same frame, whatever the machine's speed.
#pragma once

#include <mutex>
#include <string>
#include <thread>

#include "HostBridge.h"

namespace desktop {

struct DesktopHostOptions {
    /// Where the archive is unpacked (getCashPath); "" means defaultCacheDir().
    std::string cacheDir;
    /// The encrypted archive; "" means the one this build packed.
    std::string archivePath;
};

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

    /// Blocks until no unpack is running and its answer has been handed over. Main thread.
    void waitForPendingWork();
    int hideMoreButtonCalls() const { return hideMoreButtonCalls_; }
    const std::string& archivePath() const { return archivePath_; }

    /// $XDG_CACHE_HOME/melvane, else ~/.cache/melvane, else ./melvane-cache.
    static std::string defaultCacheDir();
    /// The archive this build packed.
    static std::string builtArchivePath();

private:
    std::string cacheDir_;
    std::string archivePath_;
    std::thread worker_;
    int hideMoreButtonCalls_ = 0;
};

}  // namespace desktop
