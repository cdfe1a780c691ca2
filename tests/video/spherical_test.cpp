// Tests of the spherical metadata parser on small hand-made MP4 and Matroska files: each field of each
// box and element, which source wins, exact bounds, and damaged input giving no metadata.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "video/spherical.h"
#include "video/video_fixtures.h"

using namespace fixture;

namespace {

// Parses byte strings put together from the fixture helpers and checks the resulting record
// against table rows. Most tests go through parse, which reads from memory into a fresh record,
// and then through expect_record for a readable file or expect_nothing for one that must leave the
// defaults; the last test uses a real stream. The shared constants give V1 and V2 different pitch
// and roll, so a record shows which source it came from. Neither checking function looks at the
// container, so tests check that themselves.
spherical_metadata parse(const bytes& file) {
    spherical_metadata m;
    read_spherical_metadata_memory(file.data(), file.size(), &m);
    return m;
}

// What a case expects of the record; refusal is a part of the reason text, or null for none.
struct expected {
    // Table rows fill this struct by position, so a new field belongs at the end with a default;
    // one put in the middle would shift the values of the existing rows.
    video_projection projection;
    const char* refusal;
    // Can be set while the projection is PROJECTION_NONE: a Matroska file that says rectangular
    // has a source but no projection.
    metadata_source projection_source;
    double yaw, pitch, roll;
    video_stereo stereo;
    // Tells a stored mono from a missing field, since both give STEREO_MONO.
    metadata_source stereo_source;
    // The default lets rows leave it out unless the right eye comes first.
    bool right_eye_first = false;
};

// Compares a record that must not be damaged. The angles are compared exactly, which works because
// the poses used, such as -29.5 and 1.25, have exact binary values.
void expect_record(const spherical_metadata& m, const expected& e) {
    EXPECT_FALSE(m.damaged);
    EXPECT_EQ(m.projection, e.projection);
    if (e.refusal) {
        // Fatal, because the next line builds a string from the pointer and must not get null. The
        // fields after it then stay unchecked for this case.
        ASSERT_NE(m.refusal, nullptr);
        // Matches a part of the text, so the wording around it can change without touching the
        // tables.
        EXPECT_NE(std::string(m.refusal).find(e.refusal), std::string::npos) << m.refusal;
    } else {
        EXPECT_EQ(m.refusal, nullptr) << m.refusal;
    }
    EXPECT_EQ(m.projection_source, e.projection_source);
    EXPECT_EQ(m.yaw, e.yaw);
    EXPECT_EQ(m.pitch, e.pitch);
    EXPECT_EQ(m.roll, e.roll);
    EXPECT_EQ(m.stereo, e.stereo);
    EXPECT_EQ(m.stereo_source, e.stereo_source);
    EXPECT_EQ(m.right_eye_first, e.right_eye_first);
}

// Demands the defaults: no projection, no stereo and the full sphere. It leaves the damaged flag
// to the caller, because a damaged file and one that simply has no metadata must both look like
// this.
void expect_nothing(const spherical_metadata& m) {
    EXPECT_EQ(m.projection, PROJECTION_NONE);
    EXPECT_EQ(m.projection_source, SOURCE_NONE);
    EXPECT_EQ(m.refusal, nullptr);
    EXPECT_EQ(m.stereo, STEREO_MONO);
    EXPECT_EQ(m.stereo_source, SOURCE_NONE);
    EXPECT_EQ(m.yaw_min, -180);
    EXPECT_EQ(m.yaw_max, 180);
    EXPECT_EQ(m.pitch_min, -90);
    EXPECT_EQ(m.pitch_max, 90);
}

// Has the same heading as POSE but pitch -10.5 and roll 5 in place of -29.5 and 1.25, so those two
// angles tell the sources apart. Its stereo mode lets a case show V1 stereo surviving beside a V2
// projection.
const std::string V1_TOP_BOTTOM = gspherical({{"Spherical", "true"},
                                              {"Stitched", "true"},
                                              {"ProjectionType", "equirectangular"},
                                              {"StereoMode", "top-bottom"},
                                              {"InitialViewHeadingDegrees", "90"},
                                              {"InitialViewPitchDegrees", "-10.5"},
                                              {"InitialViewRollDegrees", "5"}});

// The arguments are 16.16 fixed point: -(30 << 16) + 0x8000 is -1933312, and divided by 65536 that
// is -29.5; 0x14000 / 65536 is 1.25.
const bytes POSE = prhd(90 << 16, -(30 << 16) + 0x8000, 0x14000);  // 90, -29.5, 1.25 degrees
// Must stay below POSE: constants of one file are initialized in the order they are written, and
// this one copies POSE's bytes.
const bytes EQUI_PROJ = cat({POSE, equi(0, 0, 0, 0)});

struct mp4_case {
    const char* name;
    bytes file;
    expected e;
};

// Projection and stereo are decided separately: V2 beats V1 for each one it stores, and V1 still
// supplies the other. A V1 box with Spherical false or a malformed number is dropped whole, its
// stereo included, without marking the file damaged.
TEST(SphericalMp4, EachBoxAndWhichSourceWins) {
    // The later rows vary the structure and not the metadata: 64-bit sizes, a size of 0 that runs
    // to the end, moov before the media, track order, and four zero bytes closing a sample entry.
    // Only the first video track counts, so metadata on the second gives an empty record.
    const mp4_case cases[] = {
        {"no metadata", video_mp4({}), {PROJECTION_NONE, nullptr, SOURCE_NONE, 0, 0, 0, STEREO_MONO, SOURCE_NONE}},
        {"st3d mono", video_mp4(st3d(0)), {PROJECTION_NONE, nullptr, SOURCE_NONE, 0, 0, 0, STEREO_MONO, SOURCE_V2}},
        {"st3d top-bottom", video_mp4(st3d(1)),
         {PROJECTION_NONE, nullptr, SOURCE_NONE, 0, 0, 0, STEREO_TOP_BOTTOM, SOURCE_V2}},
        {"st3d left-right", video_mp4(st3d(2)),
         {PROJECTION_NONE, nullptr, SOURCE_NONE, 0, 0, 0, STEREO_SIDE_BY_SIDE, SOURCE_V2}},
        {"st3d stereo-custom", video_mp4(st3d(3)),
         {PROJECTION_NONE, nullptr, SOURCE_NONE, 0, 0, 0, STEREO_UNKNOWN, SOURCE_V2}},
        {"st3d mode 4", video_mp4(st3d(4)), {PROJECTION_NONE, nullptr, SOURCE_NONE, 0, 0, 0, STEREO_UNKNOWN, SOURCE_V2}},
        {"sv3d equi and pose", video_mp4(cat({st3d(1), sv3d(EQUI_PROJ)})),
         {PROJECTION_EQUIRECT, nullptr, SOURCE_V2, 90, -29.5, 1.25, STEREO_TOP_BOTTOM, SOURCE_V2}},
        {"cbmp layout 0", video_mp4(sv3d(cat({POSE, cbmp(0, 2)}))),
         {PROJECTION_CUBEMAP, nullptr, SOURCE_V2, 90, -29.5, 1.25, STEREO_MONO, SOURCE_NONE}},
        {"cbmp layout 1", video_mp4(sv3d(cat({POSE, cbmp(1, 0)}))),
         {PROJECTION_CUBEMAP, "cube map layout", SOURCE_V2, 90, -29.5, 1.25, STEREO_MONO, SOURCE_NONE}},
        {"mshp", video_mp4(sv3d(cat({POSE, full_box("mshp", zeros(40))}))),
         {PROJECTION_MESH, "mesh projection is not supported", SOURCE_V2, 90, -29.5, 1.25, STEREO_MONO, SOURCE_NONE}},
        {"unknown projection box", video_mp4(sv3d(cat({POSE, full_box("ytmp", zeros(8))}))),
         {PROJECTION_UNKNOWN, "not supported", SOURCE_V2, 90, -29.5, 1.25, STEREO_MONO, SOURCE_NONE}},
        {"V1 alone", video_mp4({}, v1_box(V1_TOP_BOTTOM)),
         {PROJECTION_EQUIRECT, nullptr, SOURCE_V1, 90, -10.5, 5, STEREO_TOP_BOTTOM, SOURCE_V1}},
        {"V1 fisheye", video_mp4({}, v1_box(gspherical({{"Spherical", "true"}, {"ProjectionType", "fisheye"}}))),
         {PROJECTION_FISHEYE, "fisheye projection is not supported", SOURCE_V1, 0, 0, 0, STEREO_MONO, SOURCE_NONE}},
        {"V1 unstitched", video_mp4({}, v1_box(gspherical({{"Spherical", "true"}, {"Stitched", "false"}}))),
         {PROJECTION_EQUIRECT, "unstitched", SOURCE_V1, 0, 0, 0, STEREO_MONO, SOURCE_NONE}},
        {"V1 not spherical", video_mp4({}, v1_box(gspherical({{"Spherical", "false"}, {"StereoMode", "left-right"}}))),
         {PROJECTION_NONE, nullptr, SOURCE_NONE, 0, 0, 0, STEREO_MONO, SOURCE_NONE}},
        {"V1 malformed heading", video_mp4({}, v1_box(gspherical({{"Spherical", "true"}, {"InitialViewHeadingDegrees", "9x"}}))),
         {PROJECTION_NONE, nullptr, SOURCE_NONE, 0, 0, 0, STEREO_MONO, SOURCE_NONE}},
        {"V2 projection over V1, V1 stereo kept", video_mp4(sv3d(EQUI_PROJ), v1_box(V1_TOP_BOTTOM)),
         {PROJECTION_EQUIRECT, nullptr, SOURCE_V2, 90, -29.5, 1.25, STEREO_TOP_BOTTOM, SOURCE_V1}},
        {"V2 stereo over V1", video_mp4(st3d(2), v1_box(V1_TOP_BOTTOM)),
         {PROJECTION_EQUIRECT, nullptr, SOURCE_V1, 90, -10.5, 5, STEREO_SIDE_BY_SIDE, SOURCE_V2}},
        {"V2 over V1 in both", video_mp4(cat({st3d(0), sv3d(EQUI_PROJ)}), v1_box(V1_TOP_BOTTOM)),
         {PROJECTION_EQUIRECT, nullptr, SOURCE_V2, 90, -29.5, 1.25, STEREO_MONO, SOURCE_V2}},
        {"64-bit sizes", cat({box("ftyp", text("isom")), box64("mdat", zeros(8)),
                              box64("moov", trak("vide", box64("sv3d", box("proj", EQUI_PROJ))))}),
         {PROJECTION_EQUIRECT, nullptr, SOURCE_V2, 90, -29.5, 1.25, STEREO_MONO, SOURCE_NONE}},
        {"moov of size 0, equi of size 0",
         cat({box("ftyp", text("isom")), box("mdat", zeros(8)),
              box_to_end("moov", trak("vide", box("sv3d", box("proj", cat({POSE, box_to_end("equi", zeros(20))})))))}),
         {PROJECTION_EQUIRECT, nullptr, SOURCE_V2, 90, -29.5, 1.25, STEREO_MONO, SOURCE_NONE}},
        {"moov before mdat", cat({box("ftyp", text("isom")), box("moov", trak("vide", st3d(1))), box("mdat", zeros(8))}),
         {PROJECTION_NONE, nullptr, SOURCE_NONE, 0, 0, 0, STEREO_TOP_BOTTOM, SOURCE_V2}},
        {"sound track first", mp4_of(cat({trak("soun", st3d(2)), trak("vide", st3d(1))})),
         {PROJECTION_NONE, nullptr, SOURCE_NONE, 0, 0, 0, STEREO_TOP_BOTTOM, SOURCE_V2}},
        {"second video track ignored", mp4_of(cat({trak("vide", {}), trak("vide", cat({st3d(1), sv3d(EQUI_PROJ)}))})),
         {PROJECTION_NONE, nullptr, SOURCE_NONE, 0, 0, 0, STEREO_MONO, SOURCE_NONE}},
        {"QuickTime terminator in the sample entry", video_mp4(cat({st3d(2), zeros(4)})),
         {PROJECTION_NONE, nullptr, SOURCE_NONE, 0, 0, 0, STEREO_SIDE_BY_SIDE, SOURCE_V2}},
    };
    for (const mp4_case& c : cases) {
        SCOPED_TRACE(c.name);
        const spherical_metadata m = parse(c.file);
        // The container is known even when the file has no metadata.
        EXPECT_EQ(m.container, CONTAINER_MP4);
        expect_record(m, c.e);
    }
}

TEST(SphericalMp4, StoredModesAndCubePadding) {
    // Mode 4 is reported as unknown stereo, the same as mode 3, so the raw value is the only way
    // to tell them apart.
    EXPECT_EQ(parse(video_mp4(st3d(4))).stereo_raw, 4u);
    // The arguments of cbmp are the layout and then the padding. Layout 0 is the one accepted
    // without a refusal.
    const spherical_metadata m = parse(video_mp4(sv3d(cat({POSE, cbmp(0, 7)}))));
    EXPECT_EQ(m.cube_layout, 0u);
    EXPECT_EQ(m.cube_padding, 7u);
}

// The degrees of a partial sphere come from the raw 0.32 cuts without rounding: every raw value gives
// back exactly its fraction of 360 or 180 degrees.
TEST(SphericalBounds, DegreesAreExactFractionsOfTheRawCuts) {
    struct bounds_case {
        // Each cut is a fraction of 2^32 of the full width or height: 1 << 30 is a quarter and
        // 0x20000000 an eighth.
        uint32_t top, bottom, left, right;
        // Left raises yaw_min and right lowers yaw_max by their share of 360 degrees; top lowers
        // pitch_max and bottom raises pitch_min by their share of 180. An eighth on each side
        // gives -180 + 45 = -135 and 90 - 22.5 = 67.5.
        double yaw_min, yaw_max, pitch_min, pitch_max;
    } cases[] = {
        {0, 0, 0, 0, -180, 180, -90, 90},
        {0, 0, 1u << 30, 1u << 30, -90, 90, -90, 90},                 // VR180
        {1u << 31, 0, 0, 0, -180, 180, -90, 0},                       // the upper half cut off
        {0x20000000, 0x20000000, 0x20000000, 0x20000000, -135, 135, -67.5, 67.5},
        {256, 256, 256, 256, -180 + 360.0 * 256 / 4294967296.0, 180 - 360.0 * 256 / 4294967296.0,
         -90 + 180.0 * 256 / 4294967296.0, 90 - 180.0 * 256 / 4294967296.0},
    };
    for (const bounds_case& c : cases) {
        SCOPED_TRACE(c.left);
        // The same cuts go through an MP4 equi box and a Matroska private field, and both must
        // give identical bounds.
        for (const bytes& file : {video_mp4(sv3d(cat({POSE, equi(c.top, c.bottom, c.left, c.right)}))),
                                  video_matroska(projection(1, equi_private(c.top, c.bottom, c.left, c.right)))}) {
            const spherical_metadata m = parse(file);
            EXPECT_EQ(m.bound_top, c.top);
            EXPECT_EQ(m.bound_bottom, c.bottom);
            EXPECT_EQ(m.bound_left, c.left);
            EXPECT_EQ(m.bound_right, c.right);
            EXPECT_EQ(m.yaw_min, c.yaw_min);
            EXPECT_EQ(m.yaw_max, c.yaw_max);
            EXPECT_EQ(m.pitch_min, c.pitch_min);
            EXPECT_EQ(m.pitch_max, c.pitch_max);
        }
    }
    // odd raw values round-trip exactly
    for (uint32_t raw : {1u, 255u, 257u, 0x12345679u, 0x7FFFFFFFu}) {
        // The value is used as the top and left cut while the opposite sides stay 0, so even
        // 0x7FFFFFFF, almost half, leaves a sphere that is not empty.
        const spherical_metadata m = parse(video_mp4(sv3d(cat({POSE, equi(raw, 0, raw, 0)}))));
        // Undoes the conversion to degrees. It comes out exact because 360 times a 32-bit value
        // needs at most 41 bits and a double holds 53.
        EXPECT_EQ((m.yaw_min + 180) / 360 * 4294967296.0, (double)raw);
        EXPECT_EQ((90 - m.pitch_max) / 180 * 4294967296.0, (double)raw);
    }
}

TEST(SphericalV1, CroppedAreaGivesThePartialSphere) {
    // The picture covers columns 1024 to 3072 of 4096, so yaw runs from -180 + 360 * 1024 / 4096 =
    // -90 to 90. It covers rows 256 to 1792 of 2048, so pitch runs from 90 - 22.5 = 67.5 down to
    // 90 - 157.5 = -67.5.
    const spherical_metadata m = parse(video_mp4({}, v1_box(gspherical({{"Spherical", "true"},
                                                                        {"FullPanoWidthPixels", "4096"},
                                                                        {"FullPanoHeightPixels", "2048"},
                                                                        {"CroppedAreaImageWidthPixels", "2048"},
                                                                        {"CroppedAreaImageHeightPixels", "1536"},
                                                                        {"CroppedAreaLeftPixels", "1024"},
                                                                        {"CroppedAreaTopPixels", "256"}}))));
    // The XML names no ProjectionType; a V1 box that only says it is spherical counts as
    // equirectangular.
    EXPECT_EQ(m.projection, PROJECTION_EQUIRECT);
    // The crop is also kept in the pixels of the XML, beside the degrees derived from it.
    EXPECT_EQ(m.crop_width, 2048u);
    EXPECT_EQ(m.crop_top, 256u);
    EXPECT_EQ(m.yaw_min, -90);
    EXPECT_EQ(m.yaw_max, 90);
    EXPECT_EQ(m.pitch_max, 67.5);
    EXPECT_EQ(m.pitch_min, -67.5);
    // a crop that leaves the panorama, or only part of the fields, makes the V1 box unusable
    for (const char* left : {"3000", "-1"}) {
        // A left edge of 3000 plus the width of 2048 is 5048, past the 4096 of the panorama, and
        // -1 starts before it. The other fields are valid, so the left edge alone decides.
        const spherical_metadata bad = parse(video_mp4(
            {}, v1_box(gspherical({{"Spherical", "true"}, {"FullPanoWidthPixels", "4096"}, {"FullPanoHeightPixels", "2048"},
                                   {"CroppedAreaImageWidthPixels", "2048"}, {"CroppedAreaImageHeightPixels", "2048"},
                                   {"CroppedAreaLeftPixels", left}, {"CroppedAreaTopPixels", "0"}}))));
        expect_nothing(bad);
    }
    // A full width without the other crop fields cannot place the picture, and the box is not
    // taken as a whole sphere instead.
    expect_nothing(parse(video_mp4({}, v1_box(gspherical({{"Spherical", "true"}, {"FullPanoWidthPixels", "4096"}})))));
    // an XML above the limit is not read
    const std::string big = gspherical({{"Spherical", "true"}}) + std::string(SPHERICAL_XML_LIMIT, ' ');
    // The tags come first and only spaces follow, so nothing but the length can be the reason for
    // ignoring this box.
    expect_nothing(parse(video_mp4({}, v1_box(big))));
}

// A box on the parser's path that is broken gives no metadata at all, even where other boxes are fine.
TEST(SphericalMp4, DamagedBoxesGiveNoMetadata) {
    // Starts from a valid file and breaks one size in place, so the st3d box before it stays
    // readable.
    bytes oversize_sv3d = video_mp4(cat({st3d(1), sv3d(EQUI_PROJ)}));
    {
        // sv3d's size grown past its sample entry
        const bytes sv = sv3d(EQUI_PROJ);
        // Finds the box by its complete bytes, so the offset follows any change in the boxes
        // around it.
        auto at = std::search(oversize_sv3d.begin(), oversize_sv3d.end(), sv.begin(), sv.end()) - oversize_sv3d.begin();
        // Byte 3 is the lowest of the big-endian size. The box now claims 64 bytes more than it
        // has, while the sizes of its parents stay as they were.
        oversize_sv3d[(size_t)at + 3] += 64;
    }
    // An intact file, used for the case that drops its last 10 bytes and so leaves moov longer
    // than the data.
    const bytes full = video_mp4(cat({st3d(1), sv3d(EQUI_PROJ)}));
    // Many rows put a valid st3d beside the broken box to show that its stereo is dropped too. Two
    // cuts of 1 << 31 add up to the whole height. 0xC0000000 and 0x40000000 add up to 2^32, which
    // is 0 in 32 bits, so the sum has to be taken in a wider type to notice that nothing is left.
    const struct {
        const char* name;
        bytes file;
    } cases[] = {
        {"child past its parent", oversize_sv3d},
        {"cuts leave nothing", video_mp4(cat({st3d(1), sv3d(cat({POSE, equi(1u << 31, 1u << 31, 0, 0)}))}))},
        {"left and right overlap", video_mp4(sv3d(cat({POSE, equi(0, 0, 0xC0000000u, 0x40000000u)})))},
        {"prhd too short", video_mp4(cat({st3d(1), sv3d(cat({full_box("prhd", zeros(8)), equi(0, 0, 0, 0)}))}))},
        {"st3d without its mode", video_mp4(full_box("st3d", {}))},
        {"equi of an unknown version", video_mp4(cat({st3d(1), sv3d(cat({POSE, full_box("equi", zeros(16), 1)}))}))},
        {"proj without a projection", video_mp4(cat({st3d(1), sv3d(POSE)}))},
        {"proj without prhd", video_mp4(cat({st3d(1), sv3d(equi(0, 0, 0, 0))}))},
        {"two projections", video_mp4(sv3d(cat({POSE, equi(0, 0, 0, 0), cbmp(0, 0)})))},
        {"box shorter than its header", video_mp4(cat({st3d(1), be(4, 4), text("free")}))},
        {"64-bit size past the end", mp4_of(cat({be(1, 4), text("trak"), be(1ull << 40, 8)}))},
        {"sample entry shorter than its fields", mp4_of(box("trak", box("mdia", cat({hdlr("vide"),
             box("minf", box("stbl", full_box("stsd", cat({be(1, 4), box("avc1", zeros(40))}))))}))))},
        {"moov cut short", bytes(full.begin(), full.end() - 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const spherical_metadata m = parse(c.file);
        // The flag is what separates this from a file without metadata, as the remaining fields
        // are the same.
        EXPECT_TRUE(m.damaged);
        // The container is still reported, since it was recognized before the damage was met.
        EXPECT_EQ(m.container, CONTAINER_MP4);
        expect_nothing(m);
    }
}

// Every cut of a file, anywhere, gives either nothing or what the whole file gives.
TEST(SphericalTruncation, EveryPrefixGivesNothingOrTheWhole) {
    // The first file has both V1 and V2, the second a Matroska projection with cuts, so a prefix
    // can end inside either kind of structure.
    const bytes files[] = {
        video_mp4(cat({st3d(1), sv3d(EQUI_PROJ)}), v1_box(V1_TOP_BOTTOM)),
        video_matroska(cat({element_uint(STEREO_MODE, 3), projection(1, equi_private(0, 0, 1u << 30, 1u << 30))})),
    };
    for (const bytes& file : files) {
        const spherical_metadata whole = parse(file);
        // Without this a parser that found nothing in the whole file would pass, because each
        // prefix could then give nothing as well.
        ASSERT_NE(whole.projection, PROJECTION_NONE);
        // Runs from the empty input to one byte short of the whole. Each prefix is copied into a
        // vector of its own, so the bytes that were cut off are not behind it in memory.
        for (size_t n = 0; n < file.size(); n++) {
            const spherical_metadata m = parse(bytes(file.begin(), file.begin() + (ptrdiff_t)n));
            if (m.projection == PROJECTION_NONE) {
                // The damaged flag is left open here, because a cut can also fall where the rest
                // looks like a file without metadata.
                expect_nothing(m);
            } else {
                // The Matroska file's cuts give a yaw_min of -90, unlike the default of -180, so a
                // projection accepted before its bounds were read would show up here.
                EXPECT_EQ(m.yaw_min, whole.yaw_min) << n;
                EXPECT_EQ(m.stereo, whole.stereo) << n;
            }
        }
    }
}

// ---- Matroska

struct matroska_case {
    const char* name;
    bytes file;
    expected e;
};

// A SeekHead that puts Tracks behind a Cluster of unknown size: only the seek head finds it.
bytes seek_head_file() {
    // A size of 0x01FFFFFFFFFFFFFF is EBML's mark for unknown length. The cluster's end cannot be
    // computed from it, so a walk from element to element cannot step over it to Tracks.
    const bytes cluster = cat({be(CLUSTER, 4), be(0x01FFFFFFFFFFFFFFull, 8), element(0xE7, {0})});
    const bytes info = element(INFO, zeros(8));
    // the seek head's own length is fixed (8-byte sizes), so the position can be computed first
    const auto head = [&](uint64_t position) {
        // Pairs the ID of Tracks with its position, always written in eight bytes.
        return element(0x114D9B74, element(0x4DBB, cat({element(0x53AB, be(TRACKS, 4)), element(0x53AC, be(position, 8))})));
    };
    // Positions in Matroska count from the first byte of the segment's content, so the EBML header
    // and the segment's own ID and size are left out of the sum. head(0) only serves to measure
    // the length.
    const uint64_t position = head(0).size() + info.size() + cluster.size();
    return cat({ebml_header(), be(SEGMENT, 4), be(0x01FFFFFFFFFFFFFFull, 8), head(position), info, cluster,
                element(TRACKS, track_entry(1, projection(1)))});
}

TEST(SphericalMatroska, ProjectionAndPose) {
    // The pitch goes through the 32-bit helper so that this width is read as well; -29.5 is exact
    // in a float, so the comparison stays exact.
    const bytes pose = cat({element_float(POSE_YAW, 90), element_float32(POSE_PITCH, -29.5f), element_float(POSE_ROLL, 1.25)});
    // A private field of the wrong length is ignored and the projection kept. A segment may have
    // an unknown size or claim more than the file holds. Tracks behind a cluster of unknown size
    // gives an empty record without damage, unless a seek head points to it. Where several tracks
    // are present, the audio track's and the second video track's mesh must not replace the first
    // video track's projection.
    const matroska_case cases[] = {
        {"no projection", video_matroska({}), {PROJECTION_NONE, nullptr, SOURCE_NONE, 0, 0, 0, STEREO_MONO, SOURCE_NONE}},
        {"rectangular", video_matroska(projection(0)),
         {PROJECTION_NONE, nullptr, SOURCE_MATROSKA, 0, 0, 0, STEREO_MONO, SOURCE_NONE}},
        {"equirect and pose", video_matroska(projection(1, cat({equi_private(0, 0, 0, 0), pose}))),
         {PROJECTION_EQUIRECT, nullptr, SOURCE_MATROSKA, 90, -29.5, 1.25, STEREO_MONO, SOURCE_NONE}},
        {"equirect, private of the wrong length", video_matroska(projection(1, element(PROJECTION_PRIVATE, zeros(19)))),
         {PROJECTION_EQUIRECT, nullptr, SOURCE_MATROSKA, 0, 0, 0, STEREO_MONO, SOURCE_NONE}},
        {"cubemap", video_matroska(projection(2, cat({element(PROJECTION_PRIVATE, cat({zeros(4), be(0, 4), be(3, 4)})), pose}))),
         {PROJECTION_CUBEMAP, nullptr, SOURCE_MATROSKA, 90, -29.5, 1.25, STEREO_MONO, SOURCE_NONE}},
        {"cubemap of layout 1", video_matroska(projection(2, element(PROJECTION_PRIVATE, cat({zeros(4), be(1, 4), be(0, 4)})))),
         {PROJECTION_CUBEMAP, "cube map layout", SOURCE_MATROSKA, 0, 0, 0, STEREO_MONO, SOURCE_NONE}},
        {"mesh", video_matroska(projection(3, element(PROJECTION_PRIVATE, zeros(100)))),
         {PROJECTION_MESH, "mesh projection is not supported", SOURCE_MATROSKA, 0, 0, 0, STEREO_MONO, SOURCE_NONE}},
        {"unknown type", video_matroska(projection(9)),
         {PROJECTION_UNKNOWN, "not supported", SOURCE_MATROSKA, 0, 0, 0, STEREO_MONO, SOURCE_NONE}},
        {"stereo and projection", video_matroska(cat({element_uint(STEREO_MODE, 11), projection(1)})),
         {PROJECTION_EQUIRECT, nullptr, SOURCE_MATROSKA, 0, 0, 0, STEREO_SIDE_BY_SIDE, SOURCE_MATROSKA, true}},
        {"segment of unknown size",
         cat({ebml_header(), be(0x18538067, 4), be(0x01FFFFFFFFFFFFFFull, 8),
              element(TRACKS, track_entry(1, element_uint(STEREO_MODE, 1))), element(CLUSTER, zeros(4))}),
         {PROJECTION_NONE, nullptr, SOURCE_NONE, 0, 0, 0, STEREO_SIDE_BY_SIDE, SOURCE_MATROSKA}},
        {"segment longer than the file",
         cat({ebml_header(), be(0x18538067, 4), be(0x0100000000100000ull, 8),
              element(TRACKS, track_entry(1, element_uint(STEREO_MODE, 1)))}),
         {PROJECTION_NONE, nullptr, SOURCE_NONE, 0, 0, 0, STEREO_SIDE_BY_SIDE, SOURCE_MATROSKA}},
        {"tracks after clusters of known size",
         cat({ebml_header(), element(SEGMENT, cat({element(CLUSTER, zeros(4)), element(CLUSTER, zeros(4)),
                                                   element(TRACKS, track_entry(1, projection(1)))}))}),
         {PROJECTION_EQUIRECT, nullptr, SOURCE_MATROSKA, 0, 0, 0, STEREO_MONO, SOURCE_NONE}},
        {"tracks after a cluster of unknown size",
         cat({ebml_header(), element(SEGMENT, cat({be(CLUSTER, 4), be(0x01FFFFFFFFFFFFFFull, 8), zeros(4),
                                                   element(TRACKS, track_entry(1, projection(1)))}))}),
         {PROJECTION_NONE, nullptr, SOURCE_NONE, 0, 0, 0, STEREO_MONO, SOURCE_NONE}},
        {"tracks found through the seek head", seek_head_file(), 
         {PROJECTION_EQUIRECT, nullptr, SOURCE_MATROSKA, 0, 0, 0, STEREO_MONO, SOURCE_NONE}},
        {"audio track first, second video ignored",
         matroska_of(cat({element(INFO, zeros(8)),
                          element(TRACKS, cat({track_entry(2, projection(3), 1), track_entry(1, projection(1), 2),
                                               track_entry(1, projection(3), 3)}))})),
         {PROJECTION_EQUIRECT, nullptr, SOURCE_MATROSKA, 0, 0, 0, STEREO_MONO, SOURCE_NONE}},
    };
    for (const matroska_case& c : cases) {
        SCOPED_TRACE(c.name);
        const spherical_metadata m = parse(c.file);
        EXPECT_EQ(m.container, CONTAINER_MATROSKA);
        expect_record(m, c.e);
    }
    // the cube's padding, and a private of another projection's length left unread
    EXPECT_EQ(parse(video_matroska(projection(2, element(PROJECTION_PRIVATE, cat({zeros(4), be(0, 4), be(3, 4)}))))).cube_padding, 3u);
    // The equirectangular private is longer than the cube map's 12 bytes, so it is not read as
    // one, and the padding keeps its default of 0.
    EXPECT_EQ(parse(video_matroska(projection(2, equi_private(0, 0, 1, 1)))).cube_padding, 0u);
    // The length is right, 20 bytes, but the leading version field is 1. If the cut of 1 << 30
    // after it were read as the top, pitch_max would be 90 - 45 = 45.
    const spherical_metadata versioned = parse(video_matroska(projection(1, element(PROJECTION_PRIVATE,
                                                                                 cat({be(1, 4), be(1u << 30, 4), zeros(12)})))));
    EXPECT_EQ(versioned.pitch_max, 90);
    // An unknown version is only ignored here, while an MP4 equi box of an unknown version marks
    // the file damaged.
    EXPECT_FALSE(versioned.damaged);
}

// Several modes differ only in which eye comes first, so the type and the order are checked
// together: 1 and 11 are both side by side, but 11 has the right eye first.
TEST(SphericalMatroska, EveryStereoMode) {
    // Modes 10 and 12 both become anaglyph, and only the raw value keeps them apart. 15 has no
    // layout of its own and must come out as unknown, not as damage.
    const struct {
        uint64_t mode;
        video_stereo stereo;
        bool right_first;
    } cases[] = {
        {0, STEREO_MONO, false},           {1, STEREO_SIDE_BY_SIDE, false},      {2, STEREO_TOP_BOTTOM, true},
        {3, STEREO_TOP_BOTTOM, false},     {4, STEREO_CHECKERBOARD, true},       {5, STEREO_CHECKERBOARD, false},
        {6, STEREO_ROW_INTERLEAVED, true}, {7, STEREO_ROW_INTERLEAVED, false},   {8, STEREO_COLUMN_INTERLEAVED, true},
        {9, STEREO_COLUMN_INTERLEAVED, false}, {10, STEREO_ANAGLYPH, false},     {11, STEREO_SIDE_BY_SIDE, true},
        {12, STEREO_ANAGLYPH, false},      {13, STEREO_BLOCK_LACED, false},      {14, STEREO_BLOCK_LACED, true},
        {15, STEREO_UNKNOWN, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const spherical_metadata m = parse(video_matroska(element_uint(STEREO_MODE, c.mode)));
        EXPECT_EQ(m.stereo, c.stereo);
        EXPECT_EQ(m.right_eye_first, c.right_first);
        EXPECT_EQ(m.stereo_raw, c.mode);
        // Holds for mode 0 as well: a stored mono has a source, unlike a track without the field.
        EXPECT_EQ(m.stereo_source, SOURCE_MATROSKA);
    }
}

TEST(SphericalMatroska, DamagedElementsGiveNoMetadata) {
    // The stereo mode beside several of the broken elements is valid and must be dropped with
    // them. Unknown size is accepted for a segment but not for Tracks. An integer of 9 bytes does
    // not fit 64 bits. The first set bit of an ID's first byte gives its length, so 0x08 announces
    // five bytes where Matroska allows four. Two cuts of 1 << 31 take away the whole width.
    const struct {
        const char* name;
        bytes file;
    } cases[] = {
        {"float of 3 bytes", video_matroska(cat({element_uint(STEREO_MODE, 1), projection(1, element(POSE_YAW, zeros(3)))}))},
        {"float that is not finite", video_matroska(projection(1, element_float(POSE_YAW, INFINITY)))},
        {"integer of 9 bytes", video_matroska(element(STEREO_MODE, zeros(9)))},
        {"element past its parent",
         video_matroska(cat({element_uint(STEREO_MODE, 1), be(0x7670, 2), be(0x0100000000000100ull, 8)}))},
        {"Tracks of unknown size",
         cat({ebml_header(), element(SEGMENT, cat({be(TRACKS, 4), be(0x01FFFFFFFFFFFFFFull, 8),
                                                   track_entry(1, element_uint(STEREO_MODE, 1))}))})},
        {"ID of five bytes", video_matroska(cat({element_uint(STEREO_MODE, 1), bytes{0x08, 1, 2, 3, 4, 0x80}}))},
        {"cuts leave nothing", video_matroska(projection(1, equi_private(0, 0, 1u << 31, 1u << 31)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const spherical_metadata m = parse(c.file);
        // Needed beside expect_nothing, which a parser that merely overlooked the element would
        // pass too.
        EXPECT_TRUE(m.damaged);
        EXPECT_EQ(m.container, CONTAINER_MATROSKA);
        expect_nothing(m);
    }
}

TEST(SphericalContainer, OtherBytesAreNeither) {
    // The third input is only the first two of the four bytes that open an EBML file, so a partial
    // signature must not count as Matroska. The empty vector covers a size of 0.
    for (const bytes& file : {bytes{}, text("P6\n1 1\n255\nabc"), bytes{0x1A, 0x45}, text("\x89PNG\r\n\x1a\n")}) {
        const spherical_metadata m = parse(file);
        EXPECT_EQ(m.container, CONTAINER_UNKNOWN);
        // Data of an unrecognized kind is not treated as a broken video.
        EXPECT_FALSE(m.damaged);
        expect_nothing(m);
    }
}

// From a file the parser seeks over a media box of 5 GiB (a sparse file) to the moov after it.
TEST(SphericalFile, SeeksOverLargeBoxes) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    // Above 2^32, so both the size field and the file offsets need 64 bits.
    const uint64_t mdat_size = 5ull << 30;
    // A 32-bit size of 1 says that the real size follows the type in eight bytes, which makes this
    // header 16 bytes long.
    const bytes head = cat({box("ftyp", text("isom")), be(1, 4), text("mdat"), be(mdat_size, 8)});
    ASSERT_EQ(fwrite(head.data(), 1, head.size(), file), head.size());
    // The size counts the 16 header bytes already written, so the box starts at head.size() - 16
    // and ends mdat_size bytes later. The gap is skipped and not written, which lets the file
    // system leave it without storage.
    ASSERT_EQ(fseeko(file, (off_t)(head.size() - 16 + mdat_size), SEEK_SET), 0);
    const bytes moov = box("moov", trak("vide", cat({st3d(2), sv3d(EQUI_PROJ)})));
    ASSERT_EQ(fwrite(moov.data(), 1, moov.size(), file), moov.size());
    // Pushes the buffered moov out to the file before it is read back. The stream is left at its
    // end and not rewound, so the parser has to find the start by itself.
    ASSERT_EQ(fflush(file), 0);
    spherical_metadata m;
    // Uses the stream entry point, whose return value is the container, where parse goes through
    // memory.
    EXPECT_EQ(read_spherical_metadata(file, &m), CONTAINER_MP4);
    expect_record(m, {PROJECTION_EQUIRECT, nullptr, SOURCE_V2, 90, -29.5, 1.25, STEREO_SIDE_BY_SIDE, SOURCE_V2});
    // A file from tmpfile is deleted when it is closed, so no clean-up follows.
    fclose(file);
}

}  // namespace
