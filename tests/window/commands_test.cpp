// The view commands, the key table and its matching through real key messages, and the left-button
// drag, all through the window procedure and the main loop.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "window/resources.h"
#include "window/window_fixture.h"
#include "window/window_proc.h"

namespace {

// Checks what view commands, keys and mouse messages do to the global viewer_state. Some tests
// call apply_command or main_window_proc directly and look at the redraw flag; others open a
// window, queue input with headless_key or headless_mouse and run pump, so that the key table and
// the main loop take part, and then look at the rows recorded in span_rows. set_view and
// current_view move the four view values in and out of the shared state. As that state outlives a
// single step, tests clear redraw or span_rows before the step they measure.
struct view {
    double yaw, pitch, roll, scale;
};

view current_view() {
    return {viewer_state.yaw, viewer_state.pitch, viewer_state.roll, viewer_state.view_scale};
}

// Writes the four values only and leaves redraw alone, so setting up a view does not itself ask
// for a frame.
void set_view(view v) {
    viewer_state.yaw = v.yaw;
    viewer_state.pitch = v.pitch;
    viewer_state.roll = v.roll;
    viewer_state.view_scale = v.scale;
}

// Exact comparison: every value is compared bit for bit with the same double arithmetic.
void expect_view(view actual, view expected) {
    // EXPECT_EQ compares doubles with == and no tolerance, so expected values have to be computed
    // by the same operations in the same order as the code under test.
    EXPECT_EQ(actual.yaw, expected.yaw);
    EXPECT_EQ(actual.pitch, expected.pitch);
    EXPECT_EQ(actual.roll, expected.roll);
    EXPECT_EQ(actual.scale, expected.scale);
}

// Delivers a command message as the key table does (1 in the high word).
void send_command(int command) {
    // The direct call bypasses the message queue, so the command has been handled on return and no
    // frame has yet consumed the redraw flag.
    main_window_proc(viewer_state.main_window, WM_COMMAND, MAKEWPARAM(command, 1), 0);
}

using commands_test = window_test;

TEST_F(commands_test, steps_scale_with_zoom_and_turns_do_not) {
    const double in = 1.0 / 1.1;         // after one Page Up
    const double out2 = 1.0 * 1.1 * 1.1;  // after two Page Down
    // Built up by repeated division and multiplication, because a single power of 1.1 could differ
    // in the last bits and fail the exact comparison.
    double in5 = 1.0, out5 = 1.0;         // after five of each, one rounding per press
    for (int i = 0; i < 5; i++) {
        in5 = in5 / 1.1;
        out5 = out5 * 1.1;
    }
    // Plain turns and rolls move by 10 degrees times the scale, while quarter turns stay at 90 and
    // the turn around at 180 whatever the zoom. Angles are neither wrapped nor clamped: up ten
    // times reaches a pitch of -100, ctrl+right and space add up to 270, and space twice gives
    // 360.
    struct step_case {
        const char* name;
        std::vector<int> commands;
        // In the order yaw, pitch, roll, scale. After page up, the quarter turns up, up and down
        // leave the pitch at -90 - 90 + 90 = -90.
        view expected;
    } cases[] = {
        {"left", {CMD_TURN_LEFT}, {-10.0, 0.0, 0.0, 1.0}},
        {"right", {CMD_TURN_RIGHT}, {10.0, 0.0, 0.0, 1.0}},
        {"up ten times", std::vector<int>(10, CMD_TURN_UP), {0.0, -100.0, 0.0, 1.0}},
        {"down", {CMD_TURN_DOWN}, {0.0, 10.0, 0.0, 1.0}},
        {"home, end, end", {CMD_ROLL_PLUS, CMD_ROLL_MINUS, CMD_ROLL_MINUS}, {0.0, 0.0, -10.0, 1.0}},
        {"page up, left", {CMD_ZOOM_IN, CMD_TURN_LEFT}, {0.0 - 10 * in, 0.0, 0.0, in}},
        {"page down twice, left",
         {CMD_ZOOM_OUT, CMD_ZOOM_OUT, CMD_TURN_LEFT},
         {0.0 - 10 * out2, 0.0, 0.0, out2}},
        {"page up five times, right",
         {CMD_ZOOM_IN, CMD_ZOOM_IN, CMD_ZOOM_IN, CMD_ZOOM_IN, CMD_ZOOM_IN, CMD_TURN_RIGHT},
         {0.0 + 10 * in5, 0.0, 0.0, in5}},
        {"page down five times, end",
         {CMD_ZOOM_OUT, CMD_ZOOM_OUT, CMD_ZOOM_OUT, CMD_ZOOM_OUT, CMD_ZOOM_OUT, CMD_ROLL_MINUS},
         {0.0, 0.0, 0.0 - 10 * out5, out5}},
        {"page up, down, home",
         {CMD_ZOOM_IN, CMD_TURN_DOWN, CMD_ROLL_PLUS},
         {0.0, 0.0 + 10 * in, 0.0 + 10 * in, in}},
        {"page up, quarter turns",
         {CMD_ZOOM_IN, CMD_QUARTER_LEFT, CMD_QUARTER_UP, CMD_QUARTER_UP, CMD_QUARTER_DOWN},
         {-90.0, -90.0, 0.0, in}},
        {"page down, ctrl+right, space",
         {CMD_ZOOM_OUT, CMD_QUARTER_RIGHT, CMD_TURN_AROUND},
         {270.0, 0.0, 0.0, 1.1}},
        {"space twice", {CMD_TURN_AROUND, CMD_TURN_AROUND}, {360.0, 0.0, 0.0, 1.0}},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case counts from the default view; without the reset the steps of earlier cases
        // would add up.
        reset_window_state();
        for (int command : c.commands) {
            // Cleared before every command, so each one must raise the redraw itself and not
            // profit from the one before.
            viewer_state.redraw = REDRAW_NONE;
            send_command(command);
            EXPECT_EQ(viewer_state.redraw, REDRAW_FULL);
        }
        expect_view(current_view(), c.expected);
    }
    // The two zoomed steps are the ones a user reads off as 10/1.1 and 12.1 degrees.
    reset_window_state();
    send_command(CMD_ZOOM_OUT);
    send_command(CMD_ZOOM_OUT);
    send_command(CMD_TURN_LEFT);
    // The decimal 12.1 and the product 10 * 1.1 * 1.1 may round differently, hence a tolerance
    // here and nowhere else.
    EXPECT_NEAR(viewer_state.yaw, -12.1, 1e-12);
}

TEST_F(commands_test, look_commands_set_exact_values_after_any_sequence) {
    // A look command sets all four values, so roll goes back to 0 and scale to 1 along with the
    // direction.
    struct look_case {
        int command;
        view expected;
    } cases[] = {
        {CMD_LOOK_FRONT, {0.0, 0.0, 0.0, 1.0}},  {CMD_LOOK_BACK, {180.0, 0.0, 0.0, 1.0}},
        {CMD_LOOK_LEFT, {-90.0, 0.0, 0.0, 1.0}}, {CMD_LOOK_RIGHT, {90.0, 0.0, 0.0, 1.0}},
        {CMD_LOOK_UP, {0.0, -90.0, 0.0, 1.0}},   {CMD_LOOK_DOWN, {0.0, 90.0, 0.0, 1.0}},
    };
    // Mixes zooms, turns and rolls so that a value which a look command failed to set would show
    // up as a leftover.
    const int scramble[] = {CMD_ZOOM_IN,  CMD_TURN_RIGHT, CMD_ROLL_PLUS,     CMD_TURN_DOWN,
                            CMD_ZOOM_OUT, CMD_ZOOM_OUT,   CMD_QUARTER_UP,    CMD_TURN_LEFT,
                            CMD_ZOOM_IN,  CMD_ROLL_MINUS, CMD_TURN_AROUND,   CMD_ROLL_MINUS};
    for (const look_case& c : cases) {
        SCOPED_TRACE(c.command);
        reset_window_state();
        // All four values differ from the expected ones, on top of which the scramble is applied.
        set_view({1234.5, -77.25, 33.0, 0.3});
        for (int command : scramble) send_command(command);
        // The scramble has raised the flag already, so it is cleared to see the look command raise
        // it.
        viewer_state.redraw = REDRAW_NONE;
        send_command(c.command);
        expect_view(current_view(), c.expected);
        EXPECT_EQ(viewer_state.redraw, REDRAW_FULL);
    }
}

TEST_F(commands_test, unknown_numbers_change_nothing_and_raise_no_redraw) {
    // Most of these sit right beside numbers in the key table, such as 1007 after 1006 or 1010 and
    // 1013 around 1011 and 1012, to catch a range check that is off by one. 65535 is the largest
    // number the low word of WM_COMMAND can carry.
    const int unknown[] = {0, 1, 1000, 1007, 1010, 1013, 1020, 1021, 1027, 1030, 1037, 1100, 2001, 65535};
    const view start = {12.5, -3.0, 7.0, 0.75};
    for (int command : unknown) {
        SCOPED_TRACE(command);
        set_view(start);
        viewer_state.redraw = REDRAW_NONE;
        // Tries the number directly and then through the window procedure; the checks below cover
        // both calls together.
        EXPECT_EQ(apply_command(command), 0);
        send_command(command);
        expect_view(current_view(), start);
        EXPECT_EQ(viewer_state.redraw, REDRAW_NONE);
    }
    // The counterpart: a known command returns 1, so the zeros above are not just a constant
    // answer.
    EXPECT_EQ(apply_command(CMD_TURN_LEFT), 1);
}

TEST_F(commands_test, command_ignores_the_high_word_and_lparam) {
    // Windows puts 0 there for a menu and 1 for an accelerator; both must act alike, as must a
    // value that is neither.
    for (WPARAM high : {0, 1, 0x7fff}) {
        SCOPED_TRACE(high);
        reset_window_state();
        // The window handle is null as well, so a view command must not depend on the message's
        // window.
        main_window_proc(nullptr, WM_COMMAND, MAKEWPARAM(CMD_TURN_RIGHT, high), 12345);
        expect_view(current_view(), {10.0, 0.0, 0.0, 1.0});
    }
}

TEST(key_table, entries_in_search_order_with_their_flags) {
    // The commands are written as literal numbers, so a renumbered constant fails here even if the
    // table and the code still agree with each other.
    struct entry {
        BYTE flags;
        WORD key;
        WORD command;
    } expected[ACCEL_MAIN_SIZE] = {
        {FVIRTKEY, VK_LEFT, 1001},
        {FVIRTKEY, VK_RIGHT, 1002},
        {FVIRTKEY, VK_DOWN, 1004},
        {FVIRTKEY, VK_UP, 1003},
        {FVIRTKEY, VK_HOME, 1005},
        {FVIRTKEY, VK_END, 1006},
        {FVIRTKEY, VK_SPACE, 1022},
        {FVIRTKEY | FCONTROL, VK_LEFT, 1023},
        {FVIRTKEY | FCONTROL, VK_RIGHT, 1024},
        {FVIRTKEY | FCONTROL, VK_UP, 1025},
        {FVIRTKEY | FCONTROL, VK_DOWN, 1026},
        {FVIRTKEY, VK_F1, 1031},
        {FVIRTKEY, VK_F2, 1034},
        {FVIRTKEY, VK_F3, 1032},
        {FVIRTKEY, VK_F4, 1033},
        {FVIRTKEY, VK_F5, 1035},
        {FVIRTKEY, VK_F6, 1036},
        {FVIRTKEY, VK_PRIOR, 1011},
        {FVIRTKEY, VK_NEXT, 1012},
        {FVIRTKEY, VK_F11, 1041},
        {FVIRTKEY, VK_ESCAPE, 1042},
        {FVIRTKEY, 'A', 1051},
        {FVIRTKEY, VK_OEM_PLUS, 1011},
        {FVIRTKEY | FSHIFT, VK_OEM_PLUS, 1011},
        {FVIRTKEY, VK_ADD, 1011},
        {FVIRTKEY, VK_OEM_MINUS, 1012},
        {FVIRTKEY, VK_SUBTRACT, 1012},
        {FVIRTKEY, 'N', 1061},
        {FVIRTKEY, 'P', 1062},
        {FVIRTKEY, VK_BACK, 1062},
        {FVIRTKEY, 'R', 1063},
        {FVIRTKEY | FCONTROL, 'Q', 1064},
        {FVIRTKEY | FCONTROL, 'W', 1064},
        {FVIRTKEY, 'Q', 1064},
        {FVIRTKEY, 'I', 1071},
        {FVIRTKEY, 'H', 1072},
        {FVIRTKEY | FSHIFT, VK_OEM_2, 1072},
        {FVIRTKEY, 'S', 1073},
        {FVIRTKEY | FCONTROL, 'O', 1081},
    };
    // Compares by index, so an entry that only moves to another place fails too.
    for (int i = 0; i < ACCEL_MAIN_SIZE; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(accel_main[i].fVirt, expected[i].flags);
        EXPECT_EQ(accel_main[i].key, expected[i].key);
        EXPECT_EQ(accel_main[i].cmd, expected[i].command);
    }
}

// What a command does to a view; viewer_state is left as it was, redraw included.
view view_after(view start, int command) {
    // apply_command works on the global state, so the view and the redraw flag are saved and put
    // back around it. Other state that a command changes is not restored.
    view saved = current_view();
    int saved_redraw = viewer_state.redraw;
    set_view(start);
    apply_command(command);
    view result = current_view();
    set_view(saved);
    viewer_state.redraw = saved_redraw;
    return result;
}

TEST_F(commands_test, every_key_of_the_table_reaches_its_command) {
    open_window(32, 64, 48);
    const view start = {3.0, 4.0, 5.0, 0.5};
    for (const ACCEL& entry : accel_main) {
        SCOPED_TRACE(entry.cmd);
        // The window commands change the window, not the view, and S writes a file; their keys are
        // tested with them.
        if (entry.cmd == CMD_FULLSCREEN || entry.cmd == CMD_LEAVE_FULLSCREEN || entry.cmd == CMD_SAVE_VIEW) continue;
        // The browse keys change the panorama and the quit keys end the window: tested with them.
        if (entry.cmd >= CMD_NEXT_PANORAMA && entry.cmd <= CMD_QUIT) continue;
        // A scale of 0.5 separates scaled steps from fixed ones: Left gives a yaw of 3 - 10 * 0.5
        // = -2, and Ctrl+Left gives 3 - 90 = -87.
        set_view(start);
        // Drops rows of earlier frames, so that the check below counts this key's render alone.
        span_rows.clear();
        // The modifiers are taken from the entry's own flags, since a key matches only with
        // exactly those held.
        headless_key(window(), entry.key, (entry.fVirt & FCONTROL) != 0, (entry.fVirt & FSHIFT) != 0, false);
        EXPECT_EQ(pump(), 0);
        // The key's result is compared with the same command applied directly from the same start,
        // so this tests the route and not the command's arithmetic.
        expect_view(current_view(), view_after(start, entry.cmd));
        EXPECT_EQ(span_rows, one_render(viewer_state.frame_height));
    }
}

TEST_F(commands_test, keys_match_only_with_the_exact_modifiers) {
    open_window(32, 64, 48);
    // A combination works only if the table has an entry with the very same modifiers. VK_OEM_PLUS
    // is listed both plain and with Shift, so = and + both zoom in, but VK_OEM_MINUS is listed
    // plain only, so Shift+- does nothing. No entry has Alt, and therefore every Alt case expects
    // 0.
    struct key_case {
        const char* name;
        int key;
        bool ctrl, shift, alt;
        int command;  // 0: nothing happens
    } cases[] = {
        {"left", VK_LEFT, false, false, false, CMD_TURN_LEFT},
        {"ctrl+left", VK_LEFT, true, false, false, CMD_QUARTER_LEFT},
        {"ctrl+down", VK_DOWN, true, false, false, CMD_QUARTER_DOWN},
        {"shift+left", VK_LEFT, false, true, false, 0},
        {"ctrl+shift+left", VK_LEFT, true, true, false, 0},
        {"ctrl+home", VK_HOME, true, false, false, 0},
        {"ctrl+f1", VK_F1, true, false, false, 0},
        {"shift+space", VK_SPACE, false, true, false, 0},
        {"alt+left", VK_LEFT, false, false, true, 0},
        {"alt+space", VK_SPACE, false, false, true, 0},
        {"ctrl+alt+left", VK_LEFT, true, false, true, 0},
        {"alt+f1", VK_F1, false, false, true, 0},
        {"f7", VK_F7, false, false, false, 0},
        {"return", VK_RETURN, false, false, false, 0},
        {"=", VK_OEM_PLUS, false, false, false, CMD_ZOOM_IN},
        {"shift+= (+)", VK_OEM_PLUS, false, true, false, CMD_ZOOM_IN},
        {"keypad +", VK_ADD, false, false, false, CMD_ZOOM_IN},
        {"-", VK_OEM_MINUS, false, false, false, CMD_ZOOM_OUT},
        {"keypad -", VK_SUBTRACT, false, false, false, CMD_ZOOM_OUT},
        {"ctrl+=", VK_OEM_PLUS, true, false, false, 0},
        {"ctrl+shift+=", VK_OEM_PLUS, true, true, false, 0},
        {"alt+=", VK_OEM_PLUS, false, false, true, 0},
        {"shift+- (_)", VK_OEM_MINUS, false, true, false, 0},
        {"shift+keypad +", VK_ADD, false, true, false, 0},
        {"shift+keypad -", VK_SUBTRACT, false, true, false, 0},
        {"shift+page up", VK_PRIOR, false, true, false, 0},
    };
    const view start = {3.0, 4.0, 5.0, 0.5};
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored for each case, because a matching key has moved the view.
        set_view(start);
        span_rows.clear();
        headless_key(window(), c.key, c.ctrl, c.shift, c.alt);
        EXPECT_EQ(pump(), 0);
        // Zero can stand for no command because it is not a command number.
        if (c.command != 0) {
            expect_view(current_view(), view_after(start, c.command));
            EXPECT_EQ(span_rows, one_render(viewer_state.frame_height));
        } else {
            expect_view(current_view(), start);
            // An unmatched key must not cause a frame either, even one that would look the same.
            EXPECT_TRUE(span_rows.empty());
        }
    }
}

