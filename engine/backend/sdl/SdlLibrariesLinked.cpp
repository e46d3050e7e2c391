// The SDL libraries of a program that links them (the phone library): the tables hold their
// functions' addresses (SdlLibraries.h).
#include "engine/backend/sdl/SdlLibraries.h"

namespace engine::sdl {
namespace {

#define MELVANE_SDL_LINKED(name) table.name = &::name;

SdlCalls linkedSdl() {
    SdlCalls table;
    MELVANE_SDL_CALLS(MELVANE_SDL_LINKED)
    return table;
}

MixerCalls linkedMixer() {
    MixerCalls table;
    MELVANE_SDL_MIXER_CALLS(MELVANE_SDL_LINKED)
    return table;
}

}  // namespace

const SdlCalls* loadSdl(std::string*) {
    return &sdl();
}

const MixerCalls* loadMixer(std::string*) {
    return &mixer();
}

const SdlCalls& sdl() {
    static const SdlCalls table = linkedSdl();
    return table;
}

const MixerCalls& mixer() {
    static const MixerCalls table = linkedMixer();
    return table;
}

#ifdef MELVANE_SDL_X11_CALLS
bool findX11(X11Calls& table) {
    MELVANE_SDL_X11_CALL_LIST(MELVANE_SDL_LINKED)
    return true;
}
#endif

#undef MELVANE_SDL_LINKED

}  // namespace engine::sdl
