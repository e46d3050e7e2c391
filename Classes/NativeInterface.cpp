// The saved-state half of NativeInterface: amounts in the saved-game file, level and price
// growth in the key-value store. The host and service calls are in NativeInterfaceHost.cpp.
#include "NativeInterface.h"

#include <bitset>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/Log.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "engine/storage/SavedStore.h"
#include "engine/storage/Storage.h"

namespace {

using Amount = unsigned long long;
constexpr Amount kLargestAmount = std::numeric_limits<Amount>::max();
// 2^64 as a double: every real at or above it is beyond the amount range.
constexpr double kAmountLimit = 18446744073709551616.0;

constexpr const char* kScore = "score";
constexpr const char* kJar = "jar";
constexpr const char* kJarTarget = "jarTarget";
constexpr const char* kLevel = "whichLavel";
constexpr const char* kLife = "TotaleLife";

// What the game knows of one entry besides its value, so that a read does not parse the same
// text again and a save does not format it again.
struct EntryCache {
    std::optional<unsigned long long> amount;  // what the entry reads as, once read
    // The value is the text its own number is rewritten to, so the next rewrite of the other
    // entries can leave it alone (or it holds no number and is never rewritten).
    bool settled = false;
};

// What the game keeps beside the saved-game store's memory copy (engine/storage SavedStore):
// one EntryCache per entry, read anew whenever the store reads its file anew.
struct SavedGame {
    uint64_t loadRevision = 0;  // the store's load the cache was built for
    engine::SavedStore* store = nullptr;
    // One entry for each entry of the store, under the same key.
    std::map<std::string, EntryCache, std::less<>> cache;
    // The entries of `cache` that are not settled, so that a write need not walk them all.
    std::vector<std::map<std::string, EntryCache, std::less<>>::iterator> unsettled;
    std::bitset<30> tablePriceLogged;  // levels whose price was read from the table
};

SavedGame& savedGame() {
    static SavedGame game;
    return game;
}

engine::SavedStore& savedStore() {
    return engine::Storage::current().savedGame();
}

const engine::PlistDict& savedDict() {
    SavedGame& game = savedGame();
    engine::SavedStore& store = savedStore();
    const engine::PlistDict& dict = store.values();
    if (game.store != &store || game.loadRevision != store.loadRevision()) {
        if (store.missingAtLoad()) {
            engine::log("saved game: %s does not exist (a first start, or the file was lost)",
                        store.filePath().c_str());
        }
        game.unsettled.clear();
        game.cache.clear();
        for (const auto& entry : dict) {
            game.unsettled.push_back(
                game.cache.emplace_hint(game.cache.end(), entry.first, EntryCache{}));
        }
        game.store = &store;
        game.loadRevision = store.loadRevision();
        game.tablePriceLogged.reset();
    }
    return dict;
}

// Truncation toward zero without undefined conversions: NaN and infinities read 0 (there is no
// amount they could stand for), negatives 0, and finite reals past the range the largest amount.
Amount amountFromReal(double d) {
    if (std::isnan(d) || std::isinf(d) || d <= 0.0) return 0;
    if (d >= kAmountLimit) return kLargestAmount;
    return static_cast<Amount>(d);
}

Amount amountOf(const engine::PlistValue& value) {
    if (const auto* i = value.integer()) return i->toUInt64();
    if (auto n = value.number()) return amountFromReal(*n);
    return 0;
}

const engine::PlistValue* savedValue(std::string_view key) {
    const engine::PlistDict& dict = savedDict();
    auto it = dict.find(key);
    return it == dict.end() ? nullptr : &it->second;
}

Amount readAmount(std::string_view key) {
    const engine::PlistDict& dict = savedDict();
    auto& cache = savedGame().cache;
    auto it = cache.find(key);
    if (it == cache.end()) return 0;
    if (!it->second.amount) it->second.amount = amountOf(dict.find(key)->second);
    return *it->second.amount;
}

// "%.16f", the fixed notation the game has always written (500 -> 500.0000000000000000).
std::string fixedText(double d) {
    char buffer[400];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed, 16);
    return std::string(buffer, r.ptr);
}

