// Offscreen frames through SDL's software renderer.
#include "engine/backend/sdl/OffscreenCanvas.h"

#include <cstring>

#include "engine/backend/sdl/SdlLibraries.h"
#include "engine/core/Director.h"

namespace engine::sdl {

// Draws the director's scene into a memory surface and reads it back as single pixels, a PNG file
// or PNG bytes. create() builds the chain in order: the SDL libraries, the surface, a software
// renderer on that surface, then the SdlRenderer that the scene draws through. A failure partway
// returns null, and the destructor releases whatever was already made. drawCurrentScene must run
// before the readers have a picture to return; encodePng lets SDL_image write through a small
// stream whose callbacks fill a string.
std::unique_ptr<OffscreenCanvas> OffscreenCanvas::create(int widthPixels, int heightPixels,
                                                         std::string* error) {
    std::string why;
    if (loadSdl(&why) == nullptr) {
        if (error) *error = "cannot make an offscreen frame: " + why;
        return nullptr;
    }
    auto canvas = std::make_unique<OffscreenCanvas>(Token{});
    canvas->width_ = widthPixels;
    canvas->height_ = heightPixels;
    canvas->surface_ = sdl().SDL_CreateRGBSurfaceWithFormat(0, widthPixels, heightPixels, 32,
                                                            SDL_PIXELFORMAT_ARGB8888);
    if (canvas->surface_) canvas->software_ = sdl().SDL_CreateSoftwareRenderer(canvas->surface_);
    // Without a surface software_ stays null too, so this one check covers both failures.
    if (!canvas->software_) {
        if (error) *error = std::string("cannot make an offscreen frame: ") + sdl().SDL_GetError();
        return nullptr;
    }
    canvas->renderer_ = std::make_unique<SdlRenderer>(canvas->software_);
    return canvas;
}

OffscreenCanvas::~OffscreenCanvas() {
    renderer_.reset();  // its textures belong to the software renderer
    if (software_) sdl().SDL_DestroyRenderer(software_);
    // The surface goes last because the software renderer draws into its pixels.
    if (surface_) sdl().SDL_FreeSurface(surface_);
}

void OffscreenCanvas::drawCurrentScene() {
    engine::Director::instance().drawScene(*renderer_);
    // SDL may batch drawing commands; presenting flushes them to the surface, which the readers
    // below look at directly.
    sdl().SDL_RenderPresent(software_);
}

Color4B OffscreenCanvas::pixel(int x, int y) const {
    // Outside the canvas the answer is transparent black, not an error.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
    // pitch counts bytes and may include padding, so the row is found in bytes before the cast to
    // 32-bit pixels. With a pitch of 4096, pixel (3, 2) lies at byte 2 * 4096 + 3 * 4 = 8204.
    const auto* row = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch;
    Uint32 value = reinterpret_cast<const Uint32*>(row)[x];
    Color4B c;
    sdl().SDL_GetRGBA(value, surface_->format, &c.r, &c.g, &c.b, &c.a);
    return c;
}

bool OffscreenCanvas::savePng(const std::string& path, std::string* error) const {
    if (sdl().IMG_SavePNG(surface_, path.c_str()) != 0) {
        if (error) *error = "cannot write " + path + ": " + sdl().SDL_GetError();
        return false;
    }
    return true;
}

namespace {

// An SDL stream that appends to a string (and can seek back within it, as an encoder may).
struct PngBuffer {
    std::string* bytes;
    size_t at = 0;
};

Sint64 bufferSize(SDL_RWops* rw) {
    return static_cast<Sint64>(static_cast<PngBuffer*>(rw->hidden.unknown.data1)->bytes->size());
}

Sint64 bufferSeek(SDL_RWops* rw, Sint64 offset, int whence) {
    auto* buffer = static_cast<PngBuffer*>(rw->hidden.unknown.data1);
    const Sint64 base = whence == RW_SEEK_SET   ? 0
                        : whence == RW_SEEK_CUR ? static_cast<Sint64>(buffer->at)
                                                : static_cast<Sint64>(buffer->bytes->size());
    // SDL_SetError returns -1, which is also how a seek reports failure. Seeking past the end is
    // accepted.
    if (base + offset < 0) return sdl().SDL_SetError("seek before the start");
    buffer->at = static_cast<size_t>(base + offset);
    return static_cast<Sint64>(buffer->at);
}

size_t bufferRead(SDL_RWops*, void*, size_t, size_t) {
    return 0;
}

size_t bufferWrite(SDL_RWops* rw, const void* data, size_t size, size_t count) {
    auto* buffer = static_cast<PngBuffer*>(rw->hidden.unknown.data1);
    const size_t n = size * count;
    // Grow only as far as this write reaches: with 10 bytes held and at = 8, writing 4 overwrites
    // two and extends the string to 12. A gap left by a seek past the end is filled with zeros.
    if (buffer->bytes->size() < buffer->at + n) buffer->bytes->resize(buffer->at + n);
    std::memcpy(buffer->bytes->data() + buffer->at, data, n);
    buffer->at += n;
    return count;
}

// Frees only the stream; the PngBuffer and its string belong to encodePng.
int bufferClose(SDL_RWops* rw) {
    sdl().SDL_FreeRW(rw);
    return 0;
}

}  // namespace

bool OffscreenCanvas::encodePng(std::string& png, std::string* error) const {
    png.clear();
    PngBuffer buffer{&png};
    SDL_RWops* rw = sdl().SDL_AllocRW();
    if (!rw) {
        if (error) *error = std::string("cannot encode the picture: ") + sdl().SDL_GetError();
        return false;
    }
    rw->size = bufferSize;
    rw->seek = bufferSeek;
    rw->read = bufferRead;
    rw->write = bufferWrite;
    rw->close = bufferClose;
    rw->hidden.unknown.data1 = &buffer;
    // The final 1 makes SDL_image close the stream through bufferClose, so it is not freed here.
    // After a failure png may hold part of a picture.
    if (sdl().IMG_SavePNG_RW(surface_, rw, 1) != 0) {
        if (error) *error = std::string("cannot encode the picture: ") + sdl().SDL_GetError();
        return false;
    }
    return true;
}

}  // namespace engine::sdl