TEST_F(commands_test, auto_repeated_keys_each_apply) {
    open_window(32, 64, 48);
    // All the keys are queued before the single pump, so presses must not be merged: three steps
    // of 10 and one quarter turn make 30 + 90 = 120.
    for (int i = 0; i < 3; i++) headless_key(window(), VK_RIGHT, false, false, false);
    headless_key(window(), VK_RIGHT, true, false, false);
    EXPECT_EQ(pump(), 0);
    EXPECT_EQ(viewer_state.yaw, 120.0);
}

TEST_F(commands_test, left_drag_turns_by_pixels_times_scale) {
    open_window(32, 200, 150);
    // The press stores the position from which the first move is measured.
    headless_mouse(window(), WM_LBUTTONDOWN, 100, 100, true);
    EXPECT_EQ(pump(), 0);
    EXPECT_EQ(viewer_state.mouse_x, 100);
    EXPECT_EQ(viewer_state.mouse_y, 100);
    expect_view(current_view(), {0.0, 0.0, 0.0, 1.0});
    EXPECT_TRUE(span_rows.empty());  // a press alone turns nothing

    // From (100, 100) to (115, 96) is 15 right and 4 up, which at scale 1 adds 15 to the yaw and
    // -4 to the pitch.
    headless_mouse(window(), WM_MOUSEMOVE, 115, 96, true);
    EXPECT_EQ(pump(), 0);
    expect_view(current_view(), {15.0, -4.0, 0.0, 1.0});
    EXPECT_EQ(viewer_state.mouse_x, 115);
    EXPECT_EQ(viewer_state.mouse_y, 96);
    EXPECT_EQ(span_rows, one_render(viewer_state.frame_height));

    // Zoomed in, the next step is measured from the last drag position.
    viewer_state.view_scale = 0.5;
    // The move from (115, 96) is -4 and 10 pixels, halved by the scale, so the yaw goes from 15 to
    // 13 and the pitch from -4 to 1. Measured from the press at (100, 100) the result would
    // differ.
    headless_mouse(window(), WM_MOUSEMOVE, 111, 106, true);
    EXPECT_EQ(pump(), 0);
    expect_view(current_view(), {15.0 + -4 * 0.5, -4.0 + 10 * 0.5, 0.0, 0.5});
}

