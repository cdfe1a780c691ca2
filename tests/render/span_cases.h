// Random cases for holding the vector span renderers against the plain ones, shared by the unit test
// and by the check that the Windows build runs under wine: rays and steps of every kind, face sizes,
// and texel values that tell every texel of every slot apart.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "render/span.h"
#include "render/view.h"
#include "state/viewer_state.h"

// Texel i of slot: distinct from every other texel of its face and of the other slots' (up to 2^16
// texels at 2 bytes), so that a wrong fetch always shows.
inline void fill_distinct_texels(uint8_t* pixels, int width, int height, int pixel_size, int slot) {
    for (size_t i = 0; i < (size_t)width * height; i++) {
        uint32_t value = (uint32_t)i * 40503u + (uint32_t)slot * 0x9E3779B1u;  // odd factor: distinct
        memcpy(pixels + i * pixel_size, &value, pixel_size);
    }
}

// A random face size: often 1, 2 or 3 texels a side, otherwise up to 67, odd and even, rarely square.
inline void random_face_size(std::mt19937_64& random, int* width, int* height) {
    std::uniform_int_distribution<int> kind(0, 3), small(1, 3), any(1, 67);
    *width = kind(random) == 0 ? small(random) : any(random);
    *height = kind(random) == 0 ? small(random) : any(random);
}

// One random ray and step of the given kind; kinds 0 to 7.
inline void random_ray(std::mt19937_64& random, int kind, int32_t r[6]) {
    auto in = [&](int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random); };
    auto sign = [&]() { return in(0, 1) ? 1 : -1; };
    switch (kind) {
    case 0:  // frame-like: components near 1.0, steps of a pixel at ordinary zoom
        for (int i = 0; i < 6; i += 2) r[i] = (int32_t)in(-140000, 140000), r[i + 1] = (int32_t)in(-1200, 1200);
        break;
    case 1:  // anywhere in the 32-bit range
        for (int i = 0; i < 6; i++) r[i] = (int32_t)in(INT32_MIN, INT32_MAX);
        break;
    case 2:  // large components, modest steps
        for (int i = 0; i < 6; i += 2) r[i] = (int32_t)in(-INT32_MAX, INT32_MAX), r[i + 1] = (int32_t)in(-70000, 70000);
        break;
    case 3: {  // ties: two or three components of one magnitude, small steps or none
        int32_t m = (int32_t)in(1, 1 << 20);
        for (int i = 0; i < 6; i += 2) r[i] = (int32_t)(sign() * (in(0, 2) ? m : in(0, m))), r[i + 1] = (int32_t)in(-3, 3);
        break;
    }
    case 4: {  // on a face edge or corner: |u| = V and/or |v| = V, stepping along the edge or away
        int32_t V = (int32_t)in(1, 1 << 24), step = (int32_t)in(-64, 64);
        int axis = (int)in(0, 2);
        for (int i = 0; i < 3; i++) {
            bool dominant = i == axis;
            r[2 * i] = (int32_t)(sign() * (dominant || in(0, 1) ? V : in(0, V)));
            r[2 * i + 1] = dominant ? step : (int32_t)(in(0, 1) ? (r[2 * i] < 0 ? -step : step) : in(-64, 64));
        }
        break;
    }
    case 5:  // extreme zoom in: steps of 0 or 1 unit on large components
        for (int i = 0; i < 6; i += 2) r[i] = (int32_t)in(-(1 << 30), 1 << 30), r[i + 1] = (int32_t)in(-1, 1);
        break;
    case 6: {  // extreme zoom out: a step of up to half the ray per pixel, so runs are a pixel or two
        int32_t m = (int32_t)in(1, 1 << 24);
        for (int i = 0; i < 6; i += 2) r[i] = (int32_t)in(-m, m), r[i + 1] = (int32_t)in(-m / 2, m / 2);
        break;
    }
    default: {  // extreme aspect: one step component thousands of times the others
        for (int i = 0; i < 6; i += 2) r[i] = (int32_t)in(-70000, 70000), r[i + 1] = (int32_t)in(-4, 4);
        r[2 * in(0, 2) + 1] = (int32_t)in(-60000, 60000);
        break;
    }
    }
}

// A random view of viewer_state: any turn, tilt and roll, zoom 0.01 to 100, aspect 0.1 to 10, and a
// frame of up to 160 x 120 pixels.
inline void random_view(std::mt19937_64& random) {
    std::uniform_real_distribution<double> angle(-400, 400), exponent(-1, 1);
    std::uniform_int_distribution<int> width(1, 160), height(1, 120);
    viewer_state.yaw = angle(random);
    viewer_state.pitch = angle(random);
    viewer_state.roll = angle(random);
    viewer_state.view_scale = std::pow(10.0, 2 * exponent(random));
    viewer_state.aspect = std::pow(10.0, exponent(random));
    viewer_state.frame_width = width(random);
    viewer_state.frame_height = height(random);
}

// The frame of viewer_state's view through render_frame, with the plain renderer into expected and
// with fast into got.
inline void render_both(span_routine fast, int pixel_size, std::vector<uint8_t>& expected, std::vector<uint8_t>& got) {
    const size_t bytes = (size_t)viewer_state.frame_width * viewer_state.frame_height * pixel_size;
    expected.assign(bytes, 0x5A);
    got.assign(bytes, 0x5A);
    viewer_state.span_renderer = span_routine_for(SPAN_PLAIN, pixel_size);
    viewer_state.frame_buffer = expected.data();
    render_frame();
    viewer_state.span_renderer = fast;
    viewer_state.frame_buffer = got.data();
    render_frame();
    viewer_state.frame_buffer = nullptr;
}