// The text an entry that holds a number is rewritten to (its number in a string element),
// unless an earlier rewrite showed that this changes nothing.
std::optional<std::string> settledText(const engine::PlistValue& value, EntryCache& cache) {
    if (cache.settled) return std::nullopt;
    const auto n = value.number();
    if (!n) {
        cache.settled = true;
        return std::nullopt;
    }
    std::string text = fixedText(*n);
    const std::string* now = value.string();
    cache.settled = now != nullptr && *now == text;
    if (cache.settled) return std::nullopt;
    cache.amount.reset();
    return text;
}

// One read-modify-write of the whole file: the entry set becomes a real, every other entry
// that holds a number is written back as its number in a string element; entries that hold no
// number (never written by the game) are kept as they are. Each entry rewritten is named to
// the store, so that its save writes only those anew.
void writeAmount(std::string_view key, Amount amount) {
    const engine::PlistDict& dict = savedDict();  // the cache matches the store's copy
    engine::SavedStore& store = savedStore();
    SavedGame& game = savedGame();
    for (size_t i = 0; i < game.unsettled.size();) {
        auto cached = game.unsettled[i];
        if (cached->first != key) {
            if (auto text = settledText(dict.find(cached->first)->second, cached->second)) {
                store.change(cached->first) = engine::PlistValue(std::move(*text));
            }
        }
        if (cached->second.settled) {
            game.unsettled[i] = game.unsettled.back();
            game.unsettled.pop_back();
        } else {
            ++i;
        }
    }
    const double real = static_cast<double>(amount);
    store.change(key) = engine::PlistValue(real);
    auto [cached, added] = game.cache.try_emplace(std::string(key));
    if (added || cached->second.settled) game.unsettled.push_back(cached);
    cached->second = EntryCache{amountFromReal(real), false};
    // Inside a SaveBatch the store only notes that a write is due.
    store.flush();
}

Amount saturatingAdd(Amount a, Amount b) {
    return a > kLargestAmount - b ? kLargestAmount : a + b;
}
Amount saturatingSub(Amount a, Amount b) {
    return b > a ? 0 : a - b;
}

int saturatingAdd(int a, int b) {
    int sum;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
    }
    return sum;
}

int saturatingSub(int a, int b) {
    int diff;
    if (__builtin_sub_overflow(a, b, &diff)) {
        return b < 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
    }
    return diff;
}

void addToStoreInt(const char* key, int delta) {
    auto& store = engine::KeyValueStore::instance();
    store.setInt(key, saturatingAdd(store.getInt(key, 0), delta));
    store.flush();
}

bool isBeeLevel(int level) {
    return level >= 1 && level <= 30;
}

std::string priceKey(int level) {
    char key[32];
    std::snprintf(key, sizeof key, "%d_bee_price", level);
    return key;
}

std::string percentageKey(int level) {
    char key[32];
    std::snprintf(key, sizeof key, "beePercentage_%d", level);
    return key;
}

// P + (P x Q) / 100 with the product taken exactly and the result saturated: in 64 bits the
// product wraps after about 80 purchases. A negative percentage lowers the
// price (truncating toward zero), never below 0.
Amount grownPrice(Amount price, int64_t percent) {
    __extension__ using Wide = unsigned __int128;
    const Wide magnitude = percent < 0 ? static_cast<Wide>(-percent) : static_cast<Wide>(percent);
    const Wide growth = static_cast<Wide>(price) * magnitude / 100;
    if (percent < 0) return growth >= price ? 0 : price - static_cast<Amount>(growth);
    const Wide grown = static_cast<Wide>(price) + growth;
    return grown > kLargestAmount ? kLargestAmount : static_cast<Amount>(grown);
}

}  // namespace

NativeInterface::SaveBatch::SaveBatch() {
    savedStore().holdFlushes();
    engine::KeyValueStore::instance().holdFlushes();
}

// The saved game first, then the store: the first start's flag in the store must never be on
// file ahead of the prices (see GameApp).
NativeInterface::SaveBatch::~SaveBatch() {
    savedStore().releaseFlushes();
    engine::KeyValueStore::instance().releaseFlushes();
}

