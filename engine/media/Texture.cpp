// Picture sizes come from the PNG header alone: the game's layout and hit tests need only the
// size, and decoding pixels is left to a backend that actually draws.
#include "engine/media/Texture.h"

#include <cstdint>
#include <fstream>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/storage/FileUtils.h"

namespace engine {
namespace {

// Signature (8) + IHDR length (4) + type (4) + width (4) + height (4).
constexpr std::size_t kPngHeaderBytes = 24;

uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

std::string readHead(const std::string& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace

bool readPngSize(const std::string& bytes, int& width, int& height) {
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() < kPngHeaderBytes) return false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (static_cast<unsigned char>(bytes[i]) != kSignature[i]) return false;
    }
    // The first chunk must be a 13-byte IHDR.
    if (bigEndian32(bytes, 8) != 13 || bytes.compare(12, 4, "IHDR") != 0) return false;
    uint32_t w = bigEndian32(bytes, 16);
    uint32_t h = bigEndian32(bytes, 20);
    // PNG allows 1 .. 2^31 - 1 on each axis.
    if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

TextureRegistry& TextureRegistry::instance() {
    return Runtime::current().textures();
}

const TextureInfo& TextureRegistry::lookup(const std::string& file) {
    auto it = cache_.find(file);
    if (it != cache_.end() && !(it->second.placeholder && missing_.count(file))) return it->second;

    // A picture not found before is searched for again: the resource archive is unpacked
    // into the search paths after start-up, so it may have arrived since.
    std::string path =
        file.empty() ? std::string() : FileUtils::instance().fullPathForFilename(file);
    if (it != cache_.end() && path.empty()) return it->second;

    TextureInfo info;
    info.name = file;
    info.size = kPlaceholderSize;
    info.placeholder = true;
    int w = 0, h = 0;
    if (path.empty()) {
        log("Texture: cannot find \"%s\"; showing a placeholder", file.c_str());
        missing_.insert(file);
    } else if (!readPngSize(readHead(path, kPngHeaderBytes), w, h)) {
        log("Texture: \"%s\" is not a readable PNG; showing a placeholder", path.c_str());
        missing_.erase(file);
    } else {
        info.fullPath = path;
        info.size = Size{static_cast<float>(w), static_cast<float>(h)};
        info.placeholder = false;
        missing_.erase(file);
    }
    if (it != cache_.end()) {
        it->second = std::move(info);
        return it->second;
    }
    return cache_.emplace(file, std::move(info)).first->second;
}

void TextureRegistry::clear() {
    cache_.clear();
    missing_.clear();
}

}  // namespace engine