TEST_F(commands_test, drag_step_of_zero_still_redraws_and_move_without_button_does_nothing) {
    viewer_state.mouse_x = 40;
    viewer_state.mouse_y = 30;
    viewer_state.redraw = REDRAW_NONE;
    // With no button in wParam the move is ignored, and the stored position stays too. The next
    // message relies on that: had (90, 70) been stored, its step would not be zero.
    main_window_proc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(90, 70));
    expect_view(current_view(), {0.0, 0.0, 0.0, 1.0});
    EXPECT_EQ(viewer_state.mouse_x, 40);
    EXPECT_EQ(viewer_state.mouse_y, 30);
    EXPECT_EQ(viewer_state.redraw, REDRAW_NONE);

    // Same position as stored, so the view stays put, yet a move with the button held asks for a
    // redraw without looking at the size of the step.
    main_window_proc(nullptr, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, 30));
    expect_view(current_view(), {0.0, 0.0, 0.0, 1.0});
    EXPECT_EQ(viewer_state.redraw, REDRAW_FULL);
}

TEST_F(commands_test, mouse_positions_are_unsigned_16_bit_words) {
    // MAKELPARAM keeps the low 16 bits of each value, so -1 and -2 arrive as 0xffff and 0xfffe and
    // are read back without sign extension.
    main_window_proc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-1, -2));
    EXPECT_EQ(viewer_state.mouse_x, 65535);
    EXPECT_EQ(viewer_state.mouse_y, 65534);
    main_window_proc(nullptr, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 6));
    // The step from there is taken as it stands: 5 - 65535 turns the yaw by -65530 degrees.
    expect_view(current_view(), {5.0 - 65535, 6.0 - 65534, 0.0, 1.0});
}

