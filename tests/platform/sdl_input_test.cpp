// The SDL backend's translation of input into messages, on SDL's dummy video driver: SDL events pushed
// into its queue come out of PeekMessageA as the messages Windows would send (the wheel in screen
// coordinates, the middle and side buttons, the keys that type +, - and ?, one WM_DROPFILES a drop of
// files), and the key table takes those keys.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "window/resources.h"
#include "window/window_proc.h"

namespace {

// Holds the low words of the WM_COMMAND parameters, that is the bare command numbers. The 1 that
// an accelerator puts in the high word is dropped, so the tests can compare with the CMD_ values
// directly.
std::vector<WPARAM> commands;
// Set once in SetUpTestSuite after the window exists. It is still null while the window is being
// created, which is harmless as long as no WM_KEYDOWN is dispatched before then.
HACCEL key_table = nullptr;

// Keys go to the key table as the program's window procedure hands them on; commands are logged.
LRESULT CALLBACK command_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND) commands.push_back(LOWORD(wparam));
    if (message == WM_KEYDOWN) {
        // The procedure receives the parts of the message, while TranslateAcceleratorA wants an
        // MSG, so one is put together again from the four values.
        MSG key = {};
        key.hwnd = window;
        key.message = message;
        key.wParam = wparam;
        key.lParam = lparam;
        TranslateAcceleratorA(window, key_table, &key);
        // The key counts as handled whether or not the table had an entry for it; a test learns
        // the difference from commands.
        return 0;
    }
    if (message == WM_PAINT) {
        // BeginPaint validates the window. Without it the update region would remain and WM_PAINT
        // would keep coming back, using up the rounds of drain.
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// The tests share one window and one SDL queue, so each starts by emptying the queue and clearing
// the modifier keys. The statics are filled in SetUpTestSuite, and the tests build their events
// from window_id.
struct sdl_input : ::testing::Test {
    static HWND window;
    static Uint32 window_id;

    // One window for the whole run, on the dummy driver unless another was named.
    static void SetUpTestSuite() {
        // The last argument 0 keeps a driver already named in the environment. The variable has to
        // be set before the window is created, since SDL reads it when its video part starts.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        WNDCLASSA window_class = {};
        window_class.style = CS_OWNDC;
        window_class.lpfnWndProc = command_proc;
        window_class.lpszClassName = "sdl input";
        ASSERT_NE(RegisterClassA(&window_class), 0);
        window = CreateWindowExA(0, "sdl input", "sdl input test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 40, 200,
                                 150, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        // SDL events name their window by SDL's own number, which an HWND does not reveal. The
        // loop tries the numbers from 1 to 63 and stops at the first window whose title is the
        // caption given above, so the two strings must stay the same. A window_id still 0
        // afterwards means that none was found.
        for (Uint32 id = 1; id < 64 && window_id == 0; id++) {
            SDL_Window* native = SDL_GetWindowFromID(id);
            if (native && strcmp(SDL_GetWindowTitle(native), "sdl input test") == 0) window_id = id;
        }
        ASSERT_NE(window_id, 0u);
        key_table = LoadAcceleratorsA(nullptr, "accel_main");
        ASSERT_NE(key_table, nullptr);
        DragAcceptFiles(window, TRUE);
    }

    void SetUp() override {
        // A fatal failure here keeps the test body from running, so a suite whose window could not
        // be made does not go on to use a null handle.
        ASSERT_NE(window, nullptr);
        drain();
        // SDL's modifier state outlives a test. A wheel test that stops early at a failed
        // assertion could otherwise leave Ctrl down for the next one.
        SDL_SetModState(KMOD_NONE);
    }

    // Every message queued so far, oldest first (input messages only: paints are left out).
    static std::vector<MSG> drain() {
        std::vector<MSG> taken;
        MSG msg;
        // The limit of 100 counts paints as well as the messages kept, so a window that never
        // stops asking for paint cannot hang the run. A test that expects more messages than that
        // from one call would see them cut off.
        for (int i = 0; i < 100 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); i++) {
            if (msg.message == WM_PAINT) {
                DispatchMessageA(&msg);  // validates
                continue;
            }
            taken.push_back(msg);
        }
        return taken;
    }

    // SDL_PushEvent answers 1 when the event was queued, 0 when a filter took it out and a
    // negative number on an error, so anything but 1 is a failure. The assertion returns from push
    // alone; the calling test carries on.
    static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    // Where SDL shows the client area's top-left corner on the screen.
    static POINT client_origin() {
        int x = 0, y = 0;
        SDL_GetWindowPosition(SDL_GetWindowFromID(window_id), &x, &y);
        return POINT{x, y};
    }
};

HWND sdl_input::window = nullptr;
Uint32 sdl_input::window_id = 0;

// The whole-number fields are cut toward zero while the precise ones keep the fraction: a turn of
// 0.25 has wheel.y 0 and preciseY 0.25. A translation that read wheel.y would therefore miss the
// small turns in the table below. The position x, y is relative to the client area.
SDL_Event wheel_event(Uint32 window_id, float precise_x, float precise_y, int x, int y) {
    SDL_Event event = {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = window_id;
    event.wheel.preciseX = precise_x;
    event.wheel.preciseY = precise_y;
    event.wheel.x = (Sint32)precise_x;
    event.wheel.y = (Sint32)precise_y;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    event.wheel.mouseX = x;
    event.wheel.mouseY = y;
    return event;
}

TEST_F(sdl_input, the_vertical_wheel_becomes_wm_mousewheel_in_screen_coordinates) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One notch is 120, so the delta is the precise turn times 120, rounded to the nearest whole
    // number: 0.25 gives 30, 0.004 gives 0.48 and so no message, 0.005 gives 0.6 and so 1. The
    // delta travels in a signed 16-bit half of wParam, so 1000 notches, which would be 120000,
    // stop at 32767, and -1000 at -32768. A sideways turn alone or a turn that is not a number
    // gives no message.
    struct wheel_case {
        float precise_x, precise_y;
        bool ctrl;
        int delta;  // 0: no message
    } cases[] = {
        {0, 1.0f, false, 120},      {0, -1.0f, false, -120},   {0, 3.0f, true, 360},
        {0, 0.25f, false, 30},      {0, 1.0f / 3, false, 40},  {0, -2.5f, true, -300},
        {0, 0.004f, false, 0},      {0, 0.005f, false, 1},     {0, 1000.0f, false, 32767},
        {0, -1000.0f, false, -32768}, {1.0f, 0, false, 0},     {-2.0f, 0, true, 0},
        {0, nan, false, 0},         {0.5f, -1.0f, false, -120},
    };
    const POINT origin = client_origin();
    // Away from the screen's corner, screen and client coordinates differ.
    ASSERT_TRUE(origin.x != 0 && origin.y != 0) << origin.x << ", " << origin.y;
    for (const wheel_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.precise_x << ", " << c.precise_y << (c.ctrl ? " ctrl" : ""));
        // A wheel event has no modifier field, so Ctrl has to be set in SDL's global state. It
        // must stay set until the drain below has turned the event into a message.
        SDL_SetModState(c.ctrl ? KMOD_LCTRL : KMOD_NONE);
        push(wheel_event(window_id, c.precise_x, c.precise_y, 17, 23));
        const std::vector<MSG> taken = drain();
        if (c.delta == 0) {
            EXPECT_TRUE(taken.empty());
            continue;
        }
        ASSERT_EQ(taken.size(), 1u);
        const MSG& msg = taken[0];
        EXPECT_EQ(msg.hwnd, window);
        EXPECT_EQ(msg.message, (UINT)WM_MOUSEWHEEL);
        EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(msg.wParam), c.delta);
        EXPECT_EQ(GET_KEYSTATE_WPARAM(msg.wParam), c.ctrl ? MK_CONTROL : 0);
        // The wheel message carries screen coordinates, unlike the button messages. With the
        // client area at (30, 40), the point (17, 23) has to arrive as (47, 63). The casts to
        // short keep the sign, since a screen position left of or above the main screen is
        // negative.
        EXPECT_EQ((short)LOWORD(msg.lParam), origin.x + 17);
        EXPECT_EQ((short)HIWORD(msg.lParam), origin.y + 23);
        POINT point = {(short)LOWORD(msg.lParam), (short)HIWORD(msg.lParam)};
        // The way back has to give the pushed position again, which ties the origin used for the
        // message to the one that ScreenToClient uses.
        ASSERT_TRUE(ScreenToClient(window, &point));
        EXPECT_EQ(point.x, 17);
        EXPECT_EQ(point.y, 23);
    }
}

