// SDL2 and its libraries as tables of the calls the backend makes. The desktop program does
// not link them: it loads them the first time a window, a screenshot's canvas, a message box
// or the sound is made (SdlLibrariesLoaded.cpp), because loading SDL2 with everything it and
// its libraries link (some seventy shared libraries: the client libraries of the display and
// sound servers, every picture and music format) costs more than the rest of a headless start,
// which draws nothing. The phone library links them and fills the tables with their addresses
// (SdlLibrariesLinked.cpp). Every call of the backend into SDL goes through sdl(), mixer() or
// findX11(): a direct call makes the desktop program link the library, and every start load it
// (MelvaneBinaryTest checks that a headless run maps none of them).
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_syswm.h>
#include <SDL_ttf.h>

#include <string>

#if defined(MELVANE_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#define MELVANE_SDL_X11_CALLS 1
#endif

// SDL2 itself, SDL2_image and SDL2_ttf: what drawing into a window or a canvas needs.
#define MELVANE_SDL_CALLS(CALL)          \
    CALL(SDL_AddEventWatch)              \
    CALL(SDL_AllocRW)                    \
    CALL(SDL_CreateRGBSurfaceWithFormat) \
    CALL(SDL_CreateRenderer)             \
    CALL(SDL_CreateSoftwareRenderer)     \
    CALL(SDL_CreateTextureFromSurface)   \
    CALL(SDL_CreateWindow)               \
    CALL(SDL_DelEventWatch)              \
    CALL(SDL_Delay)                      \
    CALL(SDL_DestroyRenderer)            \
    CALL(SDL_DestroyTexture)             \
    CALL(SDL_DestroyWindow)              \
    CALL(SDL_FreeRW)                     \
    CALL(SDL_FreeSurface)                \
    CALL(SDL_GetDisplayBounds)           \
    CALL(SDL_GetError)                   \
    CALL(SDL_GetMouseState)              \
    CALL(SDL_GetPerformanceCounter)      \
    CALL(SDL_GetPerformanceFrequency)    \
    CALL(SDL_GetRGBA)                    \
    CALL(SDL_GetRendererInfo)            \
    CALL(SDL_GetRendererOutputSize)      \
    CALL(SDL_GetWindowDisplayIndex)      \
    CALL(SDL_GetWindowFlags)             \
    CALL(SDL_GetWindowID)                \
    CALL(SDL_GetWindowPosition)          \
    CALL(SDL_GetWindowSize)              \
    CALL(SDL_GetWindowWMInfo)            \
    CALL(SDL_InitSubSystem)              \
    CALL(SDL_IntersectRect)              \
    CALL(SDL_OpenURL)                    \
    CALL(SDL_PollEvent)                  \
    CALL(SDL_QueryTexture)               \
    CALL(SDL_QuitSubSystem)              \
    CALL(SDL_RaiseWindow)                \
    CALL(SDL_RenderClear)                \
    CALL(SDL_RenderCopyExF)              \
    CALL(SDL_RenderFillRectF)            \
    CALL(SDL_RenderGeometry)             \
    CALL(SDL_RenderPresent)              \
    CALL(SDL_RenderSetClipRect)          \
    CALL(SDL_SetError)                   \
    CALL(SDL_SetHint)                    \
    CALL(SDL_SetRenderDrawBlendMode)     \
    CALL(SDL_SetRenderDrawColor)         \
    CALL(SDL_SetTextureAlphaMod)         \
    CALL(SDL_SetTextureBlendMode)        \
    CALL(SDL_SetTextureColorMod)         \
    CALL(SDL_SetTextureScaleMode)        \
    CALL(SDL_SetWindowBordered)          \
    CALL(SDL_SetWindowFullscreen)        \
    CALL(SDL_SetWindowIcon)              \
    CALL(SDL_SetWindowPosition)          \
    CALL(SDL_SetWindowSize)              \
    CALL(SDL_ShowSimpleMessageBox)       \
    CALL(SDL_WaitEventTimeout)           \
    CALL(IMG_Load)                       \
    CALL(IMG_SavePNG)                    \
    CALL(IMG_SavePNG_RW)                 \
    CALL(TTF_CloseFont)                  \
    CALL(TTF_Init)                       \
    CALL(TTF_OpenFont)                   \
    CALL(TTF_RenderUTF8_Blended_Wrapped) \
    CALL(TTF_SetFontWrappedAlign)        \
    CALL(TTF_WasInit)

// SDL2_mixer: only the sound needs it, and it brings the most libraries of all.
#define MELVANE_SDL_MIXER_CALLS(CALL) \
    CALL(Mix_AllocateChannels)        \
    CALL(Mix_CloseAudio)              \
    CALL(Mix_FreeChunk)               \
    CALL(Mix_FreeMusic)               \
    CALL(Mix_HaltChannel)             \
    CALL(Mix_HaltMusic)               \
    CALL(Mix_Init)                    \
    CALL(Mix_LoadMUS)                 \
    CALL(Mix_LoadWAV)                 \
    CALL(Mix_OpenAudio)               \
    CALL(Mix_Pause)                   \
    CALL(Mix_PauseMusic)              \
    CALL(Mix_PausedMusic)             \
    CALL(Mix_PlayChannel)             \
    CALL(Mix_PlayMusic)               \
    CALL(Mix_Quit)                    \
    CALL(Mix_Resume)                  \
    CALL(Mix_ResumeMusic)             \
    CALL(Mix_SetPanning)              \
    CALL(Mix_Volume)                  \
    CALL(Mix_VolumeMusic)

// Xlib, for the window manager check of full screen: only the copy SDL's X11 video driver
// already uses.
#define MELVANE_SDL_X11_CALL_LIST(CALL) CALL(XFree) CALL(XGetWindowProperty) CALL(XInternAtom)

namespace engine::sdl {

#define MELVANE_SDL_TABLE_ENTRY(name) decltype(&::name) name = nullptr;
struct SdlCalls {
    MELVANE_SDL_CALLS(MELVANE_SDL_TABLE_ENTRY)
};
struct MixerCalls {
    MELVANE_SDL_MIXER_CALLS(MELVANE_SDL_TABLE_ENTRY)
};
#ifdef MELVANE_SDL_X11_CALLS
struct X11Calls {
    MELVANE_SDL_X11_CALL_LIST(MELVANE_SDL_TABLE_ENTRY)
};
#endif
#undef MELVANE_SDL_TABLE_ENTRY

/// SDL2, SDL2_image and SDL2_ttf, loaded by the first call (from any thread); null, with the
/// reason in `error`, when they cannot be. A later call gives the same answer.
const SdlCalls* loadSdl(std::string* error = nullptr);
/// SDL2_mixer, loaded by the first call, after loadSdl(); null (and why) when it cannot be.
const MixerCalls* loadMixer(std::string* error = nullptr);
/// The tables, for code that holds something SDL made (a window, a renderer, a sound), so
/// that the libraries are loaded: reached otherwise, the process ends with the reason.
const SdlCalls& sdl();
const MixerCalls& mixer();
#ifdef MELVANE_SDL_X11_CALLS
/// Xlib's calls into `calls` when the process has loaded it (SDL's X11 video driver); false
/// when it has not.
bool findX11(X11Calls& calls);
#endif

}  // namespace engine::sdl
