// Boots the saved state on an empty writable path, as a fresh installation.
#pragma once

#include "NativeInterface.h"
#include "engine/storage/PropertyList.h"
#include "support/TempFolder.h"

namespace economytest {

class SavedStateTest : public testsupport::StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        NativeInterface::reloadSavedGame();
    }
    void restart() override {
        StorageTest::restart();
        NativeInterface::reloadSavedGame();
    }

    std::string savedPath() const { return folder_.file("savedgamedata.plist"); }
    std::string savedText() const { return testsupport::readText(savedPath()); }
    engine::PlistDict savedOnDisk() const {
        return engine::parsePlist(savedText()).value_or(engine::PlistDict{});
    }
    /// Replaces the saved-game file with a dictionary of the given entries (key, element XML).
    void writeSaved(const std::string& entries) {
        testsupport::writeText(savedPath(),
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                               "version=\"1.0\"><dict>" +
                                   entries + "</dict></plist>\n");
        restart();
    }

    /// What start-up writes on the very first start.
    void firstStart() {
        NativeInterface::setCoin(0);
        NativeInterface::setJar(0);
        for (int level = 1; level <= 30; ++level) {
            NativeInterface::setBeePrice(level, beePriceArray[level - 1]);
            NativeInterface::setBeePercentage(level, 15);
        }
        engine::KeyValueStore::instance().setInt("whichLavel", 1);
        engine::KeyValueStore::instance().flush();
    }
};

}  // namespace economytest
