/*
 * Calls freshStorageForEachTest() from a global's initialiser, so no test calls it.
 */
#include "support/FreshStorage.h"

namespace {
const bool kFreshStorage = testsupport::freshStorageForEachTest();
}  // namespace
