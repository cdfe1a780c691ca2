// A long headless session: 10^5 random messages through the viewer's own window procedure and main
// loop (keys with every Ctrl/Shift/Alt state, drags, resizes from 0 x 0 to beyond the screen, paints,
// runs of Page Up and Page Down far past where the zoom stops meaning anything), then Alt+F4. The run
// must close normally, keep its resident memory flat after a warm-up, and leave as its last frame
// exactly what a fresh render of the final view gives.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "platform/headless.h"
#include "platform/win32.h"
#include "render/view.h"
#include "state/viewer_state.h"

#if defined(__SANITIZE_ADDRESS__)
// A small quarantine, so that resident memory follows the program's own use rather than the frames
// that AddressSanitizer holds back after they are freed.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=8";
}
#endif

namespace {

namespace fs = std::filesystem;

// Resident memory of this process in bytes.
long resident_bytes() {
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long size = 0, resident = -1;
    if (fscanf(f, "%ld %ld", &size, &resident) != 2) resident = -1;
    fclose(f);
    return resident * sysconf(_SC_PAGESIZE);
}

const int SCREEN_WIDTH = 640, SCREEN_HEIGHT = 480;
const long MESSAGES = 100000;
const long WARM_UP = MESSAGES / 5;
// Every CHECKPOINT messages the window goes back to one size and, once that frame is shown, memory is
// read. From the first checkpoint after the warm-up on, the blocks our code holds (counted as they are
// allocated and freed) may not change in number, the bytes in them not grow, and resident memory
// not grow by more than RESIDENT_BOUND; the last in the plain build only, since AddressSanitizer's
// pools and quarantine come and go.
const long CHECKPOINT = 10000;
const long RESIDENT_BOUND = 1L << 20;

// The random session: each time the queue runs dry, one batch of messages.
struct session {
    std::mt19937 random{20261222};
    long sent = 0;
    long next_checkpoint = CHECKPOINT;
    bool checkpoint_shown = false;     // the checkpoint's frame has been asked for
    std::vector<long> resident_after_warm_up;  // bytes, at each checkpoint from the warm-up's end
    std::vector<long> blocks_after_warm_up;
    std::vector<long> bytes_after_warm_up;
    long resident_peak = 0;
    bool closing = false;
    int zoom_runs = 0;
    bool scale_reached_bottom = false, scale_reached_infinity = false;
    bool batch_over = false;

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    HWND window() const { return viewer_state.main_window; }

    void key() {
        static const int keys[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME, VK_END, VK_PRIOR, VK_NEXT,
                                   VK_SPACE, VK_F1, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7,
                                   VK_F11, 'A', '0', VK_RETURN, VK_ESCAPE};
        int vk = keys[below((int)(sizeof keys / sizeof keys[0]))];
        int modifiers = below(8);
        bool alt = (modifiers & 4) != 0;
        if (alt && vk == VK_F4) vk = VK_F5;  // Alt+F4 closes the window: kept for the end
        ASSERT_TRUE(headless_key(window(), vk, (modifiers & 1) != 0, (modifiers & 2) != 0, alt));
    }

    void mouse() {
        static const UINT messages[] = {WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_MOUSEMOVE, WM_MOUSEMOVE, WM_LBUTTONUP};
        UINT message = messages[below(5)];
        ASSERT_TRUE(headless_mouse(window(), message, below(SCREEN_WIDTH + 100), below(SCREEN_HEIGHT + 100),
                                   message != WM_LBUTTONUP && below(4) != 0));
    }

    void resize() {
        int w, h;
        switch (below(6)) {
        case 0: w = h = 0; break;  // minimised
        case 1: w = h = 1; break;
        case 2: w = 1 + below(3), h = 1 + below(300); break;
        case 3: w = SCREEN_WIDTH + below(200), h = SCREEN_HEIGHT + below(100); break;  // beyond the screen
        default: w = 1 + below(320), h = 1 + below(240); break;
        }
        headless_resize(window(), w, h);
        headless_invalidate(window());  // the expose that follows; also what the loop waits for
    }

    // Page Up or Page Down many times over: the first few runs, 9000 steps of 1.1 each, take the scale
    // from 1 (F1) to infinity and down to where dividing by 1.1 no longer changes it (5 x 2^-1074), in
    // turn; they end their batch, so that the next idle call sees where the scale went.
    void zoom_run() {
        bool long_run = zoom_runs < 4;
        int vk = long_run ? (zoom_runs % 2 ? VK_PRIOR : VK_NEXT) : below(2) ? VK_PRIOR : VK_NEXT;
        int count = long_run ? 9000 : 50 + below(400);
        zoom_runs++;
        batch_over = long_run;
        if (long_run) {
            ASSERT_TRUE(headless_key(window(), VK_F1, false, false, false));
        }
        for (int i = 0; i < count; i++) ASSERT_TRUE(headless_key(window(), vk, false, false, false));
        sent += count - 1;
    }

    void one() {
        int kind = below(100);
        if (kind < 50) key();
        else if (kind < 80) mouse();
        else if (kind < 86) resize();
        else if (kind < 96) headless_invalidate(window());
        else if (kind < 97 && below(3) == 0 && MESSAGES - sent > 10000) zoom_run();
        else key();
        sent++;
    }

