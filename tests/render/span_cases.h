// Random cases for holding the vector span renderers against the plain ones, shared by the unit test
// and by the check that the Windows build runs under wine: rays and steps of every kind, face sizes,
// and texel values that tell every texel of every slot apart.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>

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
