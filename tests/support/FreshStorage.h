// Each test gets a storage of its own, as each run of the game does: nothing one test leaves in
// storage (a failing path, a folder that cannot swap names, a worker) reaches the next, in
// whatever order they run. A suite opts in with one line in a source of its own:
//     static const bool kFreshStorage = testsupport::freshStorageForEachTest();
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/storage/Storage.h"

namespace testsupport {

class FreshStoragePerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        storage_ = std::make_unique<engine::Storage>();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { storage_.reset(); }

private:
    std::unique_ptr<engine::Storage> storage_;
};

inline bool freshStorageForEachTest() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStoragePerTest);
    return true;
}

}  // namespace testsupport
