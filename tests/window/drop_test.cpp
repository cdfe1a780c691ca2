// Files dropped on the main window and Ctrl+O: the names a drop yields within the viewer's bounds,
// WM_DROPFILES and the key through the main loop to open_dropped, and the open dialog of the Linux
// build against stand-ins for zenity and kdialog placed in PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/recorder.h"
#include "window/drop.h"
#include "window/open_dialog.h"
#include "window/overlay.h"
#include "window/window_fixture.h"

namespace {

using names = std::vector<std::string>;

// A folder of stand-in dialog tools that is all of PATH while a test runs: their scripts use the
// shell's own commands only.
struct tool_folder {
    std::string path;
    std::string saved_path;
    bool had_path = false;

    tool_folder() {
        std::string folder = testing::TempDir() + "orvex-dialog-XXXXXX";
        path = mkdtemp(folder.data()) ? folder : "";
        if (const char* old = getenv("PATH")) {
            had_path = true;
            saved_path = old;
        }
        setenv("PATH", path.c_str(), 1);
    }
    ~tool_folder() {
        if (had_path) setenv("PATH", saved_path.c_str(), 1);
        std::error_code error;
        if (!path.empty()) std::filesystem::remove_all(path, error);
    }
    // A shell script named name whose body is script; it records its arguments, one a line, in
    // NAME.args.
    void tool(const std::string& name, const std::string& script, mode_t mode = 0755) {
        const std::string file = path + "/" + name;
        std::ofstream(file) << "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done > '" << file << ".args'\n"
                            << script << "\n";
        chmod(file.c_str(), mode);
    }
    std::string arguments(const std::string& name) const {
        std::ifstream in(path + "/" + name + ".args");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST(dropped_names, keeps_the_names_that_fit_in_order_and_gives_the_drop_back) {
    headless_reset();
    ASSERT_NE(register_class("drop target"), 0);
    HWND window = create_window("drop target", 100, 100);
    ASSERT_NE(window, nullptr);
    DragAcceptFiles(window, TRUE);
    const std::string longest(FACE_NAME_SIZE - 1, 'k'), too_long(FACE_NAME_SIZE, 't');
    struct names_case {
        const char* name;
        names dropped;
        names kept;
    } cases[] = {
        {"in order", {"/p/a b.jpg", "/p/b.png", "rel/c.bmp"}, {"/p/a b.jpg", "/p/b.png", "rel/c.bmp"}},
        {"the longest name the viewer takes", {longest}, {longest}},
        {"one too long among others", {"first", too_long, "last"}, {"first", "last"}},
        {"only names too long", {too_long, too_long + "x"}, {}},
    };
    for (const names_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(headless_drop(window, c.dropped));
        MSG msg;
        ASSERT_TRUE(PeekMessageA(&msg, window, WM_DROPFILES, WM_DROPFILES, PM_REMOVE));
        const HDROP drop = reinterpret_cast<HDROP>(msg.wParam);
        names got = {"left over"};
        EXPECT_EQ(dropped_names(drop, &got), !c.kept.empty());
        EXPECT_EQ(got, c.kept);
        EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0), 0u) << "the drop was not given back";
    }
    // A drop of more names than the viewer takes: the first DROPPED_NAMES_MAX.
    names many;
    for (int i = 0; i < DROPPED_NAMES_MAX + 5; i++) many.push_back(std::to_string(i));
    ASSERT_TRUE(headless_drop(window, many));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, window, WM_DROPFILES, WM_DROPFILES, PM_REMOVE));
    names got;
    ASSERT_TRUE(dropped_names(reinterpret_cast<HDROP>(msg.wParam), &got));
    ASSERT_EQ(got.size(), (size_t)DROPPED_NAMES_MAX);
    EXPECT_EQ(got.back(), std::to_string(DROPPED_NAMES_MAX - 1));
    headless_reset();
}

TEST(open_dialog, answers_what_the_tool_in_path_says) {
    const std::string longest(FACE_NAME_SIZE - 1, 'k');
    struct dialog_case {
        const char* name;
        std::string zenity;  // the stand-in's script; empty: none
        std::string kdialog;
        int answer;
        std::string chosen;
    } cases[] = {
        {"zenity chose", "printf '/pics/a b.jpg\\n'", "", OPEN_CHOSEN, "/pics/a b.jpg"},
        {"without a line end", "printf 'x.png'", "", OPEN_CHOSEN, "x.png"},
        {"one line end taken off", "printf 'odd\\n\\n'", "", OPEN_CHOSEN, "odd\n"},
        {"the longest name", "printf '" + longest + "\\n'", "", OPEN_CHOSEN, longest},
        {"a name too long", "printf '" + longest + "kk\\n'", "", OPEN_CANCELLED, ""},
        {"endless output", "while :; do printf '/endless\\n'; done", "", OPEN_CANCELLED, ""},
        {"cancelled", "exit 1", "", OPEN_CANCELLED, ""},
        {"a name but a failure", "printf 'a.jpg\\n'; exit 5", "", OPEN_CANCELLED, ""},
        {"an empty line", "printf '\\n'", "", OPEN_CANCELLED, ""},
        {"killed", "printf 'a.jpg\\n'; kill -9 $$", "", OPEN_CANCELLED, ""},
        {"zenity before kdialog", "printf 'z.jpg\\n'", "printf 'k.jpg\\n'", OPEN_CHOSEN, "z.jpg"},
        {"kdialog alone", "", "printf '/k d/k.jpg\\n'", OPEN_CHOSEN, "/k d/k.jpg"},
        {"neither", "", "", OPEN_NO_TOOL, ""},
    };
    for (const dialog_case& c : cases) {
        SCOPED_TRACE(c.name);
        tool_folder folder;
        if (!c.zenity.empty()) folder.tool("zenity", c.zenity);
        if (!c.kdialog.empty()) folder.tool("kdialog", c.kdialog);
        std::string chosen = "left over";
        EXPECT_EQ(ask_file_to_open(&chosen), c.answer);
        EXPECT_EQ(chosen, c.chosen);
        if (!c.zenity.empty()) {
            EXPECT_NE(folder.arguments("zenity").find("--file-selection\n"), std::string::npos);
        } else if (!c.kdialog.empty()) {
            EXPECT_NE(folder.arguments("kdialog").find("--getopenfilename\n.\n"), std::string::npos);
        }
    }
}

