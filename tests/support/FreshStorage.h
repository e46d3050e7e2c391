// Each test gets a runtime of its own (its storage, director, sounds, pictures), as each run of
// the game does: nothing one test leaves in storage (a failing path, a folder that cannot swap
// names, a worker) reaches the next, in whatever order they run. A suite opts in with one line in a
// source of its own:
//     static const bool kFreshStorage = testsupport::freshStorageForEachTest();
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/Runtime.h"

namespace testsupport {

class FreshStoragePerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        runtime_ = std::make_unique<engine::Runtime>();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { runtime_.reset(); }

private:
    std::unique_ptr<engine::Runtime> runtime_;
};

inline bool freshStorageForEachTest() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStoragePerTest);
    return true;
}

}  // namespace testsupport