SDL_Event button_event(Uint32 window_id, bool down, Uint8 button, int x, int y) {
    SDL_Event event = {};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = window_id;
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    return event;
}

// state is the mask of all buttons held during the move, so one event can report a drag with two
// buttons.
SDL_Event motion_event(Uint32 window_id, Uint32 state, int x, int y) {
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = window_id;
    event.motion.state = state;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

TEST_F(sdl_input, the_middle_button_and_its_drag_become_their_messages) {
    // The cases run in order on the same window, so each press is followed by its release before
    // the same button is pressed inside again. The outside cases sit just past the edge: a client
    // area 200 wide and 150 high ends at column 199 and row 149, so x = 200 and y = 150 give no
    // message. A side button's number goes in the high word of wParam, hence MAKEWPARAM(0,
    // XBUTTON1), and its release is silent.
    struct button_case {
        const char* name;
        SDL_Event event;
        UINT message;  // 0: none
        WPARAM keys;
        int x, y;
    } cases[] = {
        {"middle down", button_event(window_id, true, SDL_BUTTON_MIDDLE, 10, 20), WM_MBUTTONDOWN, MK_MBUTTON, 10, 20},
        {"middle drag", motion_event(window_id, SDL_BUTTON_MMASK, 50, 60), WM_MOUSEMOVE, MK_MBUTTON, 50, 60},
        {"both drag", motion_event(window_id, SDL_BUTTON_MMASK | SDL_BUTTON_LMASK, 51, 61), WM_MOUSEMOVE,
         MK_MBUTTON | MK_LBUTTON, 51, 61},
        {"middle up", button_event(window_id, false, SDL_BUTTON_MIDDLE, 70, 80), WM_MBUTTONUP, 0, 70, 80},
        {"left down", button_event(window_id, true, SDL_BUTTON_LEFT, 5, 6), WM_LBUTTONDOWN, MK_LBUTTON, 5, 6},
        {"left up", button_event(window_id, false, SDL_BUTTON_LEFT, 5, 6), WM_LBUTTONUP, 0, 5, 6},
        {"right down", button_event(window_id, true, SDL_BUTTON_RIGHT, 5, 6), 0, 0, 0, 0},
        {"middle down outside", button_event(window_id, true, SDL_BUTTON_MIDDLE, 200, 20), 0, 0, 0, 0},
        {"move", motion_event(window_id, 0, 7, 8), WM_MOUSEMOVE, 0, 7, 8},
        {"back down", button_event(window_id, true, SDL_BUTTON_X1, 9, 10), WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1),
         9, 10},
        {"back up", button_event(window_id, false, SDL_BUTTON_X1, 9, 10), 0, 0, 0, 0},
        {"forward down", button_event(window_id, true, SDL_BUTTON_X2, 11, 12), WM_XBUTTONDOWN,
         MAKEWPARAM(0, XBUTTON2), 11, 12},
        {"forward up", button_event(window_id, false, SDL_BUTTON_X2, 11, 12), 0, 0, 0, 0},
        {"forward down outside", button_event(window_id, true, SDL_BUTTON_X2, 5, 150), 0, 0, 0, 0},
    };
    for (const button_case& c : cases) {
        SCOPED_TRACE(c.name);
        push(c.event);
        const std::vector<MSG> taken = drain();
        if (c.message == 0) {
            EXPECT_TRUE(taken.empty());
            continue;
        }
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].message, c.message);
        // The low word tells which buttons are held after the event: a press includes its own
        // button, and a release no longer does, which is why the up cases expect 0.
        EXPECT_EQ(taken[0].wParam, c.keys);
        EXPECT_EQ(taken[0].lParam, MAKELPARAM(c.x, c.y));
    }
}

