// The metadata parser against libavformat's stream side data (spherical mapping and stereo 3D) on
// files made here: ffmpeg writes a plain MP4 and Matroska file, our boxes are put into the MP4's
// sample entry or video track, and mkvpropedit sets the Matroska fields. Where FFmpeg is known to read
// otherwise (it refuses st3d mode 4, reads V1's InitialView* as 0, refuses a ProjectionPrivate of the
// wrong length) a case says what each side gives.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "video/spherical.h"
#include "video/video_fixtures.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// Patches a small clip that ffmpeg encodes once per container, then reads each patched file two
// ways and demands equal results. The suite set-up must run first, since it fills the shared
// directory with the two base files that the cases start from. An MP4 case goes through inject and
// a Matroska case through mkvpropedit, and both end in compare. There ours yields the parser's
// record and ask_ffmpeg the demuxer's side data turned into the same enums and units. The
// difference value of a case selects which checks of compare apply.
bytes read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}
void write_all(const fs::path& path, const bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)data.data(), (std::streamsize)data.size());
}
// Reads four bytes as big-endian. There is no bounds check, so at + 4 must lie within b. The casts
// come before the shifts because a byte of 0x80 or more shifted by 24 would overflow an int.
uint32_t get32(const bytes& b, size_t at) {
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
}
// Rewrites a box's size field in place. The field stays four bytes wide, so no offset in the file
// changes.
void add32(bytes& b, size_t at, uint32_t add) {
    const bytes v = be(get32(b, at) + add, 4);
    std::copy(v.begin(), v.end(), b.begin() + (ptrdiff_t)at);
}

// The offset of the first child box of `type` in [start, end) of a file with 32-bit box sizes, or 0.
size_t find_box(const bytes& f, size_t start, size_t end, const char* type) {
    // Steps from sibling to sibling by the stored size and never enters a box. The bound of eight
    // bytes keeps both the size and the type readable.
    for (size_t at = start; at + 8 <= end; at += get32(f, at)) {
        // Stored sizes 0 and 1 have special meanings in MP4 and land here too. A size of 0 would
        // also keep the loop on the same box for good.
        if (get32(f, at) < 8) return 0;
        if (memcmp(&f[at + 4], type, 4) == 0) return at;
    }
    return 0;
}

// Puts `entry_boxes` at the end of the first video track's first sample entry and `trak_boxes` at
// the end of that track, growing every box around them. The file's moov must come after its media
// (ffmpeg's default), so that no chunk offset moves.
bytes inject(const bytes& file, const bytes& entry_boxes, const bytes& trak_boxes) {
    bytes f = file;
    const size_t moov = find_box(f, 0, f.size(), "moov");
    EXPECT_NE(moov, 0u);
    // The second test covers an mdat that is the very first box: find_box then returns its offset
    // 0, which reads the same as not found.
    EXPECT_EQ(find_box(f, 0, moov, "mdat") != 0 || memcmp(&f[4], "mdat", 4) == 0, true);
    // The search starts behind moov's 8-byte header and goes on at the end of each track that is
    // not video. A result of 0 ends the loop.
    for (size_t trak = find_box(f, moov + 8, moov + get32(f, moov), "trak"); trak;
         trak = find_box(f, trak + get32(f, trak), moov + get32(f, moov), "trak")) {
        const size_t mdia = find_box(f, trak + 8, trak + get32(f, trak), "mdia");
        const size_t hdlr = find_box(f, mdia + 8, mdia + get32(f, mdia), "hdlr");
        // The handler type sits 16 bytes into hdlr: 8 of header, 4 of version and flags, and 4
        // that are reserved.
        if (memcmp(&f[hdlr + 16], "vide", 4) != 0) continue;
        const size_t minf = find_box(f, mdia + 8, mdia + get32(f, mdia), "minf");
        const size_t stbl = find_box(f, minf + 8, minf + get32(f, minf), "stbl");
        const size_t stsd = find_box(f, stbl + 8, stbl + get32(f, stbl), "stsd");
        // The first sample entry follows stsd's 8-byte header, 4 bytes of version and flags and
        // the 4-byte entry count.
        const size_t entry = stsd + 16;
        // the track's end first, then the entry's, so that the first insertion does not move the second
        const size_t trak_end = trak + get32(f, trak);
        f.insert(f.begin() + (ptrdiff_t)trak_end, trak_boxes.begin(), trak_boxes.end());
        f.insert(f.begin() + (ptrdiff_t)(entry + get32(f, entry)), entry_boxes.begin(), entry_boxes.end());
        const uint32_t e = (uint32_t)entry_boxes.size(), t = (uint32_t)trak_boxes.size();
        // These boxes hold only the entry's insertion, while trak and moov hold both. With 13
        // bytes put in the entry and 50 at the track's end, stsd grows by 13 but moov by 63. The
        // offsets found earlier still hold, because each of these headers lies before both
        // insertion points.
        for (size_t at : {entry, stsd, stbl, minf, mdia}) add32(f, at, e);
        add32(f, trak, e + t);
        add32(f, moov, e + t);
        return f;
    }
    ADD_FAILURE() << "no video track";
    return f;
}

