// Where actions live: blocks of one size, recycled through a free list.
//
// The game starts small actions all the time (a counter's pulse, a call-back, a fade), often
// several in one frame; taking their storage from recycled blocks keeps such frames free of heap
// allocations. Actions are made and destroyed on the main thread only, so the list takes no lock.
// Pages are never given back and the pool's state is constant-initialised with no destructor, so
// an action destroyed during exit, after every other static is gone, is still handed back safely.
//
// The sanitizer build takes every action from the global heap instead, so that a use after free
// or a leaked action is still caught.
#include <cstddef>
#include <new>

#include "engine/core/Action.h"

namespace engine {

#ifndef MELVANE_SANITIZE

namespace {

// Holds each of the engine's own actions, composites of up to four parts included; a larger
// action is simply taken from the heap.
constexpr std::size_t kBlockSize = 128;
constexpr std::size_t kBlocksPerPage = 64;
static_assert(kBlockSize % alignof(std::max_align_t) == 0, "every block must be aligned");

struct FreeBlock {
    FreeBlock* next;
};

struct BlockPool {
    FreeBlock* free = nullptr;
    std::byte* page = nullptr;  // the page new blocks are cut from
    std::size_t cut = kBlocksPerPage;
};

constinit BlockPool gPool;

void* takeBlock() {
    if (FreeBlock* block = gPool.free) {
        gPool.free = block->next;
        return block;
    }
    if (gPool.cut == kBlocksPerPage) {
        gPool.page = static_cast<std::byte*>(::operator new(kBlockSize* kBlocksPerPage));
        gPool.cut = 0;
    }
    return gPool.page + kBlockSize * gPool.cut++;
}

void giveBlock(void* p) {
    gPool.free = ::new (p) FreeBlock{gPool.free};
}

}  // namespace

void* Action::operator new(std::size_t size) {
    return size <= kBlockSize ? takeBlock() : ::operator new(size);
}

// Actions have a virtual destructor, so `size` is that of the action actually destroyed.
void Action::operator delete(void* p, std::size_t size) noexcept {
    if (!p) return;
    if (size <= kBlockSize) {
        giveBlock(p);
    } else {
        ::operator delete(p);
    }
}

#else

void* Action::operator new(std::size_t size) {
    return ::operator new(size);
}

// The plain delete: clang declares the sized global one only with -fsized-deallocation.
void Action::operator delete(void* p, std::size_t) noexcept {
    ::operator delete(p);
}

#endif

}  // namespace engine
