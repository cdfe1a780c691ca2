// The allocation counter of the failure walks.
//
// The sanitizers bring their own malloc, so this file does not replace malloc: the binaries that use
// it are linked with -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=aligned_alloc (aligned_alloc
// gives the large pixel buffers; and --wrap=free where the blocks held are counted too), which sends
// every call that our
// own objects make (the program's libraries, the Win32 layer, the tools, the test) to __wrap_malloc
// here; it counts and hands the call on to __real_malloc, which is the sanitizer's malloc or libc's.
// Calls made inside shared libraries (libc, libpng, libjpeg, SDL) are not ours and are not counted.
// operator new and delete are replaced in the binary, as a program may replace them; they count and
// then use malloc and free, so every standard container (libstdc++ included) is counted too.
//
// Programs run by a walk take the number from the environment: ORVEX_ALLOC_FAIL=N fails the N-th
// allocation of the process (0 counts only), and ORVEX_ALLOC_REPORT=FILE gets "COUNT FIRED" at exit.
#include "alloc_fault.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);
void* __wrap_malloc(size_t size);
void* __wrap_calloc(size_t count, size_t size);
void* __wrap_realloc(void* block, size_t size);
void* __wrap_aligned_alloc(size_t alignment, size_t size);
void __real_free(void* block);
void __wrap_free(void* block);
}

namespace {

// Plain zero-initialised data: valid before any constructor runs, since allocations at static
// initialisation count too.
struct fault_state {
    bool environment_read;
    bool armed;
    long fail_at;  // 0: never
    long count;
    bool fired;
    bool started;  // the binary's own start-up has begun
    long live_blocks;
    long live_bytes;
};

fault_state fault;

}  // namespace

static void read_environment() {
    fault.environment_read = true;
    const char* text = getenv("ORVEX_ALLOC_FAIL");  // getenv does not allocate
    if (!text) return;
    fault.armed = true;
    fault.fail_at = strtol(text, nullptr, 10);
}

// Shared libraries run their initialisers before the binary's, and some of them (libheif's codec
// plugins) allocate through the operator new replaced here: those allocations are the library's, not
// ours, and a failure there would end the process before main. Counting starts with the binary's own
// initialisers, which this one precedes.
__attribute__((constructor(101))) static void start_counting() {
    fault.started = true;
}

// True when this allocation is the one to fail.
static bool should_fail() {
    if (!fault.started) return false;
    if (!fault.environment_read) read_environment();
    if (!fault.armed) return false;
    ++fault.count;
    if (fault.fail_at <= 0 || fault.count != fault.fail_at) return false;
    fault.fired = true;
    return true;
}

void alloc_fault_arm(long n) {
    fault.environment_read = true;
    fault.armed = true;
    fault.fail_at = n;
    fault.count = 0;
    fault.fired = false;
}

void alloc_fault_disarm() {
    fault.armed = false;
}

long alloc_fault_count() {
    return fault.count;
}

bool alloc_fault_fired() {
    return fault.fired;
}

long alloc_live_blocks() {
    return __atomic_load_n(&fault.live_blocks, __ATOMIC_RELAXED);
}

long alloc_live_bytes() {
    return __atomic_load_n(&fault.live_bytes, __ATOMIC_RELAXED);
}

// The blocks held are counted from every thread (a pyramid's loader allocates its tiles): atomically.
static void count_held(long blocks, long bytes) {
    __atomic_add_fetch(&fault.live_blocks, blocks, __ATOMIC_RELAXED);
    __atomic_add_fetch(&fault.live_bytes, bytes, __ATOMIC_RELAXED);
}

static void* held(void* block) {
    if (block) count_held(1, (long)malloc_usable_size(block));
    return block;
}

static void released(void* block) {
    if (block) count_held(-1, -(long)malloc_usable_size(block));
}

void* __wrap_malloc(size_t size) {
    return should_fail() ? nullptr : held(__real_malloc(size));
}

void* __wrap_calloc(size_t count, size_t size) {
    return should_fail() ? nullptr : held(__real_calloc(count, size));
}

void* __wrap_aligned_alloc(size_t alignment, size_t size) {
    return should_fail() ? nullptr : held(__real_aligned_alloc(alignment, size));
}

// A failed realloc leaves the block as it was.
void* __wrap_realloc(void* block, size_t size) {
    if (should_fail()) return nullptr;
    const long old_bytes = block ? (long)malloc_usable_size(block) : 0;
    void* moved = __real_realloc(block, size);
    if (!moved && size > 0) return nullptr;
    if (block) count_held(-1, -old_bytes);
    return held(moved);
}

// Reached only in binaries linked with --wrap=free.
void __wrap_free(void* block) {
    released(block);
    __real_free(block);
}

// The replaced operator delete gives blocks back here, whether or not free is wrapped.
static void free_block(void* block) {
    released(block);
    __real_free(block);
}

// ---- operator new and delete ---------------------------------------------------------------------

static void* new_block(size_t size) {
    if (should_fail()) return nullptr;
    return held(__real_malloc(size ? size : 1));
}

static void* new_aligned(size_t size, std::align_val_t alignment) {
    if (should_fail()) return nullptr;
    const size_t align = static_cast<size_t>(alignment);
    const size_t rounded = (size + align - 1) / align * align;
    return held(aligned_alloc(align, rounded ? rounded : align));
}

void* operator new(size_t size) {
    if (void* block = new_block(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return new_block(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return new_block(size);
}
void* operator new(size_t size, std::align_val_t alignment) {
    if (void* block = new_aligned(size, alignment)) return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return new_aligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return new_aligned(size, alignment);
}

void operator delete(void* block) noexcept {
    free_block(block);
}
void operator delete[](void* block) noexcept {
    free_block(block);
}
void operator delete(void* block, size_t) noexcept {
    free_block(block);
}
void operator delete[](void* block, size_t) noexcept {
    free_block(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    free_block(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    free_block(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    free_block(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    free_block(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept {
    free_block(block);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept {
    free_block(block);
}

// ---- Report for the walks ------------------------------------------------------------------------

// At exit, without allocating: "COUNT FIRED".
__attribute__((destructor)) static void write_report() {
    const char* path = getenv("ORVEX_ALLOC_REPORT");
    if (!path) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    char line[64];
    const int length = snprintf(line, sizeof line, "%ld %d\n", fault.count, fault.fired ? 1 : 0);
    if (length > 0) {
        const ssize_t written = write(fd, line, static_cast<size_t>(length));
        (void)written;
    }
    close(fd);
}