std::string NativeInterface::savedGamePath() {
    return savedStore().filePath();
}

void NativeInterface::reloadSavedGame() {
    savedStore().forget();
}

unsigned long long NativeInterface::GetCoin() {
    return readAmount(kScore);
}
void NativeInterface::setCoin(unsigned long long amount) {
    writeAmount(kScore, amount);
}
void NativeInterface::AddCoin(unsigned long long amount) {
    writeAmount(kScore, saturatingAdd(readAmount(kScore), amount));
}
void NativeInterface::DeductCoin(unsigned long long amount) {
    writeAmount(kScore, saturatingSub(readAmount(kScore), amount));
}

unsigned long long NativeInterface::GetJar() {
    return readAmount(kJar);
}
void NativeInterface::setJar(unsigned long long amount) {
    writeAmount(kJar, amount);
}
void NativeInterface::AddJar(unsigned long long amount) {
    writeAmount(kJar, saturatingAdd(readAmount(kJar), amount));
}
void NativeInterface::DeductJar(unsigned long long amount) {
    writeAmount(kJar, saturatingSub(readAmount(kJar), amount));
}

unsigned long long NativeInterface::getJarTargetForLevel() {
    return readAmount(kJarTarget);
}
void NativeInterface::addJarTargetForLevel(unsigned long long amount) {
    writeAmount(kJarTarget, saturatingAdd(readAmount(kJarTarget), amount));
}
void NativeInterface::resetJarTargetForLevel() {
    writeAmount(kJarTarget, 0);
}

int NativeInterface::getCurLevel() {
    return engine::KeyValueStore::instance().getInt(kLevel, 0);
}
void NativeInterface::updateLevel() {
    addToStoreInt(kLevel, 1);
}

int NativeInterface::GetLife() {
    return engine::KeyValueStore::instance().getInt(kLife, 0);
}
void NativeInterface::AddLife(int n) {
    addToStoreInt(kLife, n);
}
void NativeInterface::DeductLife(int n) {
    auto& store = engine::KeyValueStore::instance();
    store.setInt(kLife, saturatingSub(store.getInt(kLife, 0), n));
    store.flush();
}

void NativeInterface::setBeePrice(int level, unsigned long long price) {
    if (isBeeLevel(level)) writeAmount(priceKey(level), price);
}

// No bee is free: a price that is absent (a lost saved game), holds no number or reads 0 is
// the level's starting price, as the first start would have written it.
unsigned long long NativeInterface::getBeePrice(int level) {
    if (!isBeeLevel(level)) return 0;
    const std::string key = priceKey(level);
    const Amount price = readAmount(key);
    if (price != 0) return price;
    const engine::PlistValue* value = savedValue(key);
    const auto index = static_cast<size_t>(level - 1);
    SavedGame& game = savedGame();
    if (!game.tablePriceLogged[index]) {
        game.tablePriceLogged[index] = true;
        const char* what = !value                                  ? "absent"
                           : !value->number() && !value->integer() ? "not a number"
                                                                   : "0";
        engine::log("saved game: %s is %s; reading the starting price %llu", key.c_str(), what,
                    beePriceArray[index]);
    }
    return beePriceArray[index];
}

void NativeInterface::updateBeePrice(int level) {
    if (!isBeeLevel(level)) return;
    const Amount price = getBeePrice(level);
    const int percent = getBeePercentage(level);
    writeAmount(priceKey(level), grownPrice(price, percent));
    setBeePercentage(level, saturatingAdd(percent, 1));
}

void NativeInterface::setBeePercentage(int level, int percent) {
    if (!isBeeLevel(level)) return;
    auto& store = engine::KeyValueStore::instance();
    store.setInt(percentageKey(level), percent);
    store.flush();
}

int NativeInterface::getBeePercentage(int level) {
    if (!isBeeLevel(level)) return 0;
    return engine::KeyValueStore::instance().getInt(percentageKey(level), 0);
}

void NativeInterface::updateBeePercentage(int level, int delta) {
    if (isBeeLevel(level)) setBeePercentage(level, saturatingAdd(getBeePercentage(level), delta));
}
