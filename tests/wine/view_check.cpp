// The view set-up of one build over a dense sweep of views, its matrices and 16.16 vectors as digests
// that the other build's run must equal: yaw, pitch and roll each swept alone in hundredths of a
// degree over -400 .. 400, then pseudo-random triples with zooms and aspects, at three frame sizes.
// Built for Linux and for Windows (run under wine); view.sh compares the two outputs line by line.
//
//   view-check    one line per block of 10000 views: its first index, the digest of its 16.16 vectors
//                 and the digest of its view matrices (the doubles, bit for bit)
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "render/view.h"
#include "state/viewer_state.h"

namespace {

// FNV-1a over bytes.
uint64_t fold_bytes(uint64_t digest, const void* bytes, size_t size) {
    const uint8_t* p = (const uint8_t*)bytes;
    for (size_t i = 0; i < size; i++) digest = (digest ^ p[i]) * 0x100000001B3ull;
    return digest;
}

// FNV-1a over the nine vectors of a frame's set-up.
uint64_t fold(uint64_t digest, const view_rays& rays) {
    const int32_t* parts[3] = {rays.column_step, rays.row_step, rays.row_start};
    for (const int32_t* part : parts) {
        for (int c = 0; c < 3; c++) {
            uint32_t v = (uint32_t)part[c];
            for (int b = 0; b < 4; b++, v >>= 8) digest = (digest ^ (v & 0xFF)) * 0x100000001B3ull;
        }
    }
    return digest;
}

// View number i: the sweeps first, then triples from a 64-bit LCG; every value is formed by the same
// IEEE operations on both builds.
void set_view(long i, viewer_state_record* state) {
    const long sweep = 80001;
    state->yaw = state->pitch = state->roll = 0;
    state->view_scale = 1.0;
    state->aspect = 1.0;
    if (i < 3 * sweep) {
        const double angle = -400.0 + (double)(i % sweep) / 100.0;
        (i / sweep == 0 ? state->yaw : i / sweep == 1 ? state->pitch : state->roll) = angle;
        return;
    }
    uint64_t x = (uint64_t)i * 6364136223846793005ull + 1442695040888963407ull;
    auto next = [&x]() {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        return (double)(x >> 11) / 9007199254740992.0;  // [0, 1), exact
    };
    state->yaw = 720.0 * next() - 360.0;
    state->pitch = 360.0 * next() - 180.0;
    state->roll = 360.0 * next() - 180.0;
    state->view_scale = 0.05 + 4.0 * next();
    state->aspect = 0.5 + next();
}

}  // namespace

int main() {
    const long views = 3 * 80001 + 200000, block = 10000;
    const int sizes[3][2] = {{640, 480}, {1920, 1080}, {333, 251}};
    viewer_state_record state;
    uint64_t digest = 0xCBF29CE484222325ull, matrices = digest;
    for (long i = 0; i < views; i++) {
        set_view(i, &state);
        double matrix[9];
        view_matrix_of(state, matrix);
        matrices = fold_bytes(matrices, matrix, sizeof matrix);
        for (const auto& size : sizes) {
            state.frame_width = size[0];
            state.frame_height = size[1];
            view_rays rays;
            frame_rays(state, &rays);
            digest = fold(digest, rays);
        }
        if ((i + 1) % block == 0 || i + 1 == views) {
            printf("%ld %016llx %016llx\n", i / block * block, (unsigned long long)digest,
                   (unsigned long long)matrices);
            digest = matrices = 0xCBF29CE484222325ull;
        }
    }
    return 0;
}
