// The saved-game file holds exactly the bytes of the game's long-standing rewrite rule (the entry
// changed becomes a real; every other entry holding a number is rewritten as its number's
// "%.16f" text in a string element, on every save), whatever the game remembers between saves
// to avoid formatting and parsing the same amounts again.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>

#include "EconomyTestSupport.h"
#include "NativeInterface.h"
#include "engine/storage/PropertyList.h"

namespace {

using engine::PlistDict;
using engine::PlistValue;

// The rewrite rule on a plain dictionary, as it was before the game remembered anything.
class Reference {
public:
    explicit Reference(PlistDict dict) : dict_(std::move(dict)) {}

    unsigned long long read(const std::string& key) const {
        auto it = dict_.find(key);
        if (it == dict_.end()) return 0;
        if (const auto* i = it->second.integer()) return i->toUInt64();
        const auto n = it->second.number();
        if (!n || std::isnan(*n) || std::isinf(*n) || *n <= 0.0) return 0;
        if (*n >= 18446744073709551616.0) return ~0ull;
        return static_cast<unsigned long long>(*n);
    }
    void write(const std::string& key, unsigned long long amount) {
        for (auto& [name, value] : dict_) {
            if (name == key) continue;
            if (auto n = value.number()) {
                char buffer[400];
                auto r =
                    std::to_chars(buffer, buffer + sizeof buffer, *n, std::chars_format::fixed, 16);
                value = PlistValue(std::string(buffer, r.ptr));
            }
        }
        dict_.insert_or_assign(key, PlistValue(static_cast<double>(amount)));
    }
    std::string bytes() const {
        engine::PlistWriteOptions options;
        options.realFixedDigits = 16;
        return engine::serializePlist(dict_, options);
    }

private:
    PlistDict dict_;
};

class SavedGameBytes : public economytest::SavedStateTest {};

// Starting files with entries the game never writes itself: integers, reals that "%.16f" does
// not keep, texts of numbers in other notations, texts that are no number, a nested value.
TEST_F(SavedGameBytes, EverySaveWritesWhatTheRewriteRuleWrites) {
    const std::string entries =
        "<key>score</key><integer>18446744073709551615</integer>"
        "<key>jar</key><real>0.1</real>"
        "<key>jarTarget</key><string> 7e3 </string>"
        "<key>1_bee_price</key><real>1e-20</real>"
        "<key>2_bee_price</key><string>1.0000000000000002</string>"
        "<key>3_bee_price</key><real>9007199254740993</real>"
        "<key>4_bee_price</key><string>nan</string>"
        "<key>5_bee_price</key><string>-12.5</string>"
        "<key>6_bee_price</key><real>1e300</real>"
        "<key>note</key><string>not a number</string>"
        "<key>flag</key><true/>"
        "<key>nested</key><dict><key>a</key><integer>1</integer></dict>";
    writeSaved(entries);
    Reference reference(*engine::parsePlist(savedText()));

    const std::string keys[] = {"score",       "jar",         "jarTarget",  "1_bee_price",
                                "2_bee_price", "3_bee_price", "7_bee_price"};
    std::mt19937 random(7);
    for (int step = 0; step < 400; ++step) {
        const std::string& key = keys[random() % std::size(keys)];
        const unsigned long long amounts[] = {
            0, 1, 500, 9007199254740993ull, ~0ull, static_cast<unsigned long long>(random())};
        const unsigned long long amount = amounts[random() % std::size(amounts)];
        const int level = key.ends_with("_bee_price") ? key[0] - '0' : 0;
        if (random() % 3 == 0) {
            // A change made of a read and a write, as the game's own calls make them.
            unsigned long long sum = reference.read(key) + 25;
            if (sum < 25) sum = ~0ull;
            reference.write(key, sum);
            if (key == "score") NativeInterface::AddCoin(25);
            if (key == "jar") NativeInterface::AddJar(25);
            if (key == "jarTarget") NativeInterface::addJarTargetForLevel(25);
            if (level > 0) NativeInterface::setBeePrice(level, sum);
        } else if (key == "jarTarget") {
            reference.write(key, 0);
            reference.write(key, amount);
            NativeInterface::resetJarTargetForLevel();
            NativeInterface::addJarTargetForLevel(amount);
        } else {
            reference.write(key, amount);
            if (key == "score") NativeInterface::setCoin(amount);
            if (key == "jar") NativeInterface::setJar(amount);
            if (level > 0) NativeInterface::setBeePrice(level, amount);
        }
        ASSERT_EQ(savedText(), reference.bytes()) << "after step " << step << " (" << key << ")";
        for (const std::string& k : keys) {
            const int l = k.ends_with("_bee_price") ? k[0] - '0' : 0;
            const unsigned long long got = k == "score" ? NativeInterface::GetCoin()
                                           : k == "jar" ? NativeInterface::GetJar()
                                           : l > 0      ? NativeInterface::getBeePrice(l)
                                                        : NativeInterface::getJarTargetForLevel();
            // No bee is free: a price that reads 0 is the level's starting price.
            const unsigned long long want =
                l > 0 && reference.read(k) == 0 ? beePriceArray[l - 1] : reference.read(k);
            ASSERT_EQ(got, want) << k << " after step " << step;
        }
        if (step % 50 == 49) restart();
    }
}

}  // namespace
