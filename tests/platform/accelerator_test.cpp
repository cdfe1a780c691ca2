// Accelerator matching: virtual key plus the exact Ctrl/Shift/Alt state that came with the key
// message, first match in table order, the command sent synchronously.
#include <gtest/gtest.h>

#include "platform/backend.h"
#include "platform/recorder.h"

namespace {

// Runs synthesized keys through the whole path: the headless backend queues a key message, the
// test dispatches it, the window procedure passes it to TranslateAcceleratorA, and the resulting
// WM_COMMAND comes back to the same procedure, which records it. The procedure and the tests share
// the globals below, so the fixture has to fill the table handle before a key is dispatched. Key
// messages normally reach the translation through that procedure, while one test also calls it
// directly to check its return values. Expected commands are the third column of this table.
const ACCEL test_table[] = {
    {FVIRTKEY, VK_LEFT, 1},
    {FVIRTKEY | FCONTROL, VK_LEFT, 2},
    {FVIRTKEY | FCONTROL | FSHIFT, VK_LEFT, 3},
    {FVIRTKEY, VK_UP, 4},
    {FVIRTKEY, VK_UP, 5},  // shadowed by the entry before
    {FVIRTKEY | FALT, VK_F4, 6},
    {FCONTROL, 'A', 7},  // not a virtual-key entry: never matches a key-down
    {FVIRTKEY | FSHIFT, VK_SPACE, 8},
};

struct command_seen {
    WORD command;
    WORD high_word;
    LPARAM lparam;
    // True when WM_COMMAND arrived while TranslateAcceleratorA was still on the stack, which tells
    // a sent command from a posted one.
    bool during_translation;
    UINT key_message;  // the key message whose handling led to it
};

HACCEL table = nullptr;
bool translating = false;
UINT current_key_message = 0;
std::vector<command_seen> commands;

// Hands every key-down to the accelerator translation, as the program's window procedure does.
LRESULT CALLBACK translating_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Key-up is passed on as well, so that a test can show the translation itself turning it down.
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN || message == WM_KEYUP) {
        MSG copy = {window, message, wparam, lparam, 0, {0, 0}};
        // The flag brackets just the call below. A command that was posted instead of sent would
        // be recorded after the flag had dropped, and the check on it would fail.
        translating = true;
        current_key_message = message;
        TranslateAcceleratorA(window, table, &copy);
        translating = false;
        // Zero is returned whether or not an entry matched, so these keys do not reach
        // DefWindowProcA. There Alt+F4 would close the window that later cases still use.
        return 0;
    }
    if (message == WM_COMMAND) {
        commands.push_back({LOWORD(wparam), HIWORD(wparam), lparam, translating, current_key_message});
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

class accelerator_test : public platform_test {
protected:
    void SetUp() override {
        // The base fixture resets the headless layer, so it has to run before the class and the
        // window are made.
        platform_test::SetUp();
        commands.clear();
        table = core_accelerator_table(test_table, sizeof test_table / sizeof test_table[0]);
        ASSERT_NE(table, nullptr);
        ASSERT_NE(register_class("keys", translating_proc), 0);
        window = create_window("keys", 200, 200);
        ASSERT_NE(window, nullptr);
    }
    void dispatch_all() {
        // The window is not validated here, so WM_PAINT comes back on each peek once the posted
        // messages are gone. Stopping at it is what ends the loop.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_PAINT) DispatchMessageA(&msg);
    }
    HWND window = nullptr;
};

TEST_F(accelerator_test, matches_key_and_exact_modifiers_first_entry_wins) {
    struct key_case {
        int key;
        bool ctrl, shift, alt;
        WORD command;  // 0: no entry matches
    };
    // Extra modifiers rule an entry out: Ctrl+Alt+Left yields 0 although Ctrl+Left is entry 2.
    // Plain Up yields 4, not the 5 that follows it in the table.
    const key_case cases[] = {
        {VK_LEFT, false, false, false, 1}, {VK_LEFT, true, false, false, 2},  {VK_LEFT, true, true, false, 3},
        {VK_LEFT, false, true, false, 0},  {VK_LEFT, false, false, true, 0},  {VK_LEFT, true, false, true, 0},
        {VK_LEFT, true, true, true, 0},    {VK_UP, false, false, false, 4},   {VK_UP, true, false, false, 0},
        {VK_F4, false, false, true, 6},    {VK_F4, false, false, false, 0},   {'A', true, false, false, 0},
        {VK_SPACE, false, true, false, 8}, {VK_SPACE, false, false, false, 0}, {VK_RIGHT, false, false, false, 0},
    };
    for (const key_case& c : cases) {
        commands.clear();
        headless_key(window, c.key, c.ctrl, c.shift, c.alt);
        dispatch_all();
        SCOPED_TRACE(testing::Message() << "key " << c.key << " ctrl " << c.ctrl << " shift " << c.shift
                                        << " alt " << c.alt);
        if (c.command == 0) {
            EXPECT_TRUE(commands.empty());
            continue;
        }
        // An assertion rather than an expectation, because the lines below index the first
        // element.
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].command, c.command);
        // The high word is 1 for a command that comes from an accelerator.
        EXPECT_EQ(commands[0].high_word, 1);
        EXPECT_EQ(commands[0].lparam, 0);
        EXPECT_TRUE(commands[0].during_translation);
        // With Alt held the key arrives as WM_SYSKEYDOWN, so both key-down messages have to be
        // translated.
        EXPECT_EQ(commands[0].key_message, static_cast<UINT>(c.alt ? WM_SYSKEYDOWN : WM_KEYDOWN));
    }
}