// The modifiers travel inside the event. Pushing it does not change SDL's global state, which
// SetUp has cleared, so the Shift and Ctrl cases depend on the layer reading keysym.mod.
SDL_Event key_event(Uint32 window_id, SDL_Keycode key, Uint16 mod) {
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.windowID = window_id;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.mod = mod;
    return event;
}

TEST_F(sdl_input, the_keys_that_type_plus_and_minus_reach_the_zoom_commands) {
    // Two things are checked for each key: the virtual key it becomes and the command the table
    // gives it. The table matches modifiers exactly, so Shift with = zooms in because it has an
    // entry of its own, while Shift with - or with the keypad + is a key message without a
    // command.
    struct key_case {
        const char* name;
        SDL_Keycode key;
        Uint16 mod;
        WPARAM virtual_key;
        int command;  // 0: none
    } cases[] = {
        {"=", SDLK_EQUALS, KMOD_NONE, VK_OEM_PLUS, CMD_ZOOM_IN},
        {"shift+= (+)", SDLK_EQUALS, KMOD_LSHIFT, VK_OEM_PLUS, CMD_ZOOM_IN},
        {"a + key of its own", SDLK_PLUS, KMOD_NONE, VK_OEM_PLUS, CMD_ZOOM_IN},
        {"keypad +", SDLK_KP_PLUS, KMOD_NONE, VK_ADD, CMD_ZOOM_IN},
        {"-", SDLK_MINUS, KMOD_NONE, VK_OEM_MINUS, CMD_ZOOM_OUT},
        {"keypad -", SDLK_KP_MINUS, KMOD_NONE, VK_SUBTRACT, CMD_ZOOM_OUT},
        {"shift+-", SDLK_MINUS, KMOD_RSHIFT, VK_OEM_MINUS, 0},
        {"ctrl+=", SDLK_EQUALS, KMOD_LCTRL, VK_OEM_PLUS, 0},
        {"shift+keypad +", SDLK_KP_PLUS, KMOD_LSHIFT, VK_ADD, 0},
        {"page up", SDLK_PAGEUP, KMOD_NONE, VK_PRIOR, CMD_ZOOM_IN},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.name);
        push(key_event(window_id, c.key, c.mod));
        std::vector<MSG> taken = drain();
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].message, (UINT)WM_KEYDOWN);
        EXPECT_EQ(taken[0].wParam, c.virtual_key);
        commands.clear();
        // Dispatching runs command_proc, which passes the key to the table; a match sends
        // WM_COMMAND back into the same procedure before this call returns. That is why commands
        // has to be cleared before this line and can be read right after it.
        DispatchMessageA(&taken[0]);
        // Comparing whole lists also catches a command that was sent twice.
        EXPECT_EQ(commands, c.command ? std::vector<WPARAM>{(WPARAM)c.command} : std::vector<WPARAM>{});
    }
}

