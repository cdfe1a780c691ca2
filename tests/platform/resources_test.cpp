// The program's resources by name: the key table behind LoadAcceleratorsA and the icon behind
// LoadIconA, through the headless backend.
#include <gtest/gtest.h>

#include "platform/recorder.h"
#include "window/resources.h"

namespace {

// Holds the whole wParam of each WM_COMMAND that command_proc sees. The key test clears it before
// each key, so what it holds afterwards came from that key.
std::vector<WPARAM> commands;

LRESULT CALLBACK command_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND) commands.push_back(wparam);
    return DefWindowProcA(window, message, wparam, lparam);
}

using resources_test = platform_test;

TEST_F(resources_test, key_table_is_found_by_name_and_matches_the_program_keys) {
    const HACCEL table = LoadAcceleratorsA(nullptr, "accel_main");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(LoadAcceleratorsA(nullptr, "ACCEL_MAIN"), table);  // names ignore case; loaded once
    EXPECT_EQ(LoadAcceleratorsA(nullptr, "accel_other"), nullptr);
    // MAKEINTRESOURCEA(1) puts a small number where the name pointer goes, so the lookup has to
    // tell it from a string before reading any characters.
    EXPECT_EQ(LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(1)), nullptr);

    // The fixture's own class uses recording_proc, which does not fill commands, so the key test
    // needs a second class.
    ASSERT_NE(register_class("commands", command_proc), 0);
    const HWND window = create_window("commands", 100, 100);
    struct key_case {
        int key;
        bool ctrl, shift;
        WPARAM command;  // 0: none
    };
    // The table's first and last entries, a modified one, and combinations it does not hold.
    const key_case cases[] = {
        {VK_LEFT, false, false, MAKEWPARAM(accel_main[0].cmd, 1)},
        {accel_main[ACCEL_MAIN_SIZE - 1].key, (accel_main[ACCEL_MAIN_SIZE - 1].fVirt & FCONTROL) != 0,
         (accel_main[ACCEL_MAIN_SIZE - 1].fVirt & FSHIFT) != 0, MAKEWPARAM(accel_main[ACCEL_MAIN_SIZE - 1].cmd, 1)},
        {VK_LEFT, true, false, MAKEWPARAM(accel_main[7].cmd, 1)},
        {VK_LEFT, false, true, 0},
        {VK_LEFT, true, true, 0},
        {VK_HOME, true, false, 0},
    };
    // The Ctrl+Left case takes its expected command from entry 7 by position. If the table is
    // reordered so that another key sits there, the test stops here instead of comparing against
    // the wrong command.
    ASSERT_EQ(accel_main[7].key, VK_LEFT);
    for (const key_case& c : cases) {
        commands.clear();
        MSG msg;
        headless_key(window, c.key, c.ctrl, c.shift, false);
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        DispatchMessageA(&msg);  // sets the modifier state that came with the key
        // TranslateAcceleratorA sends WM_COMMAND straight to command_proc, so commands is already
        // filled when it returns. The 1 in the high word of the expected value marks a command
        // that came from an accelerator.
        EXPECT_EQ(TranslateAcceleratorA(window, table, &msg), c.command ? 1 : 0) << c.key;
        if (c.command) {
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_EQ(commands[0], c.command);
        } else {
            EXPECT_TRUE(commands.empty());
        }
    }
}

TEST_F(resources_test, icon_is_found_by_name_and_a_class_can_use_it) {
    const HICON icon = LoadIconA(nullptr, "icon_orvex");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconA(nullptr, "icon_orvex"), icon);
    EXPECT_EQ(LoadIconA(nullptr, "icon_other"), nullptr);

    WNDCLASSA window_class = {};
    window_class.style = CS_OWNDC;
    window_class.lpfnWndProc = recording_proc;
    window_class.hIcon = icon;
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.lpszClassName = "with icon";
    ASSERT_NE(RegisterClassA(&window_class), 0);
    // Creating a window shows that the class is usable with the icon handle in it, beyond merely
    // being registered.
    EXPECT_NE(create_window("with icon", 100, 100), nullptr);
}

}  // namespace