// F11 and Esc through the key table: the window's style, outer rectangle and client size, one render
// at each new size, and a view that stays as it was. The monitor is the headless screen.
TEST_F(commands_test, f11_toggles_fullscreen_and_esc_leaves_it) {
    // Set before the window opens. The decorations take 10 from the width and 30 from the height,
    // so the 300 by 200 window has a client area of 290 by 170.
    headless_set_decorations(10, 30);
    headless_set_screen(800, 600);
    open_window(32, 300, 200);
    // SWP_NOSIZE makes the two zero sizes ignored. Moving away from the origin lets the test tell
    // a restored position from the fullscreen one at (0, 0).
    ASSERT_TRUE(SetWindowPos(window(), nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    EXPECT_EQ(pump(), 0);
    // Discards what opening and moving the window rendered, leaving the steps below to start from
    // nothing.
    span_rows.clear();
    const view start = {3.0, 4.0, 5.0, 0.5};
    set_view(start);
    // Kept whole, because leaving fullscreen has to bring back every style bit and not just the
    // caption.
    const LONG windowed_style = GetWindowLongA(window(), GWL_STYLE);
    ASSERT_EQ(windowed_style & WS_OVERLAPPEDWINDOW, (LONG)WS_OVERLAPPEDWINDOW);

    // The steps build on each other: each starts in the mode the previous one left, and entering a
    // second time shows that the saved placement can be used again.
    struct step {
        const char* name;
        int key;
        bool fullscreen;  // expected afterwards
    } steps[] = {
        {"f11 enters", VK_F11, true},
        {"f11 leaves", VK_F11, false},
        {"f11 enters again", VK_F11, true},
        {"esc leaves", VK_ESCAPE, false},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.name);
        headless_key(window(), s.key, false, false, false);
        EXPECT_EQ(pump(), 0);
        RECT outer, client;
        GetWindowRect(window(), &outer);
        GetClientRect(window(), &client);
        const LONG style = GetWindowLongA(window(), GWL_STYLE);
        if (s.fullscreen) {
            // Caption and sizing border have to go and WS_POPUP has to come in, while the window
            // stays visible throughout.
            EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME), 0);
            EXPECT_NE(style & WS_POPUP, 0);
            EXPECT_NE(style & WS_VISIBLE, 0);
            EXPECT_EQ(outer.left, 0);
            EXPECT_EQ(outer.top, 0);
            // Without decorations the client area covers the whole 800 by 600 screen.
            EXPECT_EQ(client.right, 800);
            EXPECT_EQ(client.bottom, 600);
        } else {
            EXPECT_EQ(style, windowed_style);
            EXPECT_EQ(outer.left, 40);
            EXPECT_EQ(outer.top, 50);
            // The outer rectangle is back at (40, 50) with its 300 by 200 size, hence 340 and 250.
            EXPECT_EQ(outer.right, 340);
            EXPECT_EQ(outer.bottom, 250);
            EXPECT_EQ(client.right, 290);
            EXPECT_EQ(client.bottom, 170);
        }
        EXPECT_EQ(is_fullscreen(), s.fullscreen ? 1 : 0);
        // The frame must follow the client area in both directions, or the picture would be drawn
        // at the old size.
        EXPECT_EQ(viewer_state.frame_width, client.right);
        EXPECT_EQ(viewer_state.frame_height, client.bottom);
        EXPECT_EQ(span_rows, one_render(client.bottom));
        // Must hold before back() is called, which is undefined on an empty container.
        ASSERT_FALSE(headless_frames().empty());
        EXPECT_EQ(headless_frames().back().width, client.right);
        EXPECT_EQ(headless_frames().back().height, client.bottom);
        expect_view(current_view(), start);
        span_rows.clear();
    }

    // Esc in a window (and Shift+F11, which is no entry) changes nothing and renders nothing.
    for (int modifier_shift : {0, 1}) {
        SCOPED_TRACE(modifier_shift);
        // First Esc alone, then Shift+F11; the table lists F11 without Shift, so the second finds
        // no entry.
        headless_key(window(), modifier_shift ? VK_F11 : VK_ESCAPE, false, modifier_shift != 0, false);
        EXPECT_EQ(pump(), 0);
        EXPECT_EQ(GetWindowLongA(window(), GWL_STYLE), windowed_style);
        EXPECT_EQ(viewer_state.frame_width, 290);
        EXPECT_TRUE(span_rows.empty());
        EXPECT_EQ(viewer_state.redraw, REDRAW_NONE);
    }
    // Leaving when not in fullscreen returns 0, which tells the caller that nothing changed.
    EXPECT_EQ(apply_command(CMD_LEAVE_FULLSCREEN), 0);
}

