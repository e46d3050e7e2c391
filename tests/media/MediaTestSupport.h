// Shared helpers of the media tests: a renderer that records what is drawn, a scratch folder
// on the search path, and tiny PNG files written with libpng.
#pragma once

#include <png.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/Renderer.h"
#include "engine/media/Skeleton.h"
#include "engine/media/Texture.h"
#include "engine/storage/FileUtils.h"

namespace media_test {

// Also used for plain fills, which have no texture: their path is empty and their uv is left at
// its default.
struct DrawnQuad {
    std::string path;
    engine::Quad corners;
    engine::UvRect uv;
    engine::Color4B tint;
};

struct DrawnText {
    engine::TextRun run;
    engine::Quad corners;
    engine::Color4B color;
};

class RecordingRenderer : public engine::Renderer {
public:
    // Starting a frame does not clear the lists, so they add up over frames. A test that wants a
    // single drawing uses a new renderer.
    void beginFrame(engine::Size) override {}
    void drawTexturedQuad(const std::string& path, const engine::Quad& corners, engine::UvRect uv,
                          engine::Color4B tint) override {
        quads.push_back({path, corners, uv, tint});
    }
    void fillQuad(const engine::Quad& corners, engine::Color4B color) override {
        fills.push_back({{}, corners, {}, color});
    }
    void drawText(const engine::TextRun& run, const engine::Quad& corners,
                  engine::Color4B color) override {
        // Each list keeps the order of its own calls, but the order between quads, fills and texts
        // is not recorded.
        texts.push_back({run, corners, color});
    }
    void endFrame() override {}

    std::vector<DrawnQuad> quads;
    std::vector<DrawnQuad> fills;
    std::vector<DrawnText> texts;
};

/// A fresh folder that is the only search path while the object lives; the media caches are
/// cleared on the way in and out so that no test sees another's files.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "melvane_media_XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs a writable buffer with
        // a closing zero, which the next line adds.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) dir_ = buffer.data();
        // The old paths are saved before they are replaced, so that the destructor can put them
        // back. Nested objects must therefore end in reverse order, as local variables do.
        previous_ = engine::FileUtils::instance().searchPaths();
        engine::FileUtils::instance().setSearchPaths({dir_});
        // Tests reuse names such as "a.png", so an entry cached from another folder could answer
        // for a file of this one.
        clearCaches();
    }
    ~ScratchFolder() {
        clearCaches();
        engine::FileUtils::instance().setSearchPaths(previous_);
        std::error_code ignored;
        // The overload with an error code reports a failure there instead of throwing, which a
        // destructor must not do.
        std::filesystem::remove_all(dir_, ignored);
    }
    // A copy would delete the same folder and restore the search paths a second time, while the
    // first object was still in use.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    void write(const std::string& name, const std::string& bytes) const {
        // A name may contain subfolders, so its parent is created first; nothing happens if it is
        // already there.
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete when write returns.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    /// A real (decodable) RGBA PNG of the given size.
    void writePng(const std::string& name, int width, int height) const {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        FILE* f = std::fopen(path(name).c_str(), "wb");
        if (!f) return;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng reports errors by jumping back here with a non-zero value. The writing is then
        // skipped and control goes straight to the cleanup below.
        if (setjmp(png_jmpbuf(png)) == 0) {
            png_init_io(png, f);
            png_set_IHDR(png, info, static_cast<png_uint_32>(width),
                         static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            // Four bytes a pixel, so a width of 10 gives a row of 40 bytes. With 0x80 in every
            // channel the picture is an even, half-transparent grey, and the same row serves for
            // each line.
            std::vector<png_byte> row(static_cast<std::size_t>(width) * 4, 0x80);
            for (int y = 0; y < height; ++y) png_write_row(png, row.data());
            png_write_end(png, nullptr);
        }
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
    }

private:
    static void clearCaches() {
        engine::TextureRegistry::instance().clear();
        engine::clearSkeletonCache();
    }

    std::string dir_;
    std::vector<std::string> previous_;
};

}  // namespace media_test
