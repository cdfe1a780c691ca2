// The one background loader thread of an open pyramid: it reads and converts the tiles the frames ask
// for, nearest the frame's centre and coarse before fine, and hands them to the window's thread,
// which alone stores them and renders. The window's thread calls everything here.
#pragma once

#include "platform/win32.h"

// Posted to the window when loaded tiles wait to be taken; its handler calls take_loaded_tiles.
#define WM_TILES_LOADED (WM_APP + 1)
// At most this many tiles wait in the request queue.
const int LOADER_QUEUE_SIZE = 256;
// At most this many loaded tiles wait to be taken: the loader waits beyond that, so that the tiles in
// flight add only a few tiles' worth of memory to the budget.
const int LOADER_HANDOVER_SIZE = 8;

// Starts the loader for the open pyramid, reporting to window; false when no thread could start (the
// pyramid then stays at the levels it has). Does nothing without an open pyramid.
bool start_loader(HWND window);
// After a frame: replaces the loader's requests with the tiles the frame wanted, best first.
void request_wanted_tiles();
// Stores the tiles loaded so far; true when there were any (the frame must be drawn again).
bool take_loaded_tiles();
// Until the loader has no request left and no tile in hand (for tests).
void wait_loader_idle();
// For callers without a message loop (tests, benchmarks): takes the tiles the loader posted to the
// calling thread's queue; true when there were any.
bool take_posted_tiles();
// The same callers: draws the frame again as the loader's tiles come until a frame wants no tile and
// none is on its way; false when that has not happened after passes frames.
bool settle_with_loader(int passes);
// Shutdown: a flag, a wake-up and a join, in that order; then the tiles not taken are freed.
void stop_loader();
