// The background tile loader: one thread, a bounded request queue and a bounded list of loaded tiles,
// both guarded by one critical section; an auto-reset event wakes the thread. Tiles are owned by the
// loader until take_loaded_tiles moves them into the pyramid on the window's thread.
#include "load/loader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "load/tile_cache.h"
#include "render/view.h"

namespace {

struct tile_request {
    int64_t index;
    int level, file, row, column;
};

struct loaded_tile {
    int64_t index;
    uint8_t* pixels;  // null: the tile could not be read
};

struct loader_record {
    HANDLE thread;
    HANDLE wake;  // auto-reset: set after new requests and for the stop
    CRITICAL_SECTION lock;
    HWND window;
    bool running;
    // Under lock.
    tile_request requests[LOADER_QUEUE_SIZE];  // best first, from requests[next] to requests[count - 1]
    int next, count;
    loaded_tile loaded[LOADER_HANDOVER_SIZE];
    int loaded_count;
    bool busy;  // a request is taken and its tile not yet in loaded
    bool stop;
};

loader_record loader;

}  // namespace

// Takes the best request while there is room for its tile; sleeps when there is nothing to do.
static DWORD WINAPI loader_main(LPVOID) {
    EnterCriticalSection(&loader.lock);
    while (!loader.stop) {
        if (loader.next == loader.count || loader.loaded_count == LOADER_HANDOVER_SIZE) {
            LeaveCriticalSection(&loader.lock);
            WaitForSingleObject(loader.wake, INFINITE);
            EnterCriticalSection(&loader.lock);
            continue;
        }
        const tile_request r = loader.requests[loader.next++];
        loader.busy = true;
        LeaveCriticalSection(&loader.lock);
        uint8_t* pixels = read_pyramid_tile(r.level, r.file, r.row, r.column);
        EnterCriticalSection(&loader.lock);
        loader.busy = false;
        loader.loaded[loader.loaded_count++] = {r.index, pixels};
        // One message for a batch: the window takes every tile waiting when it comes.
        if (loader.loaded_count == 1) PostMessageA(loader.window, WM_TILES_LOADED, 0, 0);
    }
    LeaveCriticalSection(&loader.lock);
    return 0;
}

bool start_loader(HWND window) {
    if (!pyramid.open || loader.running) return false;
    loader = {};
    loader.window = window;
    loader.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!loader.wake) return false;
    InitializeCriticalSection(&loader.lock);
    loader.thread = CreateThread(nullptr, 0, loader_main, nullptr, 0, nullptr);
    if (!loader.thread) {
        DeleteCriticalSection(&loader.lock);
        CloseHandle(loader.wake);
        return false;
    }
    loader.running = true;
    return true;
}

void request_wanted_tiles() {
    if (!pyramid.open) return;
    int64_t* list = pyramid.wanted_list;
    const int wanted = pyramid.wanted_count;
    if (loader.running) {
        // Coarse before fine, then nearest the frame's centre.
        std::sort(list, list + wanted, [](int64_t a, int64_t b) {
            int la, lb, f, r, c;
            pyramid_tile_place(a, &la, &f, &r, &c);
            pyramid_tile_place(b, &lb, &f, &r, &c);
            if (la != lb) return la < lb;
            return pyramid.wanted[a] < pyramid.wanted[b];
        });
    }
    for (int i = 0; i < wanted; i++) pyramid.wanted[list[i]] = 0;
    pyramid.wanted_count = 0;
    end_pyramid_frame();
    if (!loader.running) return;

    EnterCriticalSection(&loader.lock);
    // Requests of earlier frames not taken yet give way to this frame's; a tile still pending after
    // that is in the loader's hands and comes anyway.
    for (int i = loader.next; i < loader.count; i++) pyramid.pending[loader.requests[i].index] = 0;
    int chosen = 0;
    for (int i = 0; i < wanted && chosen < LOADER_QUEUE_SIZE; i++) {
        if (pyramid.pending[list[i]]) continue;
        tile_request& r = loader.requests[chosen++];
        r.index = list[i];
        pyramid_tile_place(r.index, &r.level, &r.file, &r.row, &r.column);
        pyramid.pending[r.index] = 1;
    }
    loader.next = 0;
    loader.count = chosen;
    LeaveCriticalSection(&loader.lock);
    if (chosen > 0) SetEvent(loader.wake);
}

bool take_loaded_tiles() {
    if (!loader.running) return false;
    loaded_tile taken[LOADER_HANDOVER_SIZE];
    EnterCriticalSection(&loader.lock);
    const int count = loader.loaded_count;
    std::copy(loader.loaded, loader.loaded + count, taken);
    const bool room_made = count == LOADER_HANDOVER_SIZE;
    loader.loaded_count = 0;
    LeaveCriticalSection(&loader.lock);
    if (room_made) SetEvent(loader.wake);
    for (int i = 0; i < count; i++) {
        pyramid.pending[taken[i].index] = 0;
        store_pyramid_tile(taken[i].index, taken[i].pixels);
    }
    return count > 0;
}

void wait_loader_idle() {
    if (!loader.running) return;
    for (;;) {
        EnterCriticalSection(&loader.lock);
        const bool idle = !loader.busy && (loader.next == loader.count || loader.loaded_count == LOADER_HANDOVER_SIZE);
        LeaveCriticalSection(&loader.lock);
        if (idle) return;
        WaitForSingleObject(loader.thread, 1);  // a short sleep: the thread does not end meanwhile
    }
}

bool take_posted_tiles() {
    bool took = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_TILES_LOADED) took |= take_loaded_tiles();
    return took;
}

bool settle_with_loader(int passes) {
    for (int pass = 0; pass < passes; pass++) {
        render_frame();
        const bool wanted = pyramid.wanted_count > 0;
        request_wanted_tiles();
        wait_loader_idle();
        if (!take_posted_tiles() && !wanted) return true;
    }
    return false;
}

void stop_loader() {
    if (!loader.running) return;
    EnterCriticalSection(&loader.lock);
    loader.stop = true;
    LeaveCriticalSection(&loader.lock);
    SetEvent(loader.wake);
    WaitForSingleObject(loader.thread, INFINITE);
    CloseHandle(loader.thread);
    CloseHandle(loader.wake);
    DeleteCriticalSection(&loader.lock);
    for (int i = 0; i < loader.loaded_count; i++) {
        if (pyramid.open) pyramid.pending[loader.loaded[i].index] = 0;
        free(loader.loaded[i].pixels);
    }
    for (int i = loader.next; i < loader.count; i++)
        if (pyramid.open) pyramid.pending[loader.requests[i].index] = 0;
    loader = {};
}
