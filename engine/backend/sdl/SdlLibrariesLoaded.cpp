// The SDL libraries of the desktop program, loaded when first needed (SdlLibraries.h).
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "engine/backend/sdl/SdlLibraries.h"
#include "engine/core/Log.h"

namespace engine::sdl {
namespace {

// The libraries by their sonames, the names of the ABI the program was built against. They
// are never unloaded: SDL keeps threads and handlers of its own while the process lives.
constexpr const char* kSdlLibraries[] = {"libSDL2-2.0.so.0", "libSDL2_image-2.0.so.0",
                                         "libSDL2_ttf-2.0.so.0"};
constexpr const char* kMixerLibraries[] = {"libSDL2_mixer-2.0.so.0"};

/// Opens `soname`; null and why in `reason` when it cannot be.
void* open(const char* soname, int mode, std::string& reason) {
    void* handle = ::dlopen(soname, mode);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        reason = std::string("cannot load ") + soname + ": " + (why ? why : "unknown reason");
    }
    return handle;
}

/// Sets `slot` to the function `name` of one of `handles`; false and why when none has it.
template <typename Function, std::size_t N>
bool find(void* const (&handles)[N], const char* name, Function& slot, std::string& reason) {
    for (void* handle : handles) {
        if (void* found = ::dlsym(handle, name)) {
            std::memcpy(&slot, &found, sizeof slot);  // an object pointer to a function pointer
            return true;
        }
    }
    reason = std::string("the SDL libraries have no ") + name;
    return false;
}

// Fills `table` from `handles`, each call of the list; `all` false and `reason` at the first
// that is missing.
#define MELVANE_SDL_FIND(name) all = all && find(handles, #name, table.name, reason);

template <typename Calls>
struct Loaded {
    Calls table;
    bool ok = false;
    std::string reason;
};

// Opens `sonames` and hands their handles to `fill`, which fills the table and says whether
// every call was found.
template <typename Calls, std::size_t N, typename Fill>
Loaded<Calls> load(const char* const (&sonames)[N], Fill fill) {
    Loaded<Calls> l;
    void* handles[N] = {};
    for (std::size_t i = 0; i < N; ++i) {
        handles[i] = open(sonames[i], RTLD_NOW | RTLD_LOCAL, l.reason);
        if (handles[i] == nullptr) return l;
    }
    l.ok = fill(handles, l.table, l.reason);
    return l;
}

const Loaded<SdlCalls>& loadedSdl() {
    static const Loaded<SdlCalls> loaded = load<SdlCalls>(
        kSdlLibraries,
        [](void* const(&handles)[std::size(kSdlLibraries)], SdlCalls& table, std::string& reason) {
            bool all = true;
            MELVANE_SDL_CALLS(MELVANE_SDL_FIND)
            return all;
        });
    return loaded;
}

const Loaded<MixerCalls>& loadedMixer() {
    static const Loaded<MixerCalls> loaded = [] {
        if (!loadedSdl().ok) {
            Loaded<MixerCalls> l;
            l.reason = loadedSdl().reason;
            return l;
        }
        return load<MixerCalls>(
            kMixerLibraries, [](void* const(&handles)[1], MixerCalls& table, std::string& reason) {
                bool all = true;
                MELVANE_SDL_MIXER_CALLS(MELVANE_SDL_FIND)
                return all;
            });
    }();
    return loaded;
}

[[noreturn]] void unloaded(const std::string& reason) {
    engine::log("SDL is needed but %s", reason.c_str());
    std::abort();
}

}  // namespace

const SdlCalls* loadSdl(std::string* error) {
    const auto& loaded = loadedSdl();
    if (!loaded.ok && error) *error = loaded.reason;
    return loaded.ok ? &loaded.table : nullptr;
}

const MixerCalls* loadMixer(std::string* error) {
    const auto& loaded = loadedMixer();
    if (!loaded.ok && error) *error = loaded.reason;
    return loaded.ok ? &loaded.table : nullptr;
}

const SdlCalls& sdl() {
    const auto& loaded = loadedSdl();
    if (!loaded.ok) unloaded(loaded.reason);
    return loaded.table;
}

const MixerCalls& mixer() {
    const auto& loaded = loadedMixer();
    if (!loaded.ok) unloaded(loaded.reason);
    return loaded.table;
}

#ifdef MELVANE_SDL_X11_CALLS
bool findX11(X11Calls& table) {
    // Only the Xlib the process has loaded: never a second copy beside SDL's. Not kept: the
    // answer changes once SDL's X11 driver has loaded it.
    std::string reason;
    void* const handles[1] = {open("libX11.so.6", RTLD_NOW | RTLD_NOLOAD, reason)};
    if (handles[0] == nullptr) return false;
    bool all = true;
    MELVANE_SDL_X11_CALL_LIST(MELVANE_SDL_FIND)
    ::dlclose(handles[0]);  // this call's reference only: SDL's keeps the library loaded
    return all;
}
#endif

#undef MELVANE_SDL_FIND

}  // namespace engine::sdl
