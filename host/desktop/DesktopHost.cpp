#include "host/desktop/DesktopHost.h"

#include <cstdlib>
#include <utility>

#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "host/desktop/ResourceArchive.h"

namespace desktop {
namespace {

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

void unpackAndAnswer(const std::string& archive, const std::string& credential,
                     const std::string& cacheDir) {
    std::string error;
    desktop::UnpackReport report;
    const bool ok = unpackResourceArchive(archive, credential, cacheDir, &error, &report);
    std::string line;
    if (!ok) {
        line = error;
    } else if (report.alreadyUnpacked) {
        line = "resource cache already holds this archive: " + cacheDir;
    } else {
        line = "resource archive unpacked into " + cacheDir + " (" +
               std::to_string(report.filesWritten) + " files";
        if (report.staleRemoved > 0) {
            line += ", " + std::to_string(report.staleRemoved) + " unfinished ones removed";
        }
        line += ")";
    }
    engine::Director::instance().runOnMainThread(
        [line = std::move(line)] { engine::log("%s", line.c_str()); });
    nativeUnzipCallBack(ok);
}

}  // namespace

DesktopHostBridge::DesktopHostBridge(DesktopHostOptions options)
    : cacheDir_(withoutTrailingSlash(options.cacheDir.empty() ? defaultCacheDir()
                                                              : std::move(options.cacheDir))),
      archivePath_(options.archivePath.empty() ? builtArchivePath()
                                               : std::move(options.archivePath)) {}

DesktopHostBridge::~DesktopHostBridge() {
    waitForPendingWork();
}

std::string DesktopHostBridge::getCashPath() {
    return cacheDir_;
}

void DesktopHostBridge::unzipResources(const std::string& credential) {
    waitForPendingWork();
    worker_ = std::thread(unpackAndAnswer, archivePath_, credential, cacheDir_);
}

void DesktopHostBridge::waitForPendingWork() {
    if (worker_.joinable()) worker_.join();
}

std::string DesktopHostBridge::defaultCacheDir() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
        return withoutTrailingSlash(xdg) + "/melvane";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return withoutTrailingSlash(home) + "/.cache/melvane";
    }
    return "./melvane-cache";
}

std::string DesktopHostBridge::builtArchivePath() {
    return MELVANE_RESOURCE_ARCHIVE;
}

}  // namespace desktop