TEST_F(accelerator_test, each_message_is_matched_with_its_own_modifiers) {
    // Both keys are taken out of the queue before either is dispatched: the state that counts is the
    // one that came with the message being dispatched, not the latest.
    headless_key(window, VK_LEFT, true, false, false);
    // The middle key has no Ctrl and the last one queued has it. Matching against the latest state
    // would give the middle key command 2 instead of 1.
    headless_key(window, VK_LEFT, false, false, false);
    headless_key(window, VK_LEFT, true, false, false);
    MSG first, second, third;
    ASSERT_TRUE(PeekMessageA(&first, nullptr, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&second, nullptr, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&third, nullptr, 0, 0, PM_REMOVE));
    // Dispatched as second, first, third, so the commands come out as 1, 2, 2.
    DispatchMessageA(&second);
    DispatchMessageA(&first);
    DispatchMessageA(&third);
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].command, 1);
    EXPECT_EQ(commands[1].command, 2);
    EXPECT_EQ(commands[2].command, 2);
}

TEST_F(accelerator_test, only_key_down_messages_are_translated) {
    PostMessageA(window, WM_KEYUP, VK_LEFT, 0);
    dispatch_all();
    EXPECT_TRUE(commands.empty());
    // Built by hand and never queued. A null table or a null message gives 0, while the full call
    // matches plain Up and gives 1.
    MSG msg = {window, WM_KEYDOWN, VK_UP, 0, 0, {0, 0}};
    EXPECT_EQ(TranslateAcceleratorA(window, nullptr, &msg), 0);
    EXPECT_EQ(TranslateAcceleratorA(window, table, nullptr), 0);
    EXPECT_EQ(TranslateAcceleratorA(window, table, &msg), 1);
    // The same key code under a message that is not a key-down is refused.
    msg.message = WM_COMMAND;
    EXPECT_EQ(TranslateAcceleratorA(window, table, &msg), 0);
    // One command from the four direct calls: the three that returned 0 sent nothing.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].command, 4);
}

TEST_F(accelerator_test, the_same_entries_give_the_same_table) {
    // Eight is the full length, so this asks for what SetUp already built and must get that handle
    // back. A prefix of three entries is a different table, and zero entries give none.
    EXPECT_EQ(core_accelerator_table(test_table, 8), table);
    const HACCEL shorter = core_accelerator_table(test_table, 3);
    EXPECT_NE(shorter, nullptr);
    EXPECT_NE(shorter, table);
    EXPECT_EQ(core_accelerator_table(test_table, 0), nullptr);
}

}  // namespace
