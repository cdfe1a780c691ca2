// Every allocation failing, one at a time: a whole headless run of the viewer (options, a face set of
// every format or a panorama with -e, the window, keys, a drag, resizes, fullscreen and back, a paint,
// Alt+F4) is first counted, then repeated once
// for each N with the N-th allocation failing. Each run must end normally (exit 0, the same view, the
// same last frame where one exists) or with one start-up box and exit 1; never with an exception, a
// leak (LeakSanitizer in the sanitizer build) or a screen device context kept. The tools are walked
// the same way as programs: exit 0 with the same output, or exit 1 with one line on standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "alloc_fault.h"
#include "platform/headless.h"
#include "platform/win32.h"
#include "state/viewer_state.h"

namespace {

namespace fs = std::filesystem;

// Frees what a run left in viewer_state, then starts it and the backend afresh.
void reset_run_state() {
    for (image& face : viewer_state.faces) free(face.pixels);
    for (image_pyramid& pyramid : viewer_state.pyramids) free_pyramid(&pyramid);
    free(viewer_state.frame_buffer);
    viewer_state = viewer_state_record{};
    headless_reset();
}

// Leaks so far, reported by LeakSanitizer; always false without it.
bool leaked() {
#if defined(__SANITIZE_ADDRESS__)
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Standard error of this process goes to a file while a run lasts (a box the backend cannot record
// falls back to it).
struct stderr_capture {
    int saved = -1;
    fs::path path;
    void start(const fs::path& file) {
        path = file;
        fflush(stderr);
        saved = dup(2);
        FILE* f = fopen(path.c_str(), "wb");
        dup2(fileno(f), 2);
        fclose(f);
    }
    std::string stop() {
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        return read_text(path);
    }
};

// What one run ended with.
struct run_result {
    bool threw = false;
    int code = -1;
    std::vector<headless_box> boxes;
    std::string err;
    double yaw = 0, pitch = 0, roll = 0, view_scale = 0;
    std::vector<uint8_t> frame;  // frame_buffer at the end, empty when there is none
    bool closed = false;         // the window was destroyed
    int screen_dcs = 0;
    long allocations = 0;  // counted during WinMain
    bool fired = false;    // the chosen one failed
};

// The face files (PPM, TGA and BMP mixed) and the scripted session of one run.
class AllocWalk : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "orvex_alloc_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        for (const char* format : {"ppm", "tga", "bmp"}) {
            std::string command = std::string(ORVEX_SAMPLE) + " --size 5 --format " + format + " -o " +
                                  (dir / "face").string();
            ASSERT_EQ(system(command.c_str()), 0) << command;
        }
        // PNG and JPEG faces: any picture cut as a panorama gives six.
        for (const char* format : {"png", "jpg"}) {
            std::string command = std::string(ORVEX_CUBE) + " --size 5 --format " + format + " -o " +
                                  (dir / "face").string() + " " + (dir / "face1.bmp").string() + " >/dev/null";
            ASSERT_EQ(system(command.c_str()), 0) << command;
        }
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    void SetUp() override { reset_run_state(); }
    void TearDown() override { reset_run_state(); }

    // Face files of the given formats, front to down.
    static std::vector<std::string> faces(const std::vector<const char*>& formats) {
        std::vector<std::string> names;
        for (size_t i = 0; i < formats.size(); i++)
            names.push_back((dir / ("face" + std::to_string(i) + "." + formats[i])).string());
        return names;
    }

    // A resize sends WM_SIZE at once; the expose that follows it gives the loop something to wait for.
    static bool resize(int width, int height) {
        headless_resize(viewer_state.main_window, width, height);
        headless_invalidate(viewer_state.main_window);
        return true;
    }

    // One session at the given depth: each time the queue runs dry the next step is queued (a step
    // that cannot be queued is tried again), the last one is Alt+F4.
    static run_result run_session(int depth, const std::string& line, long fail_at) {
        run_result result;
        reset_run_state();
        headless_set_depth(depth);
        headless_set_screen(200, 150);
        const std::vector<std::function<bool()>> steps = {
            [] { return headless_key(viewer_state.main_window, VK_RIGHT, false, false, false); },
            [] { return headless_key(viewer_state.main_window, VK_UP, true, false, false); },
            [] { return headless_key(viewer_state.main_window, VK_PRIOR, false, false, false); },
            [] { return headless_mouse(viewer_state.main_window, WM_LBUTTONDOWN, 10, 10, true); },
            [] { return headless_mouse(viewer_state.main_window, WM_MOUSEMOVE, 17, 4, true); },
            [] { return headless_mouse(viewer_state.main_window, WM_LBUTTONUP, 17, 4, false); },
            [] { return resize(33, 21); },
            [] { return headless_key(viewer_state.main_window, VK_HOME, false, true, false); },  // ignored
            [] { return resize(0, 0); },
            [] { return resize(37, 29); },
            [] { headless_invalidate(viewer_state.main_window); return true; },
            [] { return headless_key(viewer_state.main_window, VK_F11, false, false, false); },
            [] { return headless_key(viewer_state.main_window, VK_END, false, false, false); },
            [] { return headless_key(viewer_state.main_window, VK_ESCAPE, false, false, false); },
            [] { return headless_key(viewer_state.main_window, VK_F4, false, false, true); },
        };
        size_t next = 0;
        headless_set_idle([&] {
            // A message that could not be queued is posted again: only one allocation ever fails.
            for (int attempt = 0; attempt < 2 && next < steps.size(); attempt++) {
                if (steps[next]()) {
                    next++;
                    return;
                }
            }
        });
        std::vector<char> text(line.begin(), line.end());
        text.push_back('\0');
        static char module;
        // Only the run itself is counted, not the test's own set-up.
        alloc_fault_arm(fail_at);
        try {
            result.code = WinMain(reinterpret_cast<HINSTANCE>(&module), nullptr, text.data(), 10);
        } catch (...) {
            result.threw = true;
        }
        alloc_fault_disarm();
        result.allocations = alloc_fault_count();
        result.fired = alloc_fault_fired();
        headless_set_idle(nullptr);
        result.boxes = headless_boxes();
        result.yaw = viewer_state.yaw;
        result.pitch = viewer_state.pitch;
        result.roll = viewer_state.roll;
        result.view_scale = viewer_state.view_scale;
        result.closed = next == steps.size() && viewer_state.main_window != nullptr &&
                        GetDC(viewer_state.main_window) == nullptr;  // the window is gone
        if (viewer_state.frame_buffer) {
            size_t bytes = (size_t)viewer_state.frame_width * viewer_state.frame_height * viewer_state.device_bytes;
            result.frame.assign(viewer_state.frame_buffer, viewer_state.frame_buffer + bytes);
        }
        result.screen_dcs = headless_screen_dcs();
        return result;
    }

    // Walks every allocation of the session; the run without a failure is the reference.
    static void walk(int depth, const std::string& options, const std::vector<std::string>& names) {
        std::string line = options;
        for (const std::string& name : names) line += " " + name;
        run_result reference = run_session(depth, line, 0);
        const long total = reference.allocations;
        ASSERT_FALSE(reference.threw);
        ASSERT_EQ(reference.code, 0);
        ASSERT_TRUE(reference.boxes.empty());
        ASSERT_TRUE(reference.closed);
        ASSERT_FALSE(reference.frame.empty());
        ASSERT_GT(total, 20) << "the session allocates; is the counter linked in?";
        reset_run_state();
        ASSERT_FALSE(leaked());

        int normal = 0, failed = 0;
        for (long n = 1; n <= total + 1; n++) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total) + " fails");
            stderr_capture capture;
            capture.start(dir / "stderr.txt");
            run_result r = run_session(depth, line, n);
            r.err = capture.stop();
            EXPECT_EQ(r.fired, n <= total);
            ASSERT_FALSE(r.threw) << "an exception left WinMain";
            EXPECT_EQ(r.screen_dcs, 0);
            if (r.code == 0) {
                normal++;
                EXPECT_TRUE(r.boxes.empty());
                EXPECT_TRUE(r.closed);
                EXPECT_EQ(r.yaw, reference.yaw);
                EXPECT_EQ(r.pitch, reference.pitch);
                EXPECT_EQ(r.roll, reference.roll);
                EXPECT_EQ(r.view_scale, reference.view_scale);
                // The last frame fits its buffer and shows the view (a frame buffer that could not be
                // had is the one thing a normal run may lack).
                if (!r.frame.empty()) {
                    EXPECT_EQ(r.frame, reference.frame);
                }
            } else {
                failed++;
                EXPECT_EQ(r.code, 1);
                // One start-up box: recorded, or on standard error where it could not be.
                std::string caption, text;
                if (r.boxes.size() == 1) {
                    caption = r.boxes[0].caption;
                    text = r.boxes[0].text;
                    // A Load Error box has its reason on standard error, one line under the viewer's name.
                    if (caption == "Load Error" && !r.err.empty()) {
                        EXPECT_EQ(r.err.rfind("orvex: " + text + ": ", 0), 0u) << r.err;
                        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
                    } else {
                        EXPECT_EQ(r.err, "");
                    }
                } else {
                    EXPECT_EQ(r.boxes.size(), 0u);
                    size_t colon = r.err.find(": ");
                    ASSERT_NE(colon, std::string::npos) << r.err;
                    caption = r.err.substr(0, colon);
                    text = r.err.substr(colon + 2, r.err.size() - colon - 3);
                    EXPECT_EQ(r.err.back(), '\n');
                }
                if (caption == "Load Error") {
                    EXPECT_NE(std::find(names.begin(), names.end(), text), names.end()) << text;
                } else {
                    EXPECT_EQ(caption + ": " + text, "Error: Inicialization Failed");
                }
            }
            reset_run_state();
            EXPECT_FALSE(leaked());
            if (HasFatalFailure()) return;
        }
        printf("%s at depth %d: %ld allocations, %d normal runs, %d start-up failures\n", options.c_str(), depth,
               total, normal, failed);
        EXPECT_GT(failed, 0);
    }

    static fs::path dir;
};

