// Dropped files in the portable core: DragQueryFileA's answers as Windows gives them, delivery only to
// windows that accept drops, the drop given back by DragFinish or with its window, and the bounds
// that keep a huge drop small.
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "recorder.h"

namespace {

struct drop_test : platform_test {
    HWND window = nullptr;

    void SetUp() override {
        platform_test::SetUp();
        window = create_window("test", 200, 100);
        ASSERT_NE(window, nullptr);
        DragAcceptFiles(window, TRUE);
        drain_queue();
    }

    // Drops names on the window and takes the drop out of the queue; null when none came.
    HDROP drop(const std::vector<std::string>& names) {
        headless_drop(window, names);
        HDROP dropped = nullptr;
        for (const MSG& msg : drain_queue()) {
            if (msg.message != WM_DROPFILES) continue;
            EXPECT_EQ(dropped, nullptr) << "a second WM_DROPFILES";
            EXPECT_EQ(msg.hwnd, window);
            EXPECT_EQ(msg.lParam, 0);
            dropped = reinterpret_cast<HDROP>(msg.wParam);
        }
        return dropped;
    }

    // Every name of a drop, read back as a program reads it.
    static std::vector<std::string> names_of(HDROP drop) {
        std::vector<std::string> names;
        const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; i++) {
            std::string name(DragQueryFileA(drop, i, nullptr, 0) + 1, '?');
            EXPECT_EQ(DragQueryFileA(drop, i, name.data(), static_cast<UINT>(name.size())), name.size() - 1);
            EXPECT_EQ(name.back(), '\0');
            name.pop_back();
            names.push_back(name);
        }
        return names;
    }
};

TEST_F(drop_test, drag_query_file_answers_count_length_and_copies_as_windows_does) {
    const HDROP dropped = drop({"a.jpg", "folder/with blanks/pano0.bmp", "%41 100%.png"});
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(DragQueryFileA(dropped, 0xFFFFFFFF, nullptr, 0), 3u);
    EXPECT_EQ(DragQueryFileA(dropped, 0xFFFFFFFF, nullptr, 99), 3u);
    struct query_case {
        UINT index;
        UINT size;         // of the buffer given; the call writes into a buffer of 64 '#'
        UINT answer;
        const char* text;  // the buffer afterwards, up to its NUL; null: untouched
    } cases[] = {
        {1, 64, 28, "folder/with blanks/pano0.bmp"},
        {1, 29, 28, "folder/with blanks/pano0.bmp"},  // exactly room for the name and its NUL
        {1, 28, 27, "folder/with blanks/pano0.bm"},   // one short: cut, still terminated
        {1, 2, 1, "f"},
        {1, 1, 0, ""},
        {1, 0, 0, nullptr},
        {0, 64, 5, "a.jpg"},
        {2, 64, 12, "%41 100%.png"},  // no escape is decoded here
        {3, 64, 0, nullptr},          // past the last name
        {0xFFFFFFFE, 64, 0, nullptr},
    };
    for (const query_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " into " << c.size);
        char buffer[64];
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(DragQueryFileA(dropped, c.index, buffer, c.size), c.answer);
        if (c.text) {
            EXPECT_STREQ(buffer, c.text);
            EXPECT_EQ(buffer[strlen(c.text) + 1], '#') << "written past the NUL";
        } else {
            EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
        }
    }
    // A null buffer answers the length, whatever size says.
    EXPECT_EQ(DragQueryFileA(dropped, 1, nullptr, 0), 28u);
    EXPECT_EQ(DragQueryFileA(dropped, 2, nullptr, 5), 12u);
    EXPECT_EQ(DragQueryFileA(dropped, 3, nullptr, 0), 0u);
    DragFinish(dropped);
}

TEST_F(drop_test, a_drop_reaches_only_a_window_that_accepts_drops) {
    const std::vector<std::string> names = {"x.png"};
    DragAcceptFiles(window, FALSE);
    EXPECT_FALSE(headless_drop(window, names));
    EXPECT_EQ(drop(names), nullptr);
    DragAcceptFiles(window, TRUE);
    const HDROP dropped = drop(names);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(names_of(dropped), names);
    DragFinish(dropped);
    // A drop with no name worth keeping is no message; neither is one for no window.
    EXPECT_EQ(drop({}), nullptr);
    EXPECT_EQ(drop({""}), nullptr);
    EXPECT_FALSE(headless_drop(nullptr, names));
    // The handle of a window that is no window's.
    DragAcceptFiles(nullptr, TRUE);
}

TEST_F(drop_test, drag_finish_gives_the_drop_back_and_a_destroyed_window_its_queued_drops) {
    const HDROP dropped = drop({"a.bmp", "b.bmp"});
    ASSERT_NE(dropped, nullptr);
    DragFinish(dropped);
    EXPECT_EQ(DragQueryFileA(dropped, 0xFFFFFFFF, nullptr, 0), 0u);
    char buffer[8] = "kept";
    EXPECT_EQ(DragQueryFileA(dropped, 0, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "kept");
    DragFinish(dropped);  // a second time: nothing
    DragFinish(nullptr);

    // Two drops queued in order; destroying the window frees them with its messages.
    ASSERT_TRUE(headless_drop(window, {"first"}));
    ASSERT_TRUE(headless_drop(window, {"second"}));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_DROPFILES, WM_DROPFILES, PM_NOREMOVE));
    const HDROP first = reinterpret_cast<HDROP>(msg.wParam);
    EXPECT_EQ(names_of(first), std::vector<std::string>{"first"});
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_EQ(DragQueryFileA(first, 0xFFFFFFFF, nullptr, 0), 0u);
    EXPECT_TRUE(drain_queue().empty());
}

TEST_F(drop_test, huge_drops_keep_what_fits_in_order) {
    // 100000 short names: the first DROP_FILES_MAX stay.
    std::vector<std::string> many;
    for (int i = 0; i < 100000; i++) many.push_back("f" + std::to_string(i));
    HDROP dropped = drop(many);
    ASSERT_NE(dropped, nullptr);
    std::vector<std::string> got = names_of(dropped);
    ASSERT_EQ(got.size(), static_cast<size_t>(DROP_FILES_MAX));
    EXPECT_EQ(got.front(), "f0");
    EXPECT_EQ(got.back(), "f" + std::to_string(DROP_FILES_MAX - 1));
    DragFinish(dropped);

    // A name over DROP_NAME_MAX is left out, the ones after it stay.
    const std::string longest(DROP_NAME_MAX, 'n');
    dropped = drop({"before", std::string(DROP_NAME_MAX + 1, 'x'), std::string(1 << 20, 'y'), longest, "after"});
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(names_of(dropped), (std::vector<std::string>{"before", longest, "after"}));
    DragFinish(dropped);

    // Long names fill the byte budget: the names up to it stay, then nothing more, short or not.
    std::vector<std::string> long_names(DROP_BYTES_MAX / DROP_NAME_MAX + 10, longest);
    long_names.push_back("short");
    dropped = drop(long_names);
    ASSERT_NE(dropped, nullptr);
    got = names_of(dropped);
    EXPECT_EQ(got.size(), DROP_BYTES_MAX / DROP_NAME_MAX);
    EXPECT_EQ(got.back(), longest);
    DragFinish(dropped);
}

}  // namespace
