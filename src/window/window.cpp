// The main window: its class and creation, the frame buffer at the client size with the header that
// describes it, presentation, and the main loop that renders once the message queue is empty.
#include "window/window.h"

#include <cstdlib>
#include <cstring>

#include "load/loader.h"
#include "platform/win32.h"
#include "render/view.h"
#include "state/viewer_state.h"
#include "window/overlay.h"
#include "window/window_proc.h"

// The display reads bitmap rows at a stride of 4 bytes. When the frame's rows are shorter than that
// stride, present_frame copies them here first; allocated and freed together with frame_buffer, and
// null whenever the rows are already aligned.
static uint8_t* aligned_frame = nullptr;

static size_t frame_row_bytes() {
    return (size_t)viewer_state.frame_width * (size_t)viewer_state.device_bytes;
}

// Row length rounded up to a multiple of 4 bytes.
static size_t aligned_row_bytes() {
    return (frame_row_bytes() + 3) & ~(size_t)3;
}

static void fill_frame_header() {
    BITMAPINFOHEADER& header = viewer_state.frame_header;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = viewer_state.frame_width;
    header.biHeight = -viewer_state.frame_height;  // negative: top row first
    header.biPlanes = 1;
    // 2-byte 5-5-5 pixels form a 16-bit BI_RGB bitmap.
    header.biBitCount = (WORD)(viewer_state.device_bits == 15 ? 16 : viewer_state.device_bits);
    header.biCompression = BI_RGB;
    header.biSizeImage = 0;
    header.biXPelsPerMeter = 1000;
    header.biYPelsPerMeter = 1000;
    header.biClrUsed = 0;
    header.biClrImportant = 0;
}

static void free_frame() {
    free(viewer_state.frame_buffer);
    viewer_state.frame_buffer = nullptr;
    free(aligned_frame);
    aligned_frame = nullptr;
}

// Allocates the frame buffer (and the aligned copy when rows need one) for the current frame size.
// A 0 x 0 frame still gets a block, so that "no frame buffer" only ever means a failed allocation.
static void allocate_frame() {
    size_t height = (size_t)viewer_state.frame_height;
    size_t bytes = frame_row_bytes() * height;
    uint8_t* frame = (uint8_t*)malloc(bytes > 0 ? bytes : 1);
    uint8_t* aligned = nullptr;
    if (frame != nullptr && bytes > 0 && aligned_row_bytes() != frame_row_bytes()) {
        aligned = (uint8_t*)calloc(aligned_row_bytes(), height);
        if (aligned == nullptr) {
            free(frame);
            frame = nullptr;
        }
    }
    aligned_frame = aligned;
    viewer_state.frame_buffer = frame;
}

void resize_frame_buffer() {
    RECT client = {};
    GetClientRect(viewer_state.main_window, &client);
    viewer_state.frame_width = client.right;
    viewer_state.frame_height = client.bottom;
    free_frame();
    allocate_frame();
    fill_frame_header();
}

int create_main_window() {
    viewer_state.accelerators = LoadAcceleratorsA(viewer_state.instance, "accel_main");
    if (viewer_state.accelerators == nullptr) return 1;
    HICON icon = LoadIconA(viewer_state.instance, "icon_orvex");
    if (icon == nullptr) return 1;
    HCURSOR cursor = LoadCursorA(nullptr, IDC_ARROW);
    if (cursor == nullptr) return 1;

    WNDCLASSA window_class = {};
    window_class.style = CS_OWNDC;
    window_class.lpfnWndProc = main_window_proc;
    window_class.hInstance = viewer_state.instance;
    window_class.hIcon = icon;
    window_class.hCursor = cursor;
    window_class.hbrBackground = nullptr;  // the frame covers the client area
    window_class.lpszClassName = "main";
    if (RegisterClassA(&window_class) == 0) return 1;

    // The handle is stored only once creation has returned: the size messages sent meanwhile find
    // main_window empty and are ignored.
    HWND window = CreateWindowExA(0, "main", "Orvex", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  viewer_state.frame_width, viewer_state.frame_height, nullptr, nullptr,
                                  viewer_state.instance, nullptr);
    if (window == nullptr) return 1;
    viewer_state.main_window = window;
    DragAcceptFiles(window, TRUE);

    resize_frame_buffer();
    return viewer_state.frame_buffer != nullptr ? 0 : 1;
}

// Copies the packed frame rows into aligned_frame at the display's stride; returns the rows to show.
static const uint8_t* aligned_rows() {
    if (aligned_frame == nullptr) return viewer_state.frame_buffer;
    size_t row = frame_row_bytes();
    size_t stride = aligned_row_bytes();
    for (int y = 0; y < viewer_state.frame_height; y++) {
        // Row y: row bytes from the packed buffer; the 1 to 3 padding bytes stay as calloc left them.
        memcpy(aligned_frame + (size_t)y * stride, viewer_state.frame_buffer + (size_t)y * row, row);
    }
    return aligned_frame;
}

void present_frame() {
    // Nothing to show without a frame buffer (failed allocation) or with an empty (minimised) frame.
    if (viewer_state.frame_buffer == nullptr) return;
    if (viewer_state.frame_width <= 0 || viewer_state.frame_height <= 0) return;
    BITMAPINFO info = {};
    info.bmiHeader = viewer_state.frame_header;
    DWORD width = (DWORD)viewer_state.frame_width;
    DWORD height = (DWORD)viewer_state.frame_height;
    SetDIBitsToDevice(GetDC(viewer_state.main_window), 0, 0, width, height, 0, 0, 0, height, aligned_rows(),
                      &info, DIB_RGB_COLORS);
}

// What the loop does once the queue is empty; the handlers only ever raise redraw. The overlay goes
// into the frame itself, so that showing the frame again shows it too.
static void act_on_redraw() {
    if (viewer_state.redraw == REDRAW_FULL) {
        render_frame();  // draws nothing without a frame buffer
        draw_overlay();  // nothing with every part off; before the frame ends: a pyramid's tiles drawn
        request_wanted_tiles();  // a pyramid's tiles that the frame drew coarser, from the loader
        present_frame();
    } else if (viewer_state.redraw == REDRAW_BLIT) {
        present_frame();
    }
    viewer_state.redraw = REDRAW_NONE;
}

int message_loop() {
    for (;;) {
        if (!WaitMessage()) return 0;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return (int)msg.wParam;
            // No TranslateMessage: keys reach the key table as key-down messages.
            DispatchMessageA(&msg);
        }
        act_on_redraw();
    }
}
