// The one header through which program code reaches the window system.
//
// On Windows it is <windows.h>. Elsewhere it declares the subset of Win32 that Orvex calls, written
// from the published documentation of those names, and src/platform/ implements it: a portable core
// (windows, the message queue, painting, accelerators, resources) over a backend chosen at link time
// (SDL2 for the program, headless for tests and tools). Each call says what the program relies on.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Dropped files and the open dialog; the lean <windows.h> leaves both out.
#include <commdlg.h>
#include <shellapi.h>
#else

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef DWORD* LPDWORD;
typedef void* HANDLE;
typedef size_t SIZE_T;

#define TRUE 1
#define FALSE 0

// Handles are pointers to distinct incomplete types, as in the real headers.
#define ORVEX_DECLARE_HANDLE(name) \
    struct name##__;               \
    typedef struct name##__* name
ORVEX_DECLARE_HANDLE(HWND);
ORVEX_DECLARE_HANDLE(HINSTANCE);
ORVEX_DECLARE_HANDLE(HDC);
ORVEX_DECLARE_HANDLE(HACCEL);
ORVEX_DECLARE_HANDLE(HICON);
ORVEX_DECLARE_HANDLE(HMENU);
ORVEX_DECLARE_HANDLE(HBRUSH);
ORVEX_DECLARE_HANDLE(HMONITOR);
ORVEX_DECLARE_HANDLE(HDROP);
#undef ORVEX_DECLARE_HANDLE
typedef HICON HCURSOR;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);

// Room for the layer's own lock; the program only passes its address.
struct CRITICAL_SECTION {
    alignas(16) unsigned char opaque[64];
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;
typedef POINT* LPPOINT;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
typedef MONITORINFO* LPMONITORINFO;

struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

#define LOWORD(l) ((WORD)(((UINT_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((UINT_PTR)(l)) >> 16) & 0xffff))
#define MAKELONG(a, b) ((LONG)(((WORD)(((UINT_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((UINT_PTR)(b)) & 0xffff))) << 16))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKEINTRESOURCEA(i) ((LPSTR)((UINT_PTR)((WORD)(i))))

// Messages.
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0005
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MOUSEWHEEL 0x020A
#define WM_DROPFILES 0x0233
#define WM_XBUTTONDOWN 0x020B
#define WM_APP 0x8000

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define MK_LBUTTON 0x0001
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
// WM_MOUSEWHEEL: the turn in the high word of wParam, a signed multiple of WHEEL_DELTA a notch (finer
// devices send parts of it), positive away from the user; the key state (MK_*) in the low word.
#define WHEEL_DELTA 120
#define GET_WHEEL_DELTA_WPARAM(w) ((short)HIWORD(w))
#define GET_KEYSTATE_WPARAM(w) (LOWORD(w))
// WM_XBUTTONDOWN: which side button in the high word of wParam, the key state in the low word.
#define XBUTTON1 0x0001
#define XBUTTON2 0x0002
#define GET_XBUTTON_WPARAM(w) (HIWORD(w))

// Virtual keys.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_OEM_PLUS 0xBB
#define VK_OEM_MINUS 0xBD
#define VK_OEM_2 0xBF

// Accelerator entry flags.
#define FVIRTKEY TRUE
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

// Styles and other constants.
#define MB_OK 0x00000000L
#define IDOK 1
#define CS_OWNDC 0x0020
#define WS_OVERLAPPED 0x00000000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_THICKFRAME 0x00040000L
#define WS_SYSMENU 0x00080000L
#define WS_CAPTION 0x00C00000L
#define WS_VISIBLE 0x10000000L
#define WS_POPUP 0x80000000L
#define WS_OVERLAPPEDWINDOW \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define GWL_STYLE (-16)
#define HWND_TOP ((HWND)0)
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_NOOWNERZORDER 0x0200
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001
#define BI_RGB 0L
#define DIB_RGB_COLORS 0
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define BITSPIXEL 12
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)

// Message boxes. Shows text under caption and returns when the user has pressed OK (IDOK). The
// program passes no owner and MB_OK. Where no display can show a box, the caption and the text go
// to standard error.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Window class and window. The class must exist before a window of it is created; the window
// procedure receives WM_SIZE during creation, before the handle is returned.
ATOM WINAPI RegisterClassA(const WNDCLASSA* window_class);
HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                            LPVOID param);
// Alt+F4 (WM_SYSKEYDOWN with VK_F4) sends WM_CLOSE; WM_CLOSE destroys the window (which sends
// WM_DESTROY); everything else, other system keys included, is ignored and gives 0.
LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL WINAPI DestroyWindow(HWND window);
// Left and top are 0, right and bottom the client area's width and height.
BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
// The outer rectangle in screen coordinates.
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
// A screen point (as WM_MOUSEWHEEL carries it) into the window's client coordinates.
BOOL WINAPI ScreenToClient(HWND window, LPPOINT point);
// GWL_STYLE only (other indexes give 0): the window's style. Setting it answers the previous one; the
// frame follows the new style at the next SetWindowPos with SWP_FRAMECHANGED.
LONG WINAPI GetWindowLongA(HWND window, int index);
LONG WINAPI SetWindowLongA(HWND window, int index, LONG value);
// Moves and sizes the outer rectangle (SWP_NOMOVE, SWP_NOSIZE keep either), shows the frame of the
// current style; the z order is left alone. A window without caption and sizing frame that covers a
// whole monitor is shown fullscreen there. WM_SIZE is sent before it returns when the client size
// changed.
BOOL WINAPI SetWindowPos(HWND window, HWND insert_after, int x, int y, int width, int height, UINT flags);
// The monitor that shows the window (or, by the flags, the nearest or the primary one; null with
// MONITOR_DEFAULTTONULL for an unknown window), and its whole and usable rectangles. cbSize must be set.
HMONITOR WINAPI MonitorFromWindow(HWND window, DWORD flags);
BOOL WINAPI GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);