    void idle() {
        long resident = resident_bytes();
        if (resident > resident_peak) resident_peak = resident;
        if (viewer_state.view_scale < 1e-300) scale_reached_bottom = true;
        if (viewer_state.view_scale > 1e308) scale_reached_infinity = true;
        if (closing) return;
        if (checkpoint_shown) {
            checkpoint_shown = false;
            // What the allocator keeps for reuse is not the program's: hand it back first.
            malloc_trim(0);
            if (sent >= WARM_UP) {
                resident_after_warm_up.push_back(resident_bytes());
                blocks_after_warm_up.push_back(alloc_live_blocks());
                bytes_after_warm_up.push_back(alloc_live_bytes());
            }
        } else if (sent >= next_checkpoint) {
            next_checkpoint += CHECKPOINT;
            checkpoint_shown = true;
            headless_resize(window(), 200, 150);
            headless_invalidate(window());
            return;
        }
        if (sent == 0) {
            // The largest frame first, so that the warm-up has seen it.
            headless_resize(window(), SCREEN_WIDTH + 199, SCREEN_HEIGHT + 99);
            headless_invalidate(window());
            sent++;
            return;
        }
        if (sent >= MESSAGES) {
            // The last view is rendered and shown; then Alt+F4.
            static int step = 0;
            if (step++ == 0) {
                headless_resize(window(), 123, 77);  // rows of 369 bytes: the aligned copy too
                headless_key(window(), VK_RIGHT, false, false, false);
            } else {
                closing = true;
                headless_key(window(), VK_F4, false, false, true);
            }
            return;
        }
        int batch = 1 + below(40);
        batch_over = false;
        for (int i = 0; i < batch && sent < MESSAGES && !batch_over; i++) {
            one();
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
};

TEST(Soak, HundredThousandRandomMessages) {
    std::string pattern = (fs::temp_directory_path() / "orvex_soak_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fs::path dir = pattern;
    std::string command = std::string(ORVEX_SAMPLE) + " --size 32 -o " + (dir / "face").string();
    ASSERT_EQ(system(command.c_str()), 0);

    headless_reset();
    headless_set_depth(24);
    headless_set_screen(SCREEN_WIDTH, SCREEN_HEIGHT);
    headless_set_frame_history(1);
    session s;
    // The test's own records have their room before the run: they are counted too.
    s.resident_after_warm_up.reserve(MESSAGES / CHECKPOINT + 2);
    s.blocks_after_warm_up.reserve(MESSAGES / CHECKPOINT + 2);
    s.bytes_after_warm_up.reserve(MESSAGES / CHECKPOINT + 2);
    headless_set_idle([&s] { s.idle(); });
    std::string line = "-w 200x150 " + (dir / "face0.bmp").string();
    static char module;
    int code = WinMain(reinterpret_cast<HINSTANCE>(&module), nullptr, line.data(), 10);
    headless_set_idle(nullptr);
    fs::remove_all(dir);

    ASSERT_EQ(code, 0);
    EXPECT_TRUE(s.closing);
    EXPECT_EQ(GetDC(viewer_state.main_window), nullptr) << "the window is closed";
    EXPECT_TRUE(headless_boxes().empty());
    EXPECT_GE(s.sent, MESSAGES);
    EXPECT_TRUE(s.scale_reached_bottom && s.scale_reached_infinity) << "the zoom runs went to both ends";

    // Resident memory: flat after the warm-up.
    ASSERT_GE(s.resident_after_warm_up.size(), 5u);
    printf("at the checkpoints after the warm-up: blocks held");
    for (size_t i = 0; i < s.blocks_after_warm_up.size(); i++) {
        printf(" %ld (%ld bytes)", s.blocks_after_warm_up[i], s.bytes_after_warm_up[i]);
        EXPECT_EQ(s.blocks_after_warm_up[i], s.blocks_after_warm_up[0]);
        EXPECT_LE(s.bytes_after_warm_up[i], s.bytes_after_warm_up[0]);
    }
    printf("; resident (KiB):");
    for (long bytes : s.resident_after_warm_up) {
        printf(" %ld", bytes >> 10);
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_LE(bytes, s.resident_after_warm_up[0] + RESIDENT_BOUND);
#endif
    }
    printf("; at most %ld KiB; %d zoom runs; final view yaw %g pitch %g roll %g scale %g\n",
           s.resident_peak >> 10, s.zoom_runs, viewer_state.yaw, viewer_state.pitch, viewer_state.roll,
           viewer_state.view_scale);

    // The last frame is the final view, rendered afresh into a new buffer.
    ASSERT_FALSE(headless_frames().empty());
    const headless_frame& last = headless_frames().back();
    ASSERT_EQ(last.width, 123);
    ASSERT_EQ(last.height, 77);
    std::vector<uint8_t> fresh((size_t)123 * 77 * 3);
    uint8_t* kept = viewer_state.frame_buffer;
    viewer_state.frame_buffer = fresh.data();
    render_frame();
    viewer_state.frame_buffer = kept;
    EXPECT_EQ(last.pixels, fresh);

    for (image& face : viewer_state.faces) free(face.pixels);
    for (image_pyramid& pyramid : viewer_state.pyramids) free_pyramid(&pyramid);
    free(viewer_state.frame_buffer);
    viewer_state = viewer_state_record{};
    headless_reset();
}

}  // namespace
