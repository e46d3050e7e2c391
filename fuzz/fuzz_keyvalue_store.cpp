// Fuzz target for the loaders of the game's own files: the input is put in place as the
// key-value store file and as the saved-game file. Loading must neither crash nor lose the
// ability to save: after it, a value set and flushed is read back after a restart.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "NativeInterface.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"

namespace {

// A temporary writable path for the whole run, removed at exit.
struct FuzzFolder {
    std::string path;
    std::unique_ptr<engine::Runtime> runtime;  // the run's engine, on the folder
    FuzzFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "melvane-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        engine::setLogSink([](std::string_view) {});  // damaged inputs are expected here
        engine::Storage::Options storage;
        storage.writablePath = pattern;
        // Each input saves several times; waiting for the disk would make runs crawl.
        storage.mode = engine::Checkpoints::Mode::Off;
        runtime = std::make_unique<engine::Runtime>(std::move(storage));
        path = engine::FileUtils::instance().writablePath();
    }
    ~FuzzFolder() {
        runtime.reset();  // done with the folder first
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::string& folder() {
    static FuzzFolder fuzzFolder;
    return fuzzFolder.path;
}

void putInPlace(const std::string& path, const uint8_t* data, size_t size) {
    for (const char* suffix : {"", ".bak", ".damaged"}) std::filesystem::remove(path + suffix);
    engine::removeStaleTemporaries(folder());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = folder();
    auto& store = engine::KeyValueStore::instance();

    putInPlace(dir + engine::KeyValueStore::kFileName, data, size);
    store.reload();
    for (const char* key : {"lastBee", "isHint", "layerSpeed", "score", "a", "name"}) {
        (void)store.getBool(key);
        (void)store.getInt(key);
        (void)store.getFloat(key);
        (void)store.getDouble(key);
        (void)store.getString(key);
    }
    store.setInt("fuzzProbe", 12345);
    store.flush();
    store.reload();
    if (store.getInt("fuzzProbe") != 12345) std::abort();

    putInPlace(NativeInterface::savedGamePath(), data, size);
    NativeInterface::reloadSavedGame();
    const unsigned long long coins = NativeInterface::GetCoin();
    (void)NativeInterface::GetJar();
    (void)NativeInterface::getJarTargetForLevel();
    for (int level = 0; level <= 31; ++level) (void)NativeInterface::getBeePrice(level);
    NativeInterface::AddCoin(1);
    NativeInterface::reloadSavedGame();
    const unsigned long long expected = coins == ~0ULL ? coins : coins + 1;
    // Above 2^53 the saved real cannot tell neighbours apart; below it the sum is exact.
    if (expected <= (1ULL << 53) && NativeInterface::GetCoin() != expected) std::abort();
    return 0;
}
