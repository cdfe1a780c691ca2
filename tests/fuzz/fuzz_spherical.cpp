// The spherical metadata parser on any bytes, as memory (an exact-size copy, so the sanitizer sees a
// step past the end) and as a file: the two agree, and every record is one the viewer can place.
#include <cmath>
#include <cstring>

#include "fuzz/fuzz_util.h"
#include "video/spherical.h"

// Each input is parsed twice, from memory and through a stdio stream. The in-memory record must
// first satisfy the rules in check, then equal the stream's record here, which carries those rules
// over to the compared fields. Checking first matters because a NaN angle would never compare
// equal to itself.
static bool same(const spherical_metadata& a, const spherical_metadata& b) {
    return a.container == b.container && a.damaged == b.damaged && a.projection == b.projection &&
           a.refusal == b.refusal && a.yaw == b.yaw && a.pitch == b.pitch && a.roll == b.roll &&
           a.yaw_min == b.yaw_min && a.yaw_max == b.yaw_max && a.pitch_min == b.pitch_min &&
           a.pitch_max == b.pitch_max && a.cube_padding == b.cube_padding && a.stereo == b.stereo &&
           a.right_eye_first == b.right_eye_first;
}

static void check(const spherical_metadata& m) {
    FUZZ_CHECK(std::isfinite(m.yaw) && std::isfinite(m.pitch) && std::isfinite(m.roll));
    // Strict order rejects an empty range, and a NaN bound fails these comparisons too, so the
    // bounds need no isfinite test.
    FUZZ_CHECK(-180 <= m.yaw_min && m.yaw_min < m.yaw_max && m.yaw_max <= 180);
    FUZZ_CHECK(-90 <= m.pitch_min && m.pitch_min < m.pitch_max && m.pitch_max <= 90);
    const bool shown = m.projection == PROJECTION_NONE || m.projection == PROJECTION_EQUIRECT ||
                       (m.projection == PROJECTION_CUBEMAP && m.cube_layout == 0);
    // Holds in both directions: a cubemap with layout 1 must carry a refusal, and an equirect
    // record must not.
    FUZZ_CHECK(shown == (m.refusal == nullptr));
    FUZZ_CHECK(m.right_eye_first == false || m.stereo_source == SOURCE_MATROSKA);
    // With the rule above, no projection here also means no refusal.
    if (m.damaged || m.container == CONTAINER_UNKNOWN) {
        FUZZ_CHECK(m.projection == PROJECTION_NONE && m.projection_source == SOURCE_NONE);
        FUZZ_CHECK(m.stereo == STEREO_MONO && m.stereo_source == SOURCE_NONE);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // malloc(0) may return null, so an empty input asks for one byte and null means only a failed
    // allocation.
    uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
    if (!copy) return 0;
    memcpy(copy, data, size);
    spherical_metadata from_memory;
    const video_container container = read_spherical_metadata_memory(copy, size, &from_memory);
    FUZZ_CHECK(container == from_memory.container);
    check(from_memory);
    FILE* file = memory_file(copy, size);
    if (file) {
        spherical_metadata from_file;
        read_spherical_metadata(file, &from_file);
        fclose(file);
        FUZZ_CHECK(same(from_memory, from_file));
    }
    free(copy);
    return 0;
}
