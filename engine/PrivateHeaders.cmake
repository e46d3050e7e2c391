# The engine's private headers: only the engine's own modules and its tests include them.
# Classes/, services/ and host/ reach each module through its public headers, the others of
# engine/ (the list of both is in docs/architecture.md). The test
# Headers.NothingAboveTheEngineIncludesItsPrivateHeaders (tests/headers/check.cmake) holds it.
set(MELVANE_ENGINE_PRIVATE_HEADERS
    engine/core/ActionManager.h
    engine/core/Renderer.h
    engine/core/Scheduler.h
    engine/media/FontCache.h
    engine/media/Texture.h
    engine/storage/Checkpoints.h
    engine/storage/ContentLookup.h
    engine/storage/PathSet.h
    engine/storage/SavedFiles.h
    engine/storage/SavedPlistFile.h
    engine/storage/ThreadSafety.h
    engine/backend/sdl/SdlLibraries.h
    engine/backend/sdl/SdlRenderer.h)

# Includes of a private header that are allowed, as FILE:HEADER. The check also fails when one
# of them is no longer made, so that the list only ever shrinks.
set(MELVANE_PRIVATE_INCLUDES_ALLOWED)