// ? is the key that types it with Shift (/ on a US layout); / alone, and Ctrl with either, do nothing.
TEST_F(sdl_input, the_key_that_types_a_question_mark_reaches_the_key_list) {
    struct key_case {
        const char* name;
        Uint16 mod;
        int command;  // 0: none
    } cases[] = {
        {"shift+/ (?)", KMOD_LSHIFT, CMD_KEY_LIST},
        {"right shift+/ (?)", KMOD_RSHIFT, CMD_KEY_LIST},
        {"/", KMOD_NONE, 0},
        {"ctrl+shift+/", KMOD_LCTRL | KMOD_LSHIFT, 0},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.name);
        push(key_event(window_id, SDLK_SLASH, c.mod));
        std::vector<MSG> taken = drain();
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].message, (UINT)WM_KEYDOWN);
        // The key message is the same with any modifiers; whether a command follows is decided
        // later, by the table.
        EXPECT_EQ(taken[0].wParam, (WPARAM)VK_OEM_2);
        commands.clear();
        DispatchMessageA(&taken[0]);
        EXPECT_EQ(commands, c.command ? std::vector<WPARAM>{(WPARAM)c.command} : std::vector<WPARAM>{});
    }
}

// The name is copied with SDL's allocator because it will be released with SDL's free function.
// Copies of an event share that one pointer, so an event that has a name may be pushed just once.
// Begin and complete events have no name, and a file event without one serves as a case of its
// own.
SDL_Event drop_event(Uint32 type, Uint32 window_id, const char* file = nullptr) {
    SDL_Event event = {};
    event.type = type;
    event.drop.windowID = window_id;
    event.drop.file = file ? SDL_strdup(file) : nullptr;  // freed by the layer, as SDL's own
    return event;
}

// The names of each WM_DROPFILES taken, one list a message; the drops are given back.
std::vector<std::vector<std::string>> dropped(const std::vector<MSG>& taken) {
    std::vector<std::vector<std::string>> drops;
    for (const MSG& msg : taken) {
        EXPECT_EQ(msg.message, (UINT)WM_DROPFILES);
        // The check above records a failure but does not stop, so other messages have to be
        // skipped: their wParam is no drop handle.
        if (msg.message != WM_DROPFILES) continue;
        const HDROP drop = reinterpret_cast<HDROP>(msg.wParam);
        std::vector<std::string> names;
        for (UINT i = 0; i < DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0); i++) {
            // A name longer than 255 characters would be cut here, so tests that use this function
            // should expect short names.
            char name[256];
            DragQueryFileA(drop, i, name, sizeof name);
            names.push_back(name);
        }
        // The names have to be copied out first, because the handle is no longer valid after this
        // call.
        DragFinish(drop);
        drops.push_back(names);
    }
    return drops;
}

