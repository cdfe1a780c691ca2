// allocate_pixels where the system has transparent huge pages on request (madvise): buffers of 2 MiB
// or more are aligned to 2 MiB, so that whole huge pages can cover them later. aligned_alloc memory is
// released with free, like any other pixel buffer.
//
// A fresh buffer is not advised to take huge pages: a fault in an advised range waits while the kernel
// compacts memory for a huge page whenever none is free, which put a third of a second into one load
// in six (and made in one call, huge pages put the slowest loads 1.4 times above the median). Only a
// buffer that stays and is read at random (a device face) is advised, once its pages are there; the
// kernel's own thread may then gather them into huge pages in the background, and nothing waits.
#include <stdlib.h>
#include <sys/mman.h>

#include "state/image.h"

static const size_t HUGE_PAGE = (size_t)2 << 20;

uint8_t* allocate_pixels(size_t bytes) {
    if (bytes < HUGE_PAGE) return (uint8_t*)malloc(bytes);
    if (bytes > SIZE_MAX - HUGE_PAGE) return nullptr;
    // aligned_alloc wants a multiple of the alignment; the rounding costs less than one huge page.
    size_t rounded = (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    uint8_t* pixels = (uint8_t*)aligned_alloc(HUGE_PAGE, rounded);
#if defined(MADV_POPULATE_WRITE)
    // Every pixel buffer is written whole straight away: its small pages made in one call cost less
    // than a fault each. Only advice: a kernel without it leaves the faults to the writes.
    if (pixels) madvise(pixels, rounded, MADV_POPULATE_WRITE);
#endif
    return pixels;
}

void keep_pixels(uint8_t* pixels, size_t bytes) {
    if (!pixels || bytes < HUGE_PAGE) return;
    // Only advice, on the whole huge pages inside the buffer (allocate_pixels's are aligned).
    uintptr_t first = ((uintptr_t)pixels + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1);
    uintptr_t end = ((uintptr_t)pixels + bytes) & ~(uintptr_t)(HUGE_PAGE - 1);
    if (end > first) madvise((void*)first, end - first, MADV_HUGEPAGE);
}