// What libavformat says of the first video stream, in our record's terms.
struct ffmpeg_view {
    // Stays false when libavformat refuses the file; the other fields then keep their defaults.
    bool opened = false;
    video_projection projection = PROJECTION_NONE;
    double yaw = 0, pitch = 0, roll = 0;
    // The cuts stay raw integers, so they compare with the record without any rounding.
    uint32_t top = 0, bottom = 0, left = 0, right = 0, padding = 0;
    bool has_stereo = false;
    video_stereo stereo = STEREO_MONO;
    bool inverted = false;
};

// Only opens the file and decodes nothing, so what it reports comes from the container's own
// fields.
ffmpeg_view ask_ffmpeg(const fs::path& path) {
    ffmpeg_view v;
    AVFormatContext* context = nullptr;
    // On failure avformat_open_input has already freed the context, so there is nothing to close
    // here.
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return v;
    v.opened = true;
    for (unsigned i = 0; i < context->nb_streams; i++) {
        const AVStream* st = context->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        size_t size = 0;
        // The lookup gives null when the stream has no such side data, and PROJECTION_NONE then
        // stands for absent.
        if (auto* s = (const AVSphericalMapping*)av_stream_get_side_data(st, AV_PKT_DATA_SPHERICAL, &size)) {
            // FFmpeg has a separate value for a cropped equirectangular picture; it counts as
            // equirectangular here, and the bounds carry the crop.
            v.projection = s->projection == AV_SPHERICAL_CUBEMAP ? PROJECTION_CUBEMAP : PROJECTION_EQUIRECT;
            // The angles are 16.16 fixed point: 5898240 / 65536 is 90. Dividing by a power of two
            // is exact in a double.
            v.yaw = s->yaw / 65536.0, v.pitch = s->pitch / 65536.0, v.roll = s->roll / 65536.0;
            v.top = s->bound_top, v.bottom = s->bound_bottom, v.left = s->bound_left, v.right = s->bound_right;
            v.padding = s->padding;
        }
        if (auto* s = (const AVStereo3D*)av_stream_get_side_data(st, AV_PKT_DATA_STEREO3D, &size)) {
            v.has_stereo = true;
            v.inverted = s->flags & AV_STEREO3D_FLAG_INVERT;
            switch (s->type) {
            case AV_STEREO3D_2D: v.stereo = STEREO_MONO; break;
            case AV_STEREO3D_TOPBOTTOM: v.stereo = STEREO_TOP_BOTTOM; break;
            case AV_STEREO3D_SIDEBYSIDE: v.stereo = STEREO_SIDE_BY_SIDE; break;
            case AV_STEREO3D_CHECKERBOARD: v.stereo = STEREO_CHECKERBOARD; break;
            case AV_STEREO3D_LINES: v.stereo = STEREO_ROW_INTERLEAVED; break;
            case AV_STEREO3D_COLUMNS: v.stereo = STEREO_COLUMN_INTERLEAVED; break;
            case AV_STEREO3D_FRAMESEQUENCE: v.stereo = STEREO_BLOCK_LACED; break;
            default: v.stereo = STEREO_UNKNOWN;
            }
        }
        // Leaves the stream loop, so later video streams are not looked at.
        break;
    }
    // Frees the side data as well, so the values had to be copied into v before this.
    avformat_close_input(&context);
    return v;
}

// Reads through the FILE entry point of the parser. A file that does not open is recorded as a
// failure and gives a default record, so neither the parser nor fclose gets a null stream.
spherical_metadata ours(const fs::path& path) {
    spherical_metadata m;
    FILE* file = fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    if (!file) return m;
    read_spherical_metadata(file, &m);
    fclose(file);
    return m;
}

