// The vector span renderers of the Windows build (32-bit x86, run under wine) against its plain ones,
// byte for byte: random rows of every kind of ray at 2, 3 and 4 bytes a pixel and whole random frames
// at 15, 16, 24 and 32 bits, nearest and smooth, with every variant the processor runs forced in turn. Faces end at a page
// the process may not touch, so a fetch past a face's last byte crashes the check.
//
//   span-check [SEED]    one line per variant and size, then "chosen NAME"; exit code 0 when every
//                        row and frame matched and SSE2 ran, 1 otherwise
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "pixel/pyramid.h"
#include "render/smooth.h"
#include "render/span.h"
#include "render/span_cases.h"
#include "render/view.h"
#include "state/viewer_state.h"

namespace {

const char* variant_name(span_variant variant) {
    return variant == SPAN_AVX2 ? "AVX2" : variant == SPAN_SSE2 ? "SSE2" : "plain";
}

// A face's pixels ending right at a page without access, with another such page before them.
struct guarded_face {
    uint8_t* base = nullptr;

    uint8_t* make(int width, int height, int pixel_size, int slot) {
        release();
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        const size_t page = info.dwPageSize;
        const size_t bytes = (size_t)width * height * pixel_size;
        const size_t data_pages = (bytes + page - 1) / page;
        base = (uint8_t*)VirtualAlloc(nullptr, (data_pages + 2) * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (!base) return nullptr;
        DWORD old;
        if (!VirtualProtect(base, page, PAGE_NOACCESS, &old) ||
            !VirtualProtect(base + (data_pages + 1) * page, page, PAGE_NOACCESS, &old)) {
            return nullptr;
        }
        uint8_t* pixels = base + (data_pages + 1) * page - bytes;
        fill_distinct_texels(pixels, width, height, pixel_size, slot);
        return pixels;
    }

    void release() {
        if (base) VirtualFree(base, 0, MEM_RELEASE);
        base = nullptr;
    }
};

guarded_face faces[6];

bool random_faces(std::mt19937_64& random, int pixel_size) {
    for (int slot = 0; slot < 6; slot++) {
        int width, height;
        random_face_size(random, &width, &height);
        uint8_t* pixels = faces[slot].make(width, height, pixel_size, slot);
        if (!pixels) return false;
        viewer_state.faces[slot] = image{width, height, pixels};
        free_pyramid(&viewer_state.pyramids[slot]);
        if (build_pyramid(&viewer_state.faces[slot], pixel_size, &viewer_state.pyramids[slot]) != 0) return false;
    }
    return true;
}

// Rows that differ among count random rows (and faces) drawn by plain and by fast.
long differing_rows(span_variant variant, int pixel_size, std::mt19937_64& random, int face_sets, int rows) {
    span_routine plain = span_routine_for(SPAN_PLAIN, pixel_size), fast = span_routine_for(variant, pixel_size);
    std::uniform_int_distribution<int> width(1, 200), kind(0, 7);
    std::vector<uint8_t> expected, got;
    long differ = 0;
    for (int set = 0; set < face_sets; set++) {
        if (!random_faces(random, pixel_size)) return -1;
        for (int row = 0; row < rows; row++) {
            int32_t r[6];
            random_ray(random, kind(random), r);
            viewer_state.frame_width = width(random);
            const size_t bytes = (size_t)viewer_state.frame_width * pixel_size + 40;  // a spare tail
            expected.assign(bytes, 0xA5);
            got.assign(bytes, 0xA5);
            plain(r[0], r[1], r[2], r[3], r[4], r[5], expected.data());
            fast(r[0], r[1], r[2], r[3], r[4], r[5], got.data());
            if (expected != got) differ++;
        }
    }
    return differ;
}

// The same for the smooth renderers, each row with a random row step.
long differing_smooth_rows(span_variant variant, int pixel_size, std::mt19937_64& random, int face_sets, int rows) {
    smooth_routine plain = smooth_routine_for(SPAN_PLAIN, pixel_size), fast = smooth_routine_for(variant, pixel_size);
    std::uniform_int_distribution<int> width(1, 200), kind(0, 7);
    std::vector<uint8_t> expected, got;
    long differ = 0;
    for (int set = 0; set < face_sets; set++) {
        if (!random_faces(random, pixel_size)) return -1;
        for (int row = 0; row < rows; row++) {
            int32_t r[6], down[6];
            random_ray(random, kind(random), r);
            random_ray(random, kind(random), down);
            viewer_state.frame_width = width(random);
            const size_t bytes = (size_t)viewer_state.frame_width * pixel_size + 40;
            expected.assign(bytes, 0xA5);
            got.assign(bytes, 0xA5);
            plain(r[0], r[1], r[2], r[3], r[4], r[5], down[1], down[3], down[5], expected.data());
            fast(r[0], r[1], r[2], r[3], r[4], r[5], down[1], down[3], down[5], got.data());
            if (expected != got) differ++;
        }
    }
    return differ;
}

// Smooth frames that differ, as differing_frames, the fast renderer taken as prepare_smooth takes it.
long differing_smooth_frames(int bits, std::mt19937_64& random, int count) {
    const int pixel_size = (bits + 7) / 8;
    smooth_routine fast = smooth_renderer_for(bits);
    viewer_state.device_bytes = pixel_size;
    viewer_state.span_renderer = span_routine_for(SPAN_PLAIN, pixel_size);
    viewer_state.smooth = 1;
    std::vector<uint8_t> expected, got;
    long differ = 0;
    for (int frame = 0; frame < count; frame++) {
        if (frame % 10 == 0 && !random_faces(random, pixel_size)) return -1;
        random_view(random);
        const size_t bytes = (size_t)viewer_state.frame_width * viewer_state.frame_height * pixel_size;
        expected.assign(bytes, 0x5A);
        got.assign(bytes, 0x5A);
        viewer_state.smooth_renderer = smooth_routine_for(SPAN_PLAIN, pixel_size);
        viewer_state.frame_buffer = expected.data();
        render_frame();
        viewer_state.smooth_renderer = fast;
        viewer_state.frame_buffer = got.data();
        render_frame();
        viewer_state.frame_buffer = nullptr;
        if (expected != got) differ++;
    }
    viewer_state.smooth = 0;
    return differ;
}

// Frames that differ among count random views, zooms, aspects and sizes through render_frame, the
// fast renderer taken as load_faces takes it for the depth.
long differing_frames(int bits, std::mt19937_64& random, int count) {
    const int pixel_size = (bits + 7) / 8;
    span_routine fast = span_renderer_for(bits);
    viewer_state.device_bytes = pixel_size;
    std::vector<uint8_t> expected, got;
    long differ = 0;
    for (int frame = 0; frame < count; frame++) {
        if (frame % 10 == 0 && !random_faces(random, pixel_size)) return -1;
        random_view(random);
        render_both(fast, pixel_size, expected, got);
        if (expected != got) differ++;
    }
    return differ;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned long seed = argc > 1 ? strtoul(argv[1], nullptr, 10) : 1;
    const span_variant chosen = span_chosen_variant();
    bool ok = span_variant_runs(SPAN_SSE2);
    for (span_variant variant : {SPAN_SSE2, SPAN_AVX2}) {
        if (!span_variant_runs(variant)) {
            printf("%s does not run here\n", variant_name(variant));
            continue;
        }
        std::mt19937_64 random(seed * 10 + variant);
        for (int pixel_size = 2; pixel_size <= 4; pixel_size++) {
            const int sets = 100, rows = 1000;
            long differ = differing_rows(variant, pixel_size, random, sets, rows);
            printf("%s %d-byte rows: %ld of %d differ\n", variant_name(variant), pixel_size, differ, sets * rows);
            ok = ok && differ == 0;
        }
        for (int pixel_size = 2; pixel_size <= 4; pixel_size++) {
            const int sets = 50, rows = 500;
            long differ = differing_smooth_rows(variant, pixel_size, random, sets, rows);
            printf("%s %d-byte smooth rows: %ld of %d differ\n", variant_name(variant), pixel_size, differ, sets * rows);
            ok = ok && differ == 0;
        }
        span_force_variant(variant);
        for (int bits : {15, 16, 24, 32}) {
            const int frames = 300;
            long differ = differing_frames(bits, random, frames);
            printf("%s %d-bit frames: %ld of %d differ\n", variant_name(variant), bits, differ, frames);
            ok = ok && differ == 0;
            differ = differing_smooth_frames(bits, random, frames);
            printf("%s %d-bit smooth frames: %ld of %d differ\n", variant_name(variant), bits, differ, frames);
            ok = ok && differ == 0;
        }
    }
    printf("chosen %s\n", variant_name(chosen));
    return ok ? 0 : 1;
}
