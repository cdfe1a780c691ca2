// Where a video's picture lies on the sphere: the spherical metadata of MP4/MOV (Spherical Video V2's
// st3d and sv3d boxes, V1's uuid box of GSpherical XML) and of Matroska/WebM (Video/Projection and
// Video/StereoMode), read by our own parser on every build. The parser reads the file through small
// bounded reads and seeks over everything else (mdat, clusters, other tracks); a damaged box or
// element anywhere on its path gives a record with no metadata, so that the still rules apply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum video_container { CONTAINER_UNKNOWN, CONTAINER_MP4, CONTAINER_MATROSKA };

// PROJECTION_NONE is a flat video or a file that says nothing (the still rules then apply); mesh,
// fisheye and anything unknown are refused with spherical_metadata::refusal.
enum video_projection {
    PROJECTION_NONE,
    PROJECTION_EQUIRECT,
    PROJECTION_CUBEMAP,
    PROJECTION_MESH,
    PROJECTION_FISHEYE,
    PROJECTION_UNKNOWN
};

// How the two eyes share a frame. Only top-bottom and side-by-side can be shown (one eye); the
// others are named so that a caller can say what it got.
enum video_stereo {
    STEREO_MONO,
    STEREO_TOP_BOTTOM,
    STEREO_SIDE_BY_SIDE,
    STEREO_CHECKERBOARD,
    STEREO_ROW_INTERLEAVED,
    STEREO_COLUMN_INTERLEAVED,
    STEREO_ANAGLYPH,
    STEREO_BLOCK_LACED,  // both eyes in separate blocks (Matroska 13, 14)
    STEREO_UNKNOWN       // st3d's stereo-custom (3) and any value no format defines
};

// Which metadata a group of fields came from: V2 wins over V1 in MP4.
enum metadata_source { SOURCE_NONE, SOURCE_V2, SOURCE_V1, SOURCE_MATROSKA };

struct spherical_metadata {
    video_container container;
    bool damaged;  // a box or element on the parser's path was broken: every field below is default

    video_projection projection;
    const char* refusal;  // why the projection cannot be shown ("mesh projection is not supported"), or null
    metadata_source projection_source;

    // The pose in degrees, as stored: prhd's 16.16 values divided by 65536, Matroska's floats, V1's
    // InitialView* values. Yaw turns counter-clockwise about up: at view yaw V, a pose yaw of Y shows
    // what the frame holds at V + Y.
    double yaw, pitch, roll;

    // Equirect bounds: the fraction cut off each edge in 0.32 fixed point, as stored (V2, Matroska),
    // and the part of the sphere the frame covers in degrees, computed from the raw values (or from V1's
    // cropped area in pixels) without rounding: longitude from yaw_min to yaw_max (-180..180, left to
    // right), latitude from pitch_max at the top row to pitch_min at the bottom (90..-90).
    uint32_t bound_top, bound_bottom, bound_left, bound_right;
    double yaw_min, yaw_max, pitch_min, pitch_max;

    // V1's cropped area (GPano's fields), 0 where the file gives none.
    uint32_t full_width, full_height, crop_width, crop_height, crop_left, crop_top;

    // Cube map: cbmp's layout (only 0 is accepted) and the padding in pixels round each cell.
    uint32_t cube_layout, cube_padding;

    video_stereo stereo;
    bool right_eye_first;  // the right eye is the first half (Matroska StereoMode 2 and 11)
    metadata_source stereo_source;
    uint32_t stereo_raw;  // st3d's stereo_mode or Matroska's StereoMode as stored
};

// The record with no metadata: no projection, the whole sphere, mono.
void clear_spherical_metadata(spherical_metadata* out);

// Reads the metadata of a file open for binary reading, from its current size; the file's position
// is left anywhere. Returns the container found (CONTAINER_UNKNOWN for neither, with no metadata).
video_container read_spherical_metadata(FILE* file, spherical_metadata* out);

// The same from bytes in memory (tests, fuzzing).
video_container read_spherical_metadata_memory(const uint8_t* data, size_t size, spherical_metadata* out);

// The longest GSpherical XML the parser reads; a V1 box above it is ignored.
constexpr size_t SPHERICAL_XML_LIMIT = 64 * 1024;