// How a case differs from FFmpeg, by design.
enum difference { SAME, FFMPEG_REFUSES_STEREO, FFMPEG_POSE_ZERO, FFMPEG_REFUSES_FILE, FFMPEG_HAS_NO_MESH };

// Checks one file on both sides. The fatal checks return from this function only, so the calling
// loop goes on with its next case.
void compare(const fs::path& path, difference d, bool expect_metadata) {
    const spherical_metadata m = ours(path);
    const ffmpeg_view f = ask_ffmpeg(path);
    ASSERT_FALSE(m.damaged);
    // Looks at the sources and not the values: an st3d box that says mono gives the same stereo
    // value as no box, and only its source shows that it was read.
    EXPECT_EQ(m.projection_source != SOURCE_NONE || m.stereo_source != SOURCE_NONE, expect_metadata);
    // Our parser has still read the file without damage by this point; FFmpeg has nothing to
    // compare with.
    if (d == FFMPEG_REFUSES_FILE) {
        EXPECT_FALSE(f.opened);
        return;
    }
    ASSERT_TRUE(f.opened);
    if (d == FFMPEG_HAS_NO_MESH) {
        EXPECT_EQ(m.projection, PROJECTION_MESH);
        EXPECT_EQ(f.projection, PROJECTION_NONE);
    } else {
        EXPECT_EQ(m.projection, f.projection);
    }
    // Only FFmpeg's zeros are asserted in this branch; the record's own pose is not compared.
    if (d == FFMPEG_POSE_ZERO) {
        EXPECT_EQ(f.yaw, 0);
        EXPECT_EQ(f.pitch, 0);
        EXPECT_EQ(f.roll, 0);
    } else if (m.projection == PROJECTION_EQUIRECT || m.projection == PROJECTION_CUBEMAP) {
        // Exact equality needs test angles that are multiples of 1/65536, such as -29.5, which is
        // -1933312 / 65536. An angle like 0.1 would differ by FFmpeg's rounding.
        EXPECT_EQ(m.yaw, f.yaw);
        EXPECT_EQ(m.pitch, f.pitch);
        EXPECT_EQ(m.roll, f.roll);
    }
    // V1 gives its crop in pixels, so the raw cuts are compared only for the other sources.
    if (m.projection == PROJECTION_EQUIRECT && m.projection_source != SOURCE_V1) {
        EXPECT_EQ(m.bound_top, f.top);
        EXPECT_EQ(m.bound_bottom, f.bottom);
        EXPECT_EQ(m.bound_left, f.left);
        EXPECT_EQ(m.bound_right, f.right);
    }
    if (m.projection == PROJECTION_CUBEMAP) {
        EXPECT_EQ(m.cube_padding, f.padding);
    }
    if (d == FFMPEG_REFUSES_STEREO) {
        EXPECT_FALSE(f.has_stereo);
        EXPECT_NE(m.stereo_source, SOURCE_NONE);
    } else {
        // Presence has to agree as well as value. With no stereo field on either side, both keep
        // mono and an uninverted order.
        EXPECT_EQ(m.stereo_source != SOURCE_NONE, f.has_stereo);
        EXPECT_EQ(m.stereo, f.stereo);
        EXPECT_EQ(m.right_eye_first, f.inverted);
    }
}

class FfmpegSideData : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(system("ffmpeg -version >/dev/null 2>&1"), 0) << "ffmpeg is needed (tools/install-deps test)";
        ASSERT_EQ(system("mkvpropedit --version >/dev/null 2>&1"), 0) << "mkvpropedit is needed (tools/install-deps test)";
        // mkdtemp replaces the six X in the string itself, so dir can be set only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "orvex-video-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        for (const char* ext : {"mp4", "mkv"}) {
            // Two small grey frames are enough, as only container fields are compared.
            const std::string command = "ffmpeg -v error -y -f lavfi -i color=c=gray:s=64x32:r=2 -frames:v 2 -c:v mpeg4 " +
                                        (dir / (std::string("base.") + ext)).string();
            ASSERT_EQ(system(command.c_str()), 0) << command;
        }
    }
    // If set-up stopped before dir was set, the path is empty and nothing is removed.
    static void TearDownTestSuite() { fs::remove_all(dir); }
    static fs::path dir;
};
fs::path FfmpegSideData::dir;