fs::path AllocWalk::dir;

TEST_F(AllocWalk, EveryAllocationOfAViewerSessionFailsInTurn) {
    // 3-byte pixels, rows of 123 bytes: the aligned copy too.
    walk(24, "-t grb -z 1.5 -a 4/3 -w 41x31", faces({"ppm", "tga", "bmp", "png", "jpg", "png"}));
    walk(16, "-g -w 40x30", faces({"jpg", "png", "tga", "ppm", "bmp", "jpg"}));
    walk(32, "-e -w 40x30", {(dir / "face2.jpg").string()});
}

// ---- The tools ---------------------------------------------------------------------------------

struct tool_result {
    int status = -1;  // the wait status
    std::string err;
    long count = 0;
    bool fired = false;
};

// Runs a program built with the counter, failing its n-th allocation (0: none).
tool_result run_tool(const std::vector<std::string>& args, long n, const fs::path& work) {
    tool_result result;
    fs::path err = work / "err.txt", report = work / "report.txt";
    fs::remove(report);
    pid_t pid = fork();
    if (pid == 0) {
        FILE* f = fopen(err.c_str(), "wb");
        dup2(fileno(f), 2);
        FILE* null = fopen("/dev/null", "wb");
        dup2(fileno(null), 1);
        setenv("ORVEX_ALLOC_FAIL", std::to_string(n).c_str(), 1);
        setenv("ORVEX_ALLOC_REPORT", report.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    waitpid(pid, &result.status, 0);
    result.err = read_text(err);
    std::istringstream(read_text(report)) >> result.count >> result.fired;
    return result;
}

// Walks every allocation of one tool run that writes `output`. On several threads the order of the
// allocations (and so their count) varies from run to run: there the numbered one may not come.
void walk_tool(const std::string& name, const std::vector<std::string>& args, const fs::path& output,
               const fs::path& work, bool one_thread = true) {
    fs::remove(output);
    tool_result reference = run_tool(args, 0, work);
    ASSERT_TRUE(WIFEXITED(reference.status) && WEXITSTATUS(reference.status) == 0) << reference.err;
    ASSERT_GT(reference.count, 5) << "the counter is not linked in";
    const std::string want = read_text(output);
    ASSERT_FALSE(want.empty());
    int failed = 0;
    for (long n = 1; n <= reference.count; n++) {
        SCOPED_TRACE(name + ": allocation " + std::to_string(n) + " of " + std::to_string(reference.count));
        fs::remove(output);
        tool_result r = run_tool(args, n, work);
        if (one_thread) {
            EXPECT_TRUE(r.fired);
        }
        ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << WTERMSIG(r.status) << ": " << r.err;
        const int code = WEXITSTATUS(r.status);
        if (code == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(read_text(output), want);
        } else {
            failed++;
            EXPECT_EQ(code, 1) << r.err;
            // One line, the tool's own.
            EXPECT_EQ(r.err.rfind(name + ": ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.err.back(), '\n') << r.err;
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(work))
            EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << "left behind: " << entry.path();
    }
    printf("%s: %ld allocations, %d ended with an error\n", name.c_str(), reference.count, failed);
    EXPECT_GT(failed, 0);
}

TEST_F(AllocWalk, EveryAllocationOfTheToolsFailsInTurn) {
    fs::path work = dir / "tools";
    fs::create_directories(work);
    std::vector<std::string> faces;
    const char* formats[6] = {"bmp", "ppm", "png", "jpg", "tga", "ppm"};
    for (int i = 0; i < 6; i++) faces.push_back((dir / ("face" + std::to_string(i) + "." + formats[i])).string());
    std::vector<std::string> snap = {ALLOC_SNAP, "--size", "23x17", "--depth", "16", "--yaw", "30",
                                     "--zoom", "2", "--channels", "bgr", "-o", (work / "view.png").string()};
    snap.insert(snap.end(), faces.begin(), faces.end());
    walk_tool("orvex-snap", snap, work / "view.png", work);
    walk_tool("orvex-snap",
              {ALLOC_SNAP, "--gray", "-o", (work / "view.ppm").string(), (dir / "face2.bmp").string()},
              work / "view.ppm", work);
    walk_tool("orvex-sample", {ALLOC_SAMPLE, "--size", "4", "--format", "tga", (work / "s").string()},
              work / "s5.tga", work);
    walk_tool("orvex-snap",
              {ALLOC_SNAP, "--equirect", "--size", "20x10", "-o", (work / "e.png").string(),
               (dir / "face3.png").string()},
              work / "e.png", work);
    for (const char* threads : {"1", "3"})
        walk_tool("orvex-cube",
                  {ALLOC_CUBE, "--threads", threads, "--size", "3", "--format", "jpg", "-o", (work / "c").string(),
                   (dir / "face4.jpg").string()},
                  work / "c5.jpg", work, threads[0] == '1');
}

}  // namespace