TEST_F(sdl_input, each_drop_of_files_becomes_one_wm_dropfiles_with_its_names_in_order) {
    using names = std::vector<std::string>;
    // Each inner list in drops is one expected message. An empty outer list means no message at
    // all, which is not the same as a message without names. Files that come without a begin or
    // complete event must still arrive, and those queued together share one message: x and y give
    // one list of two. An unfinished drop must also not leak into the next case.
    struct drop_case {
        const char* name;
        std::vector<SDL_Event> events;
        std::vector<names> drops;
    } cases[] = {
        {"begin, files, complete",
         {drop_event(SDL_DROPBEGIN, window_id), drop_event(SDL_DROPFILE, window_id, "/a/one b.jpg"),
          drop_event(SDL_DROPFILE, window_id, "/a/100% two.png"), drop_event(SDL_DROPCOMPLETE, window_id)},
         {{"/a/one b.jpg", "/a/100% two.png"}}},
        {"two drops",
         {drop_event(SDL_DROPBEGIN, window_id), drop_event(SDL_DROPFILE, window_id, "1"),
          drop_event(SDL_DROPCOMPLETE, window_id), drop_event(SDL_DROPBEGIN, window_id),
          drop_event(SDL_DROPFILE, window_id, "2"), drop_event(SDL_DROPFILE, window_id, "3"),
          drop_event(SDL_DROPCOMPLETE, window_id)},
         {{"1"}, {"2", "3"}}},
        {"files without begin or complete",
         {drop_event(SDL_DROPFILE, window_id, "x"), drop_event(SDL_DROPFILE, window_id, "y")}, {{"x", "y"}}},
        {"begin without complete",
         {drop_event(SDL_DROPBEGIN, window_id), drop_event(SDL_DROPFILE, window_id, "z")}, {{"z"}}},
        {"texts and empty names left out",
         {drop_event(SDL_DROPBEGIN, window_id), drop_event(SDL_DROPTEXT, window_id, "some text"),
          drop_event(SDL_DROPFILE, window_id, ""), drop_event(SDL_DROPFILE, window_id, "f"),
          drop_event(SDL_DROPFILE, window_id), drop_event(SDL_DROPCOMPLETE, window_id)},
         {{"f"}}},
        {"nothing but text",
         {drop_event(SDL_DROPBEGIN, window_id), drop_event(SDL_DROPTEXT, window_id, "text"),
          drop_event(SDL_DROPCOMPLETE, window_id)},
         {}},
        {"another window's", {drop_event(SDL_DROPFILE, window_id + 100, "elsewhere")}, {}},
    };
    // The layer asks SDL for dropped files, not text; text pushed all the same is left out and freed.
    for (Uint32 type : {SDL_DROPBEGIN, SDL_DROPFILE, SDL_DROPCOMPLETE})
        EXPECT_EQ(SDL_EventState(type, SDL_QUERY), SDL_ENABLE);
    EXPECT_EQ(SDL_EventState(SDL_DROPTEXT, SDL_QUERY), SDL_DISABLE);
    // The setting belongs to SDL as a whole, so it is switched off again after the loop; later
    // tests would otherwise run with text drops on. No check in between leaves the test early, so
    // that line is reached even when a case fails.
    SDL_EventState(SDL_DROPTEXT, SDL_ENABLE);
    for (drop_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole sequence is queued before the first drain, so the layer can gather the names
        // of a drop that has no complete event.
        for (const SDL_Event& event : c.events) push(event);
        EXPECT_EQ(dropped(drain()), c.drops);
    }
    SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
}

TEST_F(sdl_input, a_long_drop_arrives_whole_and_in_order) {
    // With the begin, the oversized name, the last name and the complete event, 20004 events wait
    // in SDL's queue at once. They must come out as a single message, so the limit of 100 in drain
    // does not matter here.
    const int count = 20000;
    push(drop_event(SDL_DROPBEGIN, window_id));
    for (int i = 0; i < count; i++) push(drop_event(SDL_DROPFILE, window_id, std::to_string(i).c_str()));
    // One name of a megabyte, far longer than a path: left out.
    push(drop_event(SDL_DROPFILE, window_id, std::string(1 << 20, 'L').c_str()));
    push(drop_event(SDL_DROPFILE, window_id, "last"));
    push(drop_event(SDL_DROPCOMPLETE, window_id));
    const std::vector<std::vector<std::string>> drops = dropped(drain());
    ASSERT_EQ(drops.size(), 1u);
    // The 20000 numbered names and "last" make 20001; the megabyte name is not among them.
    ASSERT_EQ(drops[0].size(), (size_t)count + 1);
    // ASSERT stops at the first name out of place, where EXPECT could print thousands of failures
    // after one missing name.
    for (int i = 0; i < count; i++) ASSERT_EQ(drops[0][i], std::to_string(i));
    // The name after the oversized one is still there, so leaving that one out does not end the
    // drop.
    EXPECT_EQ(drops[0].back(), "last");
}

}  // namespace