TEST_F(FfmpegSideData, Mp4Boxes) {
    const bytes base = read_all(dir / "base.mp4");
    // The angles are 16.16 fixed point: 90, then -30 plus a half, which is -29.5, and -0x14000 /
    // 65536, which is -1.25.
    const bytes pose = prhd(90 << 16, -(30 << 16) + 0x8000, -0x14000);
    const std::string v1 = gspherical({{"Spherical", "true"},
                                       {"Stitched", "true"},
                                       {"StitchingSoftware", "test"},
                                       {"ProjectionType", "equirectangular"},
                                       {"InitialViewHeadingDegrees", "90"},
                                       {"InitialViewPitchDegrees", "-10"}});
    const struct {
        const char* name;
        // The first goes inside the sample entry, where V2 boxes live, the second at the end of
        // the track, where the V1 box lives.
        bytes entry, trak;
        difference d;
    } cases[] = {
        {"nothing", {}, {}, SAME},
        {"st3d mono", st3d(0), {}, SAME},
        {"st3d top-bottom", st3d(1), {}, SAME},
        {"st3d left-right", st3d(2), {}, SAME},
        {"st3d mode 4", st3d(4), {}, FFMPEG_REFUSES_STEREO},
        {"equi whole", cat({st3d(1), sv3d(cat({pose, equi(0, 0, 0, 0)}))}), {}, SAME},
        {"equi VR180", cat({st3d(2), sv3d(cat({pose, equi(0, 0, 1u << 30, 1u << 30)}))}), {}, SAME},
        {"equi odd bounds", sv3d(cat({pose, equi(256, 0x12345679, 256, 0x7FFFFFFF)})), {}, SAME},
        {"cbmp", sv3d(cat({pose, cbmp(0, 2)})), {}, SAME},
        {"mshp", sv3d(cat({pose, full_box("mshp", zeros(40))})), {}, FFMPEG_HAS_NO_MESH},
        {"V1", {}, v1_box(v1), FFMPEG_POSE_ZERO},
        {"V2 over V1", sv3d(cat({pose, equi(0, 0, 0, 0)})), v1_box(v1), SAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (std::string(c.name) + ".mp4");
        // inject works on a copy, so base stays unpatched for the next case.
        write_all(path, inject(base, c.entry, c.trak));
        compare(path, c.d, !c.entry.empty() || !c.trak.empty());
    }
}

TEST_F(FfmpegSideData, MatroskaFields) {
    const char* zero = "00 00 00 00 ";
    // Five groups of four bytes: version and flags, then the top, bottom, left and right cuts.
    // Left and right are 0x40000000, a quarter of the width each, which leaves 180 of 360 degrees.
    const std::string vr180 = std::string(zero) + zero + zero + "40 00 00 00 40 00 00 00";
    const struct {
        const char* name;
        std::string set;
        difference d;
    } cases[] = {
        {"nothing", "", SAME},
        {"equirect whole", "--set projection-type=1 --set projection-pose-yaw=90 --set projection-pose-pitch=-29.5 "
                           "--set projection-pose-roll=1.25", SAME},
        {"equirect VR180", "--set projection-type=1 --set projection-private='" + vr180 + "' --set stereo-mode=1", SAME},
        {"cubemap", std::string("--set projection-type=2 --set projection-private='") + zero + zero + "00 00 00 03'", SAME},
        {"private of the wrong length", std::string("--set projection-type=1 --set projection-private='") + zero + zero + "'",
         FFMPEG_REFUSES_FILE},
        {"top-bottom, right first", "--set stereo-mode=2", SAME},
        {"top-bottom", "--set stereo-mode=3", SAME},
        {"side by side, right first", "--set stereo-mode=11 --set projection-type=1", SAME},
        {"row interleaved", "--set stereo-mode=7", SAME},
        {"column interleaved, right first", "--set stereo-mode=8", SAME},
        {"checkerboard", "--set stereo-mode=5", SAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (std::string(c.name) + ".mkv");
        // mkvpropedit edits a file in place, so each case needs its own copy of the base.
        fs::copy_file(dir / "base.mkv", path, fs::copy_options::overwrite_existing);
        if (!c.set.empty()) {
            // The path is quoted because case names contain spaces; a name must therefore not
            // contain a single quote.
            const std::string command = "mkvpropedit -q '" + path.string() + "' --edit track:v1 " + c.set;
            ASSERT_EQ(system(command.c_str()), 0) << command;
        }
        compare(path, c.d, !c.set.empty());
    }
}

}  // namespace
