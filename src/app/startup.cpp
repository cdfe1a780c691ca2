// WinMain: the start-up sequence from the command line to the main loop, its boxes and exit codes.
#include <cstdio>
#include <cstring>

#include "app/browse.h"
#include "app/face_names.h"
#include "app/options.h"
#include "app/tokens.h"
#include "image/readers.h"
#include "load/panorama.h"
#include "load/slots.h"
#include "load/loader.h"
#include "load/tile_cache.h"
#include "orvex_version.h"
#include "platform/win32.h"
#include "render/view.h"
#include "state/image.h"
#include "state/viewer_state.h"
#include "window/motion.h"
#include "window/overlay.h"
#include "window/window.h"

static int fail(const char* text, const char* caption) {
    MessageBoxA(nullptr, text, caption, MB_OK);
    return 1;
}

// A load's result as its box: a failed face names its file, and standard error says why; true when
// there was one.
static bool failed_face(int code, char* face_names[6]) {
    const char* name = failed_file(code, face_names);
    if (!name) return false;
    const char* reason = picture_failure(name);
    if (reason[0]) fprintf(stderr, "orvex: %s: %s\n", name, reason);
    fail(name, "Load Error");
    return true;
}

// The whole command line is "--version" (blanks around it aside). Under the option rules that is
// "--" and the one file name "version", which has no index digit and can never open.
static bool asks_for_version(const char* command_line) {
    char token[16];
    const char* rest = copy_token(command_line, sizeof token, token);
    return strcmp(token, "--version") == 0 && *skip_blanks(rest) == '\0';
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int) {
    viewer_state.instance = instance;
    if (command_line != nullptr && asks_for_version(command_line)) {
        fputs("orvex " ORVEX_VERSION "\n", stdout);
        return 0;
    }
    const char* rest = parse_options(command_line != nullptr ? command_line : "");
    if (*rest == '\0') return 0;  // the help box has been shown

    char buffers[6][FACE_NAME_SIZE];
    char* face_names[6];
    for (int i = 0; i < 6; ++i) face_names[i] = buffers[i];
    const char* error = make_names(rest, FACE_NAME_SIZE, face_names);
    if (error != nullptr) return fail(error, "Error");

    const double start_scale = viewer_state.view_scale;  // -z's, for every panorama opened later
    int code = start_panorama(face_names);
    if (failed_face(code, face_names)) return 1;
    if (code != 0) return fail("Inicialization Failed", "Error");
    overlay_set_file(face_names[0]);  // what the information shows and the S key names its files by

    if (create_main_window() != 0) return fail("Inicialization Failed", "Error");
    // An equirectangular panorama's first frame waits only for the faces its view sees; the others are
    // cut once it is shown, before any input is taken.
    if (failed_face(finish_panorama(frame_slots()), face_names)) return 1;
    // A pyramid's first frame comes from its coarsest level; the start view's finer tiles are then
    // asked of the loader first, and each batch it brings draws the frame again.
    render_frame();
    if (!start_loader(viewer_state.main_window)) {
        while (fetch_wanted_tiles(64) > 0) render_frame();  // no thread: every tile before the first frame
    }
    present_frame();
    motion_start();  // autorotation counts from the first frame shown
    if (failed_face(finish_panorama(ALL_SLOTS), face_names)) {
        stop_loader();
        return 1;
    }
    drop_spare_picture();  // an equirectangular picture, kept until now so as not to hold up the frame
    request_wanted_tiles();
    begin_browsing(face_names, start_scale);
    const int exit_code = message_loop();
    stop_loader();
    return exit_code;
}
