#include "host/desktop/DesktopHost.h"

#include "host/desktop/GameFiles.h"

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "engine/core/Log.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/Storage.h"
#include "host/desktop/ResourceArchive.h"

namespace desktop {
namespace {

// Stops at one character so that the root "/" survives; "cache//" becomes "cache".
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// What the log says about one unpack: why it failed, or what it did.
std::string unpackAndDescribe(const std::string& archive, const std::string& credential,
                              const std::string& cacheDir, engine::Storage& storage, bool& ok,
                              int* writeErrno = nullptr) {
    std::string error;
    desktop::UnpackReport report;
    ok = unpackResourceArchive(archive, credential, cacheDir, &error, &report, &storage);
    if (writeErrno) *writeErrno = report.writeErrno;
    if (!ok) return error;
    if (report.filesRepaired > 0) {
        return "resource cache: " + std::to_string(report.filesRepaired) +
               " damaged or missing file(s) in " + cacheDir + " written again from the archive";
    }
    if (report.alreadyUnpacked) return "resource cache already holds this archive: " + cacheDir;
    std::string line = "resource archive unpacked into " + cacheDir + " (" +
                       std::to_string(report.filesWritten) + " files";
    if (report.staleRemoved > 0) {
        line += ", " + std::to_string(report.staleRemoved) + " unfinished ones removed";
    }
    return line + ")";
}

}  // namespace

DesktopHostBridge::DesktopHostBridge(DesktopHostOptions options)
    : cacheDir_(withoutTrailingSlash(options.cacheDir.empty() ? defaultCacheDir()
                                                              : std::move(options.cacheDir))),
      archivePath_(options.archivePath.empty() ? builtArchivePath()
                                               : std::move(options.archivePath)),
      fallbackCacheDir_(withoutTrailingSlash(std::move(options.fallbackCacheDir))) {}

DesktopHostBridge::~DesktopHostBridge() {
    // The answer is dropped: the game it was for is going away.
    if (worker_.joinable()) worker_.join();
}

std::string DesktopHostBridge::getCashPath() {
    return cacheDir_;
}

void DesktopHostBridge::unzipResources(const std::string& credential) {
    waitForPendingWork();
    unpackAsked_ = true;
    finished_.store(false);
    // The session's storage outlives this bridge, and so the unpack.
    engine::Storage* storage = &engine::Storage::current();
    worker_ = std::thread([this, credential, storage] {
        int writeErrno = 0;
        logLine_ =
            unpackAndDescribe(archivePath_, credential, cacheDir_, *storage, ok_, &writeErrno);
        // A full or read-only cache file system must not keep the player out: the content goes
        // to the data folder's cache, as when the default cache cannot be made at all.
        const bool noRoom = writeErrno == ENOSPC || writeErrno == EDQUOT || writeErrno == EROFS;
        if (!ok_ && noRoom && !fallbackCacheDir_.empty() && fallbackCacheDir_ != cacheDir_) {
            logLine_ =
                "resource cache: " + logLine_ + "; using " + fallbackCacheDir_ + "\n" +
                unpackAndDescribe(archivePath_, credential, fallbackCacheDir_, *storage, ok_);
            movedTo_ = fallbackCacheDir_;
        }
        finished_.store(true);
    });
}

bool DesktopHostBridge::waitForPendingWork() {
    if (!worker_.joinable()) return false;
    worker_.join();
    if (!movedTo_.empty()) {
        // The game looked its files up in the first folder: those paths now lead to the other.
        auto& files = engine::FileUtils::instance();
        std::vector<std::string> paths = files.searchPaths();
        for (std::string& path : paths) {
            if (path.starts_with(cacheDir_) &&
                (path.size() == cacheDir_.size() || path[cacheDir_.size()] == '/'))
                path = movedTo_ + path.substr(cacheDir_.size());
        }
        files.setSearchPaths(std::move(paths));
        cacheDir_ = std::exchange(movedTo_, {});
    }
    engine::log("%s", logLine_.c_str());
    nativeUnzipCallBack(ok_);
    return true;
}

bool DesktopHostBridge::deliverIfFinished() {
    // The flag is tested first, so the join has next to nothing left to wait for. It stays raised
    // after delivery, when waitForPendingWork() returns false.
    return finished_.load() && waitForPendingWork();
}

std::string DesktopHostBridge::defaultCacheDir() {
    return defaultCacheFolder("./melvane-cache");
}

std::string DesktopHostBridge::builtArchivePath() {
    return locateGameFiles().archivePath;
}

// The relative part is appended directly, so packageDir must end with a slash.
std::string windowIconPath(const std::string& packageDir, bool installed) {
    // PREFIX/share/melvane/ -> PREFIX/share/icons/hicolor/; build/package/ -> build/icons/.
    return packageDir +
           (installed ? "../icons/hicolor/64x64/apps/melvane.png" : "../icons/64x64/melvane.png");
}

}  // namespace desktop