// Before the window exists the window commands do nothing.
TEST_F(commands_test, window_commands_without_a_window_do_nothing) {
    viewer_state.redraw = REDRAW_NONE;
    // No open_window has run in this test, so each of the three must notice the missing window and
    // return 0 without asking for a frame.
    EXPECT_EQ(apply_command(CMD_FULLSCREEN), 0);
    EXPECT_EQ(apply_command(CMD_LEAVE_FULLSCREEN), 0);
    EXPECT_EQ(apply_command(CMD_QUIT), 0);
    EXPECT_EQ(viewer_state.redraw, REDRAW_NONE);
}

// The browse commands and the side buttons hand their step to the browse routine; a redraw only when
// it put another panorama on screen, nothing at all without one.
std::vector<int> browse_steps;
int browse_answer = 0;
// As a plain function it cannot capture anything, so the steps it received and the answer it gives
// live in the two globals.
int record_browse(int step) {
    browse_steps.push_back(step);
    return browse_answer;
}

TEST_F(commands_test, browse_commands_and_side_buttons_go_to_the_browse_routine) {
    struct browse_case {
        const char* name;
        std::function<void()> send;
        // Real steps are -1, 0 and 1, which leaves 2 free as the mark for no call.
        int step;  // 2: the routine is not called
    } cases[] = {
        {"next", [] { apply_command(CMD_NEXT_PANORAMA); }, 1},
        {"previous", [] { apply_command(CMD_PREVIOUS_PANORAMA); }, -1},
        {"reload", [] { apply_command(CMD_RELOAD); }, 0},
        {"forward button", [] { EXPECT_EQ(main_window_proc(nullptr, WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON2), 0), TRUE); }, 1},
        {"back button", [] { EXPECT_EQ(main_window_proc(nullptr, WM_XBUTTONDOWN, MAKEWPARAM(MK_CONTROL, XBUTTON1), 0), TRUE); }, -1},
        {"other button", [] { main_window_proc(nullptr, WM_XBUTTONDOWN, MAKEWPARAM(0, 4), 0); }, 2},
    };
    for (const browse_case& c : cases) {
        // 0 says that the panorama on screen stayed, 1 that another one replaced it; only the
        // second may raise a redraw.
        for (int answer : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << " answered " << answer);
            browse_routine = record_browse;
            browse_answer = answer;
            // Emptied for each round, so the comparison also fails if the routine is called twice.
            browse_steps.clear();
            viewer_state.redraw = REDRAW_NONE;
            c.send();
            EXPECT_EQ(browse_steps, c.step == 2 ? std::vector<int>{} : std::vector<int>{c.step});
            EXPECT_EQ(viewer_state.redraw, answer && c.step != 2 ? REDRAW_FULL : REDRAW_NONE);
            // With no routine set, the same input must be harmless and raise nothing. The null
            // also stays behind after the last round, so later tests do not call the recorder.
            browse_routine = nullptr;
            viewer_state.redraw = REDRAW_NONE;
            c.send();
            EXPECT_EQ(viewer_state.redraw, REDRAW_NONE);
        }
    }
}

