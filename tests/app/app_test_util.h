// Helpers shared by the app tests: command lines in exact-size heap buffers, so that the sanitizers
// catch any read past the terminating zero, and a clean viewer_state and headless backend per case.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "state/viewer_state.h"

// A zero-terminated copy of text with no byte after its terminating zero.
inline std::vector<char> exact_line(const std::string& text) {
    std::vector<char> bytes(text.size() + 1);
    memcpy(bytes.data(), text.c_str(), text.size() + 1);
    return bytes;
}

// Frees what an earlier case left in viewer_state, then starts it and the backend afresh.
inline void reset_app_state() {
    for (image& face : viewer_state.faces) free(face.pixels);
    for (image_pyramid& pyramid : viewer_state.pyramids) free_pyramid(&pyramid);
    free(viewer_state.frame_buffer);
    viewer_state = viewer_state_record{};
    headless_reset();
}
