// A busy board for the benchmarks: twelve bees of mixed levels, some of them flying, on the
// game scene built from the real content, in a fresh data folder (under $MELVANE_BENCH_DATA
// when set, e.g. /dev/shm to leave the disk out of the figures, else the temporary folder).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Classes/GameApp.h"
#include "Classes/Globals.h"
#include "Classes/PlayArea.h"
#include "engine/core/Director.h"
#include "engine/core/Random.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"

namespace melvane::bench {

inline void bootFullBoard(int flying = 4) {
    namespace fs = std::filesystem;
    fs::path data = fs::temp_directory_path() / "melvane_bench_board";
    if (const char* dir = std::getenv("MELVANE_BENCH_DATA"))
        data = fs::path(dir) / "melvane_bench_board";
    fs::remove_all(data);
    auto& files = engine::FileUtils::instance();
    files.setSyncToDisk(false);  // as in a headless run
    files.setWritablePath(data.string());
    files.setSearchPaths({MELVANE_TEST_CONTENT_DIR});
    engine::seedRandom(1);
    resetGlobals();
    isIphone = true;
    I5Width = 122.f;
    lastBee = 12;

    auto& store = engine::KeyValueStore::instance();
    store.reload();
    store.setBool("IasAppLoadeFirstTime", true);
    store.setFloat("layerSpeed", 1.f);
    store.setInt("whichLavel", 5);
    store.setInt("lastBee", 12);
    store.setInt("maxBeeCanMove", 9);
    store.setInt("beeMoveCount", flying);
    for (int r = 0; r < PlayArea::kRows; ++r) {
        for (int c = 0; c < PlayArea::kCols; ++c) {
            int index = r * PlayArea::kCols + c;
            std::string slot = std::to_string(r) + "_" + std::to_string(c);
            store.setInt("imageBlock_" + slot + "_tag", 1);
            store.setInt("imageMove_" + slot + "_tag", 1 + index % 12);
            store.setString("imageMove_" + slot + "_name", index < flying ? "inmove" : "");
        }
    }
    store.flush();

    engine::Director& director = engine::Director::instance();
    director.reset();
    director.setWindowSize({1024, 768});
    director.setDesignResolution({1024, 768});
    director.runScene(PlayArea::createScene());
    for (int i = 0; i < 60; ++i) director.stepFrame(1.f / 60.f);
}

}  // namespace melvane::bench
