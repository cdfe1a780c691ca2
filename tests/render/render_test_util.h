// Helpers shared by the renderer tests: faces whose texels name their own slot, row and column, a
// span renderer that records its calls, and a viewer_state put back as it was after each case.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "render/span.h"
#include "state/viewer_state.h"

// Which texel a device pixel came from. Encoded as (slot + 1) << 2b | row << b | column, b bits per
// coordinate, so that no texel is 0 (black). b = 6 fits 2-byte pixels (faces up to 63 x 63).
struct texel_id {
    int slot;
    int row;
    int column;
    bool operator==(const texel_id&) const = default;
};

inline void PrintTo(const texel_id& id, std::ostream* os) {
    *os << "{slot " << id.slot << ", row " << id.row << ", column " << id.column << "}";
}

inline uint32_t encode_texel(int slot, int row, int column, int bits) {
    return (uint32_t)(slot + 1) << (2 * bits) | (uint32_t)row << bits | (uint32_t)column;
}

// The id of an encoded pixel; slot -1 for black.
inline texel_id decode_texel(uint32_t value, int bits) {
    uint32_t mask = (1u << bits) - 1;
    return texel_id{(int)(value >> (2 * bits)) - 1, (int)(value >> bits & mask), (int)(value & mask)};
}

inline uint32_t read_pixel(const uint8_t* p, int pixel_size) {
    uint32_t value = 0;
    for (int i = 0; i < pixel_size; i++) value |= (uint32_t)p[i] << (8 * i);
    return value;
}

inline span_routine span_for_size(int pixel_size) {
    return pixel_size == 2 ? span_render_16 : pixel_size == 3 ? span_render_24 : span_render_32;
}

// Saves viewer_state on construction and restores it on destruction; faces installed through it live
// in vectors of exactly their size, so that the sanitizer sees any read outside a face.
class render_state {
public:
    render_state() : saved_(viewer_state) {}
    ~render_state() { viewer_state = saved_; }
    render_state(const render_state&) = delete;
    render_state& operator=(const render_state&) = delete;

    // Face slot of width x height pixels of pixel_size bytes, each its own encoded texel id.
    void encoded_face(int slot, int width, int height, int pixel_size, int bits) {
        std::vector<uint8_t>& bytes = pixels_[slot];
        bytes.assign((size_t)width * height * pixel_size, 0);
        for (int row = 0; row < height; row++) {
            for (int column = 0; column < width; column++) {
                uint32_t value = encode_texel(slot, row, column, bits);
                uint8_t* p = &bytes[((size_t)row * width + column) * pixel_size];
                for (int i = 0; i < pixel_size; i++) p[i] = (uint8_t)(value >> (8 * i));
            }
        }
        viewer_state.faces[slot] = image{width, height, bytes.empty() ? nullptr : bytes.data()};
    }

    void encoded_faces(int size, int pixel_size, int bits) {
        for (int slot = 0; slot < 6; slot++) encoded_face(slot, size, size, pixel_size, bits);
    }

private:
    viewer_state_record saved_;
    std::vector<uint8_t> pixels_[6];
};

// One recorded span_renderer call.
struct span_call {
    int32_t x, dx, y, dy, z, dz;
    uint8_t* out;
};

// What the recording renderer saw; cleared by the test before each frame.
inline std::vector<span_call>& recorded_calls() {
    static std::vector<span_call> calls;
    return calls;
}

inline void record_span(int32_t x, int32_t dx, int32_t y, int32_t dy, int32_t z, int32_t dz, uint8_t* out) {
    recorded_calls().push_back(span_call{x, dx, y, dy, z, dz, out});
}
