// allocate_pixels where the system has transparent huge pages on request (madvise): buffers of 2 MiB
// or more are aligned to 2 MiB so that whole huge pages cover them. aligned_alloc memory is released
// with free, like any other pixel buffer.
#include <stdlib.h>
#include <sys/mman.h>

#include "state/image.h"

static const size_t HUGE_PAGE = (size_t)2 << 20;

uint8_t* allocate_pixels(size_t bytes) {
    if (bytes < HUGE_PAGE) return (uint8_t*)malloc(bytes);
    if (bytes > SIZE_MAX - HUGE_PAGE) return nullptr;
    // aligned_alloc wants a multiple of the alignment; the rounding costs less than one huge page.
    size_t rounded = (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    void* pixels = aligned_alloc(HUGE_PAGE, rounded);
    if (!pixels) return nullptr;
    // Only advice: where it is refused, the buffer is still good on small pages.
    madvise(pixels, rounded, MADV_HUGEPAGE);
    return (uint8_t*)pixels;
}