// Message queue. WaitMessage sleeps until a message is queued or a timer is due (non-zero), or until
// nothing can ever come (zero); with no timer set it sleeps without waking. PeekMessageA takes the
// oldest message (PM_REMOVE) and gives zero when the queue is empty; a window whose update region is
// not empty gets WM_PAINT once nothing else is queued, and a due timer WM_TIMER after that. PostMessageA
// gives FALSE when the message cannot be queued (10000 already waiting, or no memory left for it).
BOOL WINAPI WaitMessage(void);
BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
LRESULT WINAPI DispatchMessageA(const MSG* msg);
BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void WINAPI PostQuitMessage(int exit_code);

// Timers. SetTimer gives the window a timer that is due every elapse milliseconds (10 at the least)
// from now, or restarts the one of that id; a due timer makes one WM_TIMER (wParam the id, lParam 0)
// however many periods have passed, and is due again at its next period. Only a window's own timers
// with no timer procedure are supported: a null window or a procedure gives 0, success the id (1 for
// id 0). KillTimer ends one (FALSE when the window has no such timer); a destroyed window's timers go.
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
BOOL WINAPI KillTimer(HWND window, UINT_PTR id);
// Milliseconds on a clock that never goes back, wrapping at 2^32 (about 49.7 days): only differences
// of two readings, taken as DWORD, mean anything.
DWORD WINAPI GetTickCount(void);

// Painting. BeginPaint/EndPaint validate the update region so that WM_PAINT is not repeated.
HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint);
// GetDC(NULL) is the screen; for a window of a CS_OWNDC class its own context, the same every time.
HDC WINAPI GetDC(HWND window);
// Gives back a context from GetDC: 1 when it was one, 0 otherwise. The screen's must be given back;
// a window's own context stays valid all the same.
int WINAPI ReleaseDC(HWND window, HDC dc);
// BITSPIXEL: the display depth (32, 24, 16 or 15), 0 when no display can be opened.
int WINAPI GetDeviceCaps(HDC dc, int index);
// Copies a top-down or bottom-up BI_RGB bitmap (16 bits 5-5-5, 24 or 32) whose rows lie at a stride
// of their length rounded up to 4 bytes into the window's client area.
int WINAPI SetDIBitsToDevice(HDC dc, int x_dest, int y_dest, DWORD width, DWORD height, int x_src,
                             int y_src, UINT start_scan, UINT lines, const void* bits,
                             const BITMAPINFO* info, UINT colour_use);

// Threads. The program starts one worker thread besides the window's; a worker reaches the window
// only through PostMessageA, which is safe from any thread started by CreateThread and wakes a
// WaitMessage in progress (a message for a window destroyed meanwhile is dropped). CreateThread takes
// no security attributes, stack size or flags (0) and may leave id null; null when no thread starts.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                           LPVOID param, DWORD flags, LPDWORD id);
// An unnamed event without security attributes: auto-reset unless manual_reset; null on failure.
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manual_reset, BOOL initial_state, LPCSTR name);
BOOL WINAPI SetEvent(HANDLE event);
// Waits until a thread has ended or an event is set (an auto-reset event is reset again by the wait):
// WAIT_OBJECT_0, WAIT_TIMEOUT after milliseconds (INFINITE: never), WAIT_FAILED for a bad handle.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Gives a thread or event handle back; a thread still running goes on without it.
BOOL WINAPI CloseHandle(HANDLE handle);
// A lock that the thread holding it may enter again; as many leaves as enters release it.
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);

// Dropped files. A window gets WM_DROPFILES, the drop's HDROP in wParam, only once it has accepted
// drops with DragAcceptFiles(window, TRUE); FALSE refuses them again. The window owns the drop and
// gives it back with DragFinish. DragQueryFileA answers the count of names for index 0xFFFFFFFF, the
// length of name index (without its NUL) for a null buffer, and otherwise copies at most size - 1
// characters of it and a NUL, answering the characters copied; 0 for an index or a handle that is
// no drop's.
void WINAPI DragAcceptFiles(HWND window, BOOL accept);
UINT WINAPI DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size);
void WINAPI DragFinish(HDROP drop);

// Resources and accelerators. The key table matches a WM_KEYDOWN by virtual key and the exact
// Ctrl/Shift/Alt state that came with the key message, and sends WM_COMMAND (command in the low word,
// 1 in the high word) to the window before it returns non-zero.
HACCEL WINAPI LoadAcceleratorsA(HINSTANCE instance, LPCSTR name);
int WINAPI TranslateAcceleratorA(HWND window, HACCEL table, LPMSG msg);
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);

// The program's entry point, called by the start-up code with the command line after the program
// name and its blanks.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);

#endif