TEST_F(commands_test, quit_closes_the_window) {
    open_window(32, 64, 48);
    EXPECT_EQ(apply_command(CMD_QUIT), 1);
    // The queue is drained first, so that any messages the closing posts are handled before the
    // window is looked up.
    EXPECT_EQ(pump(), 0);
    // GetDC returns null for a handle whose window has been destroyed.
    EXPECT_EQ(GetDC(window()), nullptr) << "the window is gone";
}

}  // namespace

namespace {

// A (no modifier) toggles smooth mode and re-renders; the first toggle on builds the pyramids, later
// ones keep them; Shift+A does nothing. Frames of smooth mode go to the smooth renderer, not to the
// nearest one that records its rows.
TEST_F(commands_test, the_a_key_toggles_smooth_mode_and_builds_the_levels_once) {
    open_window(32, 64, 48);
    // The faces hold only a pointer to these texels, so the vector must outlive their use. All of
    // them share the one 8 by 8 buffer of four bytes per texel.
    std::vector<uint8_t> texels(8 * 8 * 4, 0x40);
    for (image& face : viewer_state.faces) face = image{8, 8, texels.data()};
    // Clears the rows before the key is sent, so each check sees the frames of that press alone.
    auto press = [&](bool shift) {
        span_rows.clear();
        headless_key(window(), 'A', false, shift, false);
        EXPECT_EQ(pump(), 0);
    };
    press(false);
    EXPECT_EQ(viewer_state.smooth, 1);
    ASSERT_NE(viewer_state.smooth_renderer, nullptr);
    // Empty although a frame is due, because the recorder belongs to the nearest renderer, which
    // is bypassed in smooth mode.
    EXPECT_TRUE(span_rows.empty());
    // Halving a side of 8 down to 1 gives 8, 4, 2 and 1, so four levels.
    ASSERT_EQ(viewer_state.pyramids[0].count, 4);
    // Remembered to show at the end that switching off and on again keeps the same buffer instead
    // of building a new one.
    uint8_t* const levels = viewer_state.pyramids[0].buffer;
    press(false);
    EXPECT_EQ(viewer_state.smooth, 0);
    EXPECT_EQ(span_rows, one_render(viewer_state.frame_height));
    // The table lists A without Shift, so this press matches nothing and smooth mode stays off.
    press(true);
    EXPECT_EQ(viewer_state.smooth, 0);
    EXPECT_TRUE(span_rows.empty());
    press(false);
    EXPECT_EQ(viewer_state.smooth, 1);
    EXPECT_TRUE(span_rows.empty());
    EXPECT_EQ(viewer_state.pyramids[0].buffer, levels);
    // The pyramids are freed and the faces cleared by hand, since viewer_state is global and would
    // otherwise keep pointers to texels that end with this test.
    for (image_pyramid& pyramid : viewer_state.pyramids) free_pyramid(&pyramid);
    for (image& face : viewer_state.faces) face = image{0, 0, nullptr};
}

}  // namespace