TEST(open_dialog, only_programs_count_as_tools) {
    tool_folder folder;
    folder.tool("zenity", "printf 'not run\\n'", 0644);  // not executable
    mkdir((folder.path + "/kdialog").c_str(), 0755);      // a folder
    std::string chosen;
    EXPECT_EQ(ask_file_to_open(&chosen), OPEN_NO_TOOL);
    EXPECT_EQ(folder.arguments("zenity"), "");
    // A later folder of PATH is searched too.
    tool_folder second;
    second.tool("kdialog", "printf 'found.png\\n'");
    setenv("PATH", (folder.path + ":" + second.path).c_str(), 1);
    EXPECT_EQ(ask_file_to_open(&chosen), OPEN_CHOSEN);
    EXPECT_EQ(chosen, "found.png");
}

using drop_window = window_test;

// What a key press (with Ctrl or not) through the main loop wrote to standard output and error.
struct written {
    std::string out, err;
    bool operator==(const written&) const = default;
};
written press_o(HWND window, bool ctrl) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(headless_key(window, 'O', ctrl, false, false));
    EXPECT_EQ(pump(), 0);
    written got;
    got.out = testing::internal::GetCapturedStdout();
    got.err = testing::internal::GetCapturedStderr();
    return got;
}

// The names each open was asked for, one line a name; a name with "bad" in it fails.
std::string opened;
const char* record_open(const char* const* names, int count) {
    bool bad = false;
    for (int i = 0; i < count; i++) {
        opened += std::string("orvex: dropped: ") + names[i] + "\n";
        bad = bad || strstr(names[i], "bad") != nullptr;
    }
    return bad ? "bad.png: damaged" : nullptr;
}

TEST_F(drop_window, dropped_files_and_ctrl_o_reach_open_dropped) {
    open_window(32, 64, 48);
    // Before browsing has begun nothing opens a drop.
    ASSERT_TRUE(headless_drop(window(), {"/d/early.jpg"}));
    ASSERT_EQ(pump(), 0);
    open_files_routine = record_open;
    struct restore {
        ~restore() { open_files_routine = nullptr; }
    } restore_routine;
    opened.clear();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(headless_drop(window(), {"/d/one b.jpg", std::string(FACE_NAME_SIZE, 'x'), "two.png"}));
    ASSERT_EQ(pump(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(opened, "orvex: dropped: /d/one b.jpg\norvex: dropped: two.png\n");
    // A drop that fails shows its reason in the message line, in the frame drawn after it.
    const size_t before_failure = headless_frames().size();
    ASSERT_TRUE(headless_drop(window(), {"bad.png"}));
    ASSERT_EQ(pump(), 0);
    ASSERT_EQ(headless_frames().size(), before_failure + 1);
    EXPECT_TRUE(overlay_expire()) << "a message was shown";
    PostMessageA(window(), WM_LBUTTONUP, 0, 0);  // a pass of the loop draws the frame without it
    ASSERT_EQ(pump(), 0);
    span_rows.clear();
    opened.clear();

    // Ctrl+O with a dialog that chooses, then one that is cancelled, then none at all; the frame is
    // drawn again after each.
    tool_folder folder;
    folder.tool("zenity", "printf '/chosen/pano 1.jpg\\n'");
    const size_t frames = headless_frames().size();
    EXPECT_EQ(press_o(window(), true), (written{"", ""}));
    EXPECT_EQ(opened, "orvex: dropped: /chosen/pano 1.jpg\n");
    EXPECT_EQ(headless_frames().size(), frames + 1);
    EXPECT_EQ(span_rows, one_render(viewer_state.frame_height));

    folder.tool("zenity", "exit 1");
    EXPECT_EQ(press_o(window(), true), (written{"", ""}));
    EXPECT_EQ(headless_frames().size(), frames + 2);

    unlink((folder.path + "/zenity").c_str());
    EXPECT_EQ(press_o(window(), true), (written{"", "orvex: no file dialog: install zenity or kdialog\n"}));
    EXPECT_TRUE(overlay_expire()) << "and the message line says so";
    EXPECT_EQ(opened, "orvex: dropped: /chosen/pano 1.jpg\n") << "nothing more opened";
    // O alone is no key of the viewer's.
    EXPECT_EQ(press_o(window(), false), (written{"", ""}));
}

}  // namespace
