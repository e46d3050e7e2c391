// A save writes anew only the entries named as changed and keeps the others' text from the
// last save: whatever the order of changes, the file must be the text of the whole copy.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <ostream>
#include <random>

#include "engine/storage/PropertyList.h"
#include "engine/storage/SavedStore.h"
#include "engine/storage/Storage.h"
#include "support/TempFolder.h"

namespace {

using engine::PlistArray;
using engine::PlistDict;
using engine::PlistValue;
using engine::SavedStore;
using testsupport::readText;

// Keys and texts that need escaping, sort next to each other, or are empty.
const char* const kKeys[] = {"score",   "jar",   "jarTarget",   "1_bee_price",
                             "a&b",     "<tag>", "tab\t",       "cr\r",
                             "ctl\x01", "",      "caf\xc3\xa9", "z"};
// The last one is a string that reads like a number, next to the real 500.0 that value() can draw.
const char* const kTexts[] = {
    "", "plain", "a < b & c > d", "line\nnext\r\n", "\x02\x1f", "500.0000000000000000"};

// All draws come from one seeded engine, so a failing case can be run again from its seed. An
// added or removed draw shifts every later step of the run.
class Changes {
public:
    explicit Changes(unsigned seed) : random_(seed) {}

    // Gives 0 to n - 1. n must not be 0: n - 1 would wrap to the largest size_t, so callers check
    // for an empty dictionary first.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
    const char* key() { return kKeys[pick(std::size(kKeys))]; }

    // Below depth 2 all seven cases can come up; from there on only the first five, which hold no
    // further values, so the recursion ends. A value drawn at depth 0 can hold one of depth 1, and
    // that one of depth 2, but no deeper.
    PlistValue value(int depth = 0) {
        switch (pick(depth < 2 ? 7 : 5)) {
            case 0:
                return PlistValue(kTexts[pick(std::size(kTexts))]);
            case 1:
                return PlistValue(static_cast<int64_t>(pick(2000)) - 1000);
            case 2: {
                // NaN is unequal to itself and -0.0 equals 0.0, so comparing values would mislead
                // here; the test compares the written text.
                const double reals[] = {0.1, -0.0, 1e300, 500.0, std::nan(""), 1.0 / 3.0};
                return PlistValue(reals[pick(std::size(reals))]);
            }
            case 3:
                return PlistValue(pick(2) == 0);
            case 4:
                return PlistValue(PlistDict{});
            case 5: {
                PlistDict d;
                for (size_t n = pick(3); n > 0; --n) d[key()] = value(depth + 1);
                return PlistValue(std::move(d));
            }
            default: {
                PlistArray a;
                for (size_t n = pick(3); n > 0; --n) a.push_back(value(depth + 1));
                return PlistValue(std::move(a));
            }
        }
    }

private:
    std::mt19937 random_;
};

// Drawn by number with pick(7) in the test, so that count must change along with this list.
enum class Step { Set, SetSame, Erase, Nested, WholeDict, Flush, Reload };

struct Case {
    const char* store;
    unsigned seed;
};
// Found by GoogleTest through the namespace of Case, to print the parameter readably when a test
// fails.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.store << ", seed " << c.seed;
}

class SavedStoreEntriesTest : public testsupport::StorageTest,
                              public ::testing::WithParamInterface<Case> {
protected:
    SavedStore& store() {
        engine::Storage& storage = engine::Storage::current();
        // Any name other than "saved game" selects the key-value file.
        return std::string_view(GetParam().store) == "saved game" ? storage.savedGame()
                                                                  : storage.keyValueFile();
    }
    void TearDown() override {
        store().forget();
        StorageTest::TearDown();
    }
};

TEST_P(SavedStoreEntriesTest, EachSaveIsTheTextOfTheWholeCopy) {
    SavedStore& file = store();
    Changes changes(GetParam().seed);
    file.change();  // the file exists from here on, so that each flush has one to compare
    ASSERT_TRUE(file.flush());
    int flushes = 0;
    for (int i = 0; i < 400; ++i) {
        const Step step = static_cast<Step>(changes.pick(7));
        SCOPED_TRACE("step " + std::to_string(i) + " (" + std::to_string(int(step)) + ")");
        switch (step) {
            case Step::Set:
                file.change(changes.key()) = changes.value();
                break;
            case Step::SetSame: {
                // Named as changed, bytes as they were: the file must not lose it.
                const PlistDict& now = file.values();
                if (now.empty()) break;
                auto it = std::next(now.begin(), static_cast<long>(changes.pick(now.size())));
                // Copied first, because the entry being assigned to is the one this value is read
                // from.
                PlistValue same = it->second;
                file.change(it->first) = std::move(same);
                break;
            }
            case Step::Erase:
                file.erase(changes.key());
                break;
            case Step::Nested: {
                PlistValue& v = file.change(changes.key());
                // An existing dictionary is kept and edited in place through the reference;
                // anything else is replaced, as dict() is dereferenced next.
                if (!v.dict()) v = PlistValue(PlistDict{});
                (*v.dict())[changes.key()] = changes.value(1);
                break;
            }
            case Step::WholeDict: {
                // Through the whole copy, one entry or none at all changed behind the store.
                PlistDict& all = file.change();
                if (changes.pick(3) == 0) break;
                // An empty dictionary goes to the other branch, which keeps pick() from getting 0.
                if (!all.empty() && changes.pick(2) == 0) {
                    all.erase(std::next(all.begin(), static_cast<long>(changes.pick(all.size()))));
                } else {
                    all[changes.key()] = changes.value();
                }
                break;
            }
            case Step::Flush:
                ASSERT_TRUE(file.flush());
                ++flushes;
                ASSERT_EQ(readText(file.filePath()),
                          engine::serializePlist(file.values(), file.writeOptions()));
                break;
            case Step::Reload:
                // Half of the reloads follow a save, the others may drop pending changes; later
                // saves must match the reloaded copy either way.
                if (changes.pick(2) == 0) {
                    ASSERT_TRUE(file.flush());
                }
                file.reload();  // unflushed changes are dropped: the copy is the file again
                break;
        }
    }
    // One step in seven is a flush, about 57 of 400; the floor catches a run that compared hardly
    // anything.
    EXPECT_GT(flushes, 20);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SavedStoreEntriesTest,
                         ::testing::Values(Case{"saved game", 1}, Case{"saved game", 2},
                                           Case{"saved game", 3}, Case{"key values", 4},
                                           Case{"key values", 5}),
                         [](const auto& info) {
                             // Test names allow no spaces, so the store's name can't be used as it
                             // is: "key values" with seed 4 becomes KeyValues4.
                             return std::string(info.param.store[0] == 's' ? "SavedGame"
                                                                           : "KeyValues") +
                                    std::to_string(info.param.seed);
                         });

}  // namespace
