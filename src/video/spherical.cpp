// The spherical metadata parser: MP4/MOV boxes and Matroska elements read through bounded reads from
// a file or from memory. Every size is checked against its parent before anything is read, nothing is
// allocated but the V1 XML (at most SPHERICAL_XML_LIMIT), and a count of boxes or elements bounds the
// work on a file of many tiny ones.
#include "video/spherical.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <sys/types.h>
#include <vector>

namespace {

// Boxes or elements the parser looks at in one file before it calls the file damaged.
constexpr int HEADER_BUDGET = 100000;
constexpr double TWO_32 = 4294967296.0;

// The file or the bytes, read at offsets; a read that would pass the end fails.
struct byte_source {
    const uint8_t* memory;
    FILE* file;
    uint64_t size;

    bool read(uint64_t offset, void* dst, size_t n) const {
        if (offset > size || n > size - offset) return false;
        if (memory) {
            if (n) memcpy(dst, memory + offset, n);
            return true;
        }
        static_assert(sizeof(off_t) == 8, "64-bit file offsets (_FILE_OFFSET_BITS=64)");
        if (offset > (uint64_t)std::numeric_limits<off_t>::max()) return false;
        if (fseeko(file, (off_t)offset, SEEK_SET) != 0) return false;
        return fread(dst, 1, n, file) == n;
    }
};

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
uint64_t be64(const uint8_t* p) { return (uint64_t)be32(p) << 32 | be32(p + 4); }
constexpr uint32_t fourcc(const char (&s)[5]) {
    return (uint32_t)(uint8_t)s[0] << 24 | (uint32_t)(uint8_t)s[1] << 16 | (uint32_t)(uint8_t)s[2] << 8 | (uint8_t)s[3];
}

// The equirect bounds as degrees of longitude and latitude; false when the cuts leave nothing.
// 360 * raw is exact in a double (41 bits) and so is the division by 2^32.
bool set_bounds(uint32_t top, uint32_t bottom, uint32_t left, uint32_t right, spherical_metadata* m) {
    if ((uint64_t)top + bottom >= (uint64_t)1 << 32 || (uint64_t)left + right >= (uint64_t)1 << 32) return false;
    m->bound_top = top, m->bound_bottom = bottom, m->bound_left = left, m->bound_right = right;
    m->yaw_min = -180.0 + 360.0 * left / TWO_32;
    m->yaw_max = 180.0 - 360.0 * right / TWO_32;
    m->pitch_max = 90.0 - 180.0 * top / TWO_32;
    m->pitch_min = -90.0 + 180.0 * bottom / TWO_32;
    return true;
}

// ---- MP4 / MOV ----

struct box {
    uint32_t type;
    uint64_t start, end;  // the payload (after the header, and after the user type of a uuid box)
    uint8_t usertype[16];
};

// The header of the box at `at`, which must end by `limit`: size 1 takes the 64-bit size, size 0
// runs to the limit.
bool read_box(const byte_source& s, uint64_t at, uint64_t limit, box* b) {
    uint8_t h[16];
    if (at > limit || limit - at < 8 || !s.read(at, h, 8)) return false;
    uint64_t size = be32(h);
    uint64_t header = 8;
    b->type = be32(h + 4);
    if (size == 1) {
        if (limit - at < 16 || !s.read(at + 8, h + 8, 8)) return false;
        size = be64(h + 8);
        header = 16;
    } else if (size == 0) {
        size = limit - at;
    }
    if (size < header || size > limit - at) return false;
    if (b->type == fourcc("uuid")) {
        if (size - header < 16 || !s.read(at + header, b->usertype, 16)) return false;
        header += 16;
    }
    b->start = at + header;
    b->end = at + size;
    return true;
}

// Calls visit on each child box in [start, end) until it returns false; false when a header is
// damaged, the budget runs out or visit fails. Fewer than 8 bytes left at the end (QuickTime's
// 32-bit terminator) end the list.
template <class Visit>
bool each_box(const byte_source& s, uint64_t start, uint64_t end, int* budget, Visit visit) {
    for (uint64_t at = start; end - at >= 8;) {
        box b;
        if (--*budget < 0 || !read_box(s, at, end, &b) || !visit(b)) return false;
        at = b.end;
    }
    return true;
}

// A full box's payload of at least `need` bytes after its version and flags, version 0.
bool read_full_box(const byte_source& s, const box& b, uint8_t* payload, size_t need) {
    uint8_t vf[4];
    if (b.end - b.start < 4 + need || !s.read(b.start, vf, 4) || vf[0] != 0) return false;
    return s.read(b.start + 4, payload, need);
}

const uint8_t V1_UUID[16] = {0xff, 0xcc, 0x82, 0x63, 0xf8, 0x55, 0x4a, 0x93,
                             0x88, 0x14, 0x58, 0x7a, 0x02, 0x52, 0x1f, 0xdd};

// What one track holds, gathered before it is known to be the video track.
struct mp4_track {
    uint32_t handler = 0;
    bool have_stsd = false;
    box stsd{};
    bool have_v1 = false;
    box v1{};
};

// st3d and sv3d of the first sample entry, into the record's V2 fields.
struct mp4_v2 {
    bool stereo = false, projection = false;
};

bool read_st3d(const byte_source& s, const box& b, spherical_metadata* m) {
    uint8_t mode;
    if (!read_full_box(s, b, &mode, 1)) return false;
    m->stereo_raw = mode;
    m->stereo = mode == 0 ? STEREO_MONO : mode == 1 ? STEREO_TOP_BOTTOM : mode == 2 ? STEREO_SIDE_BY_SIDE : STEREO_UNKNOWN;
    m->stereo_source = SOURCE_V2;
    return true;
}

bool read_proj(const byte_source& s, const box& proj, int* budget, spherical_metadata* m) {
    bool known = false, other = false, header = false;
    bool ok = each_box(s, proj.start, proj.end, budget, [&](const box& b) {
        uint8_t p[16];
        if (b.type == fourcc("prhd")) {
            if (header || !read_full_box(s, b, p, 12)) return false;
            header = true;
            m->yaw = (int32_t)be32(p) / 65536.0;
            m->pitch = (int32_t)be32(p + 4) / 65536.0;
            m->roll = (int32_t)be32(p + 8) / 65536.0;
        } else if (b.type == fourcc("equi") || b.type == fourcc("cbmp") || b.type == fourcc("mshp")) {
            if (known) return false;  // two projections
            known = true;
            if (b.type == fourcc("equi")) {
                if (!read_full_box(s, b, p, 16)) return false;
                m->projection = PROJECTION_EQUIRECT;
                return set_bounds(be32(p), be32(p + 4), be32(p + 8), be32(p + 12), m);
            }
            if (b.type == fourcc("cbmp")) {
                if (!read_full_box(s, b, p, 8)) return false;
                m->projection = PROJECTION_CUBEMAP;
                m->cube_layout = be32(p);
                m->cube_padding = be32(p + 4);
                if (m->cube_layout != 0) m->refusal = "this cube map layout is not supported";
                return true;
            }
            m->projection = PROJECTION_MESH;
            m->refusal = "mesh projection is not supported";
        } else {
            other = true;
        }
        return true;
    });
    if (!ok || !header) return false;  // prhd is mandatory
    if (!known) {
        if (!other) return false;  // a proj box with no projection in it
        m->projection = PROJECTION_UNKNOWN;
        m->refusal = "this projection is not supported";
    }
    m->projection_source = SOURCE_V2;
    return true;
}

bool read_sample_entry(const byte_source& s, const box& entry, int* budget, spherical_metadata* m) {
    // a visual sample entry's fixed fields: 8 of SampleEntry, 70 of VisualSampleEntry
    constexpr uint64_t VISUAL_FIELDS = 78;
    if (entry.end - entry.start < VISUAL_FIELDS) return false;
    bool seen_st3d = false, seen_sv3d = false;
    return each_box(s, entry.start + VISUAL_FIELDS, entry.end, budget, [&](const box& b) {
        if (b.type == fourcc("st3d")) {
            if (seen_st3d) return true;
            seen_st3d = true;
            return read_st3d(s, b, m);
        }
        if (b.type == fourcc("sv3d")) {
            if (seen_sv3d) return true;
            seen_sv3d = true;
            bool have_proj = false;
            bool ok = each_box(s, b.start, b.end, budget, [&](const box& c) {
                if (c.type != fourcc("proj") || have_proj) return true;  // svhd names the software only
                have_proj = true;
                return read_proj(s, c, budget, m);
            });
            return ok && have_proj;
        }
        return true;
    });
}

bool read_stsd(const byte_source& s, const box& stsd, int* budget, spherical_metadata* m) {
    uint8_t count[4];
    if (!read_full_box(s, stsd, count, 4)) return false;
    if (be32(count) == 0) return true;
    box entry;
    if (--*budget < 0 || !read_box(s, stsd.start + 8, stsd.end, &entry)) return false;
    return read_sample_entry(s, entry, budget, m);
}

// Locates hdlr, stsd and the V1 box of one track; nothing is read from them yet.
bool scan_track(const byte_source& s, const box& trak, int* budget, mp4_track* t) {
    return each_box(s, trak.start, trak.end, budget, [&](const box& b) {
        if (b.type == fourcc("uuid") && memcmp(b.usertype, V1_UUID, 16) == 0 && !t->have_v1) {
            t->have_v1 = true;
            t->v1 = b;
        } else if (b.type == fourcc("mdia")) {
            return each_box(s, b.start, b.end, budget, [&](const box& c) {
                if (c.type == fourcc("hdlr")) {
                    uint8_t p[8];
                    if (!read_full_box(s, c, p, 8)) return false;
                    t->handler = be32(p + 4);
                } else if (c.type == fourcc("minf")) {
                    return each_box(s, c.start, c.end, budget, [&](const box& d) {
                        if (d.type != fourcc("stbl")) return true;
                        return each_box(s, d.start, d.end, budget, [&](const box& e) {
                            if (e.type == fourcc("stsd") && !t->have_stsd) t->have_stsd = true, t->stsd = e;
                            return true;
                        });
                    });
                }
                return true;
            });
        }
        return true;
    });
}

// ---- V1: GSpherical XML ----

// The text of <GSpherical:NAME>...</GSpherical:NAME>, spaces trimmed; false if absent.
bool xml_field(const char* xml, size_t size, const char* name, const char** value, size_t* length) {
    char open[64], close[64];
    snprintf(open, sizeof open, "<GSpherical:%s>", name);
    snprintf(close, sizeof close, "</GSpherical:%s>", name);
    const size_t lo = strlen(open), lc = strlen(close);
    for (size_t i = 0; i + lo <= size; i++) {
        if (memcmp(xml + i, open, lo) != 0) continue;
        const size_t from = i + lo;
        for (size_t j = from; j + lc <= size; j++) {
            if (memcmp(xml + j, close, lc) != 0) continue;
            size_t a = from, b = j;
            while (a < b && (xml[a] == ' ' || xml[a] == '\t' || xml[a] == '\n' || xml[a] == '\r')) a++;
            while (b > a && (xml[b - 1] == ' ' || xml[b - 1] == '\t' || xml[b - 1] == '\n' || xml[b - 1] == '\r')) b--;
            *value = xml + a;
            *length = b - a;
            return true;
        }
        return false;
    }
    return false;
}

bool text_is(const char* v, size_t n, const char* word) { return strlen(word) == n && memcmp(v, word, n) == 0; }

// A decimal number: optional sign, digits, optional fraction; at most 1e9 in size.
bool parse_number(const char* v, size_t n, double* out) {
    size_t i = 0;
    bool negative = false;
    if (i < n && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
    double value = 0, scale = 1;
    bool digits = false, point = false;
    for (; i < n; i++) {
        if (v[i] == '.' && !point) {
            point = true;
        } else if (v[i] >= '0' && v[i] <= '9') {
            digits = true;
            if (point) scale /= 10;
            value = value * (point ? 1 : 10) + (point ? (v[i] - '0') * scale : v[i] - '0');
            if (value > 1e9) return false;
        } else {
            return false;
        }
    }
    if (!digits) return false;
    *out = negative ? -value : value;
    return true;
}

bool xml_number(const char* xml, size_t size, const char* name, double* out, bool* present) {
    const char* v;
    size_t n;
    *present = xml_field(xml, size, name, &v, &n);
    return !*present || parse_number(v, n, out);
}

// The V1 fields into the record; false when the XML does not make a spherical video or a field is
// malformed (V1 is then ignored).
bool read_v1_xml(const char* xml, size_t size, spherical_metadata* m) {
    const char* v;
    size_t n;
    if (!xml_field(xml, size, "Spherical", &v, &n) || !text_is(v, n, "true")) return false;
    spherical_metadata r = *m;
    r.projection = PROJECTION_EQUIRECT;
    if (xml_field(xml, size, "ProjectionType", &v, &n) && !text_is(v, n, "equirectangular")) {
        r.projection = text_is(v, n, "fisheye") ? PROJECTION_FISHEYE : PROJECTION_UNKNOWN;
        r.refusal = r.projection == PROJECTION_FISHEYE ? "fisheye projection is not supported"
                                                       : "this projection is not supported";
    }
    if (xml_field(xml, size, "Stitched", &v, &n) && text_is(v, n, "false") && !r.refusal)
        r.refusal = "unstitched video is not supported";
    bool present;
    double yaw = 0, pitch = 0, roll = 0;
    if (!xml_number(xml, size, "InitialViewHeadingDegrees", &yaw, &present) ||
        !xml_number(xml, size, "InitialViewPitchDegrees", &pitch, &present) ||
        !xml_number(xml, size, "InitialViewRollDegrees", &roll, &present))
        return false;
    r.yaw = yaw, r.pitch = pitch, r.roll = roll;
    // the cropped area, all six or none
    static const char* const crop_names[6] = {"FullPanoWidthPixels", "FullPanoHeightPixels",
                                              "CroppedAreaImageWidthPixels", "CroppedAreaImageHeightPixels",
                                              "CroppedAreaLeftPixels", "CroppedAreaTopPixels"};
    double crop[6];
    int crop_count = 0;
    for (int i = 0; i < 6; i++) {
        crop[i] = 0;
        if (!xml_number(xml, size, crop_names[i], &crop[i], &present)) return false;
        if (!present) continue;
        if (crop[i] < 0 || crop[i] != std::floor(crop[i])) return false;
        crop_count++;
    }
    if (crop_count == 6) {
        const double fw = crop[0], fh = crop[1], cw = crop[2], ch = crop[3], cl = crop[4], ct = crop[5];
        if (fw <= 0 || fh <= 0 || cw <= 0 || ch <= 0 || cl + cw > fw || ct + ch > fh) return false;
        r.full_width = (uint32_t)fw, r.full_height = (uint32_t)fh, r.crop_width = (uint32_t)cw;
        r.crop_height = (uint32_t)ch, r.crop_left = (uint32_t)cl, r.crop_top = (uint32_t)ct;
        r.yaw_min = -180.0 + 360.0 * cl / fw;
        r.yaw_max = -180.0 + 360.0 * (cl + cw) / fw;
        r.pitch_max = 90.0 - 180.0 * ct / fh;
        r.pitch_min = 90.0 - 180.0 * (ct + ch) / fh;
    } else if (crop_count != 0) {
        return false;
    }
    r.projection_source = SOURCE_V1;
    if (xml_field(xml, size, "StereoMode", &v, &n)) {
        if (text_is(v, n, "mono")) r.stereo = STEREO_MONO;
        else if (text_is(v, n, "top-bottom")) r.stereo = STEREO_TOP_BOTTOM;
        else if (text_is(v, n, "left-right")) r.stereo = STEREO_SIDE_BY_SIDE;
        else r.stereo = STEREO_UNKNOWN;
        r.stereo_source = SOURCE_V1;
    }
    *m = r;
    return true;
}

bool read_v1(const byte_source& s, const box& b, spherical_metadata* m) {
    const uint64_t size = b.end - b.start;
    if (size > SPHERICAL_XML_LIMIT) return false;
    std::vector<char> xml((size_t)size);
    if (!s.read(b.start, xml.data(), xml.size())) return false;
    return read_v1_xml(xml.data(), xml.size(), m);
}

// The first video track's metadata; false when a box on the way is damaged.
bool read_mp4(const byte_source& s, spherical_metadata* m) {
    int budget = HEADER_BUDGET;
    bool moov_seen = false, ok = true;
    uint64_t at = 0;
    while (!moov_seen && s.size - at >= 8) {
        box top;
        if (--budget < 0 || !read_box(s, at, s.size, &top)) return false;
        at = top.end;
        if (top.type != fourcc("moov")) continue;
        moov_seen = true;
        bool found = false;
        ok = each_box(s, top.start, top.end, &budget, [&](const box& b) {
            if (b.type != fourcc("trak") || found) return true;
            mp4_track t;
            if (!scan_track(s, b, &budget, &t)) return false;
            if (t.handler != fourcc("vide")) return true;
            found = true;
            if (t.have_stsd && !read_stsd(s, t.stsd, &budget, m)) return false;
            // V1 only where V2 says nothing of a group: its projection fields or its stereo mode
            if (t.have_v1) {
                spherical_metadata v1 = *m;
                clear_spherical_metadata(&v1);
                if (read_v1(s, t.v1, &v1)) {
                    if (m->projection_source == SOURCE_NONE) {
                        m->projection = v1.projection, m->refusal = v1.refusal;
                        m->projection_source = SOURCE_V1;
                        m->yaw = v1.yaw, m->pitch = v1.pitch, m->roll = v1.roll;
                        m->yaw_min = v1.yaw_min, m->yaw_max = v1.yaw_max;
                        m->pitch_min = v1.pitch_min, m->pitch_max = v1.pitch_max;
                        m->full_width = v1.full_width, m->full_height = v1.full_height;
                        m->crop_width = v1.crop_width, m->crop_height = v1.crop_height;
                        m->crop_left = v1.crop_left, m->crop_top = v1.crop_top;
                    }
                    if (m->stereo_source == SOURCE_NONE && v1.stereo_source == SOURCE_V1) {
                        m->stereo = v1.stereo;
                        m->stereo_source = SOURCE_V1;
                    }
                }
            }
            return true;
        });
    }
    return ok;
}

bool looks_like_mp4(const byte_source& s) {
    uint8_t h[8];
    if (!s.read(0, h, 8)) return false;
    const uint32_t type = be32(h + 4);
    for (uint32_t t : {fourcc("ftyp"), fourcc("moov"), fourcc("mdat"), fourcc("free"), fourcc("skip"),
                       fourcc("wide"), fourcc("pnot")})
        if (type == t) return true;
    return false;
}

// ---- Matroska / WebM ----

constexpr uint32_t EBML_HEADER = 0x1A45DFA3, SEGMENT = 0x18538067, TRACKS = 0x1654AE6B, CLUSTER = 0x1F43B675,
                   TRACK_ENTRY = 0xAE, TRACK_TYPE = 0x83, VIDEO = 0xE0, STEREO_MODE = 0x53B8,
                   PROJECTION = 0x7670, PROJECTION_TYPE = 0x7671, PROJECTION_PRIVATE = 0x7672,
                   POSE_YAW = 0x7673, POSE_PITCH = 0x7674, POSE_ROLL = 0x7675, SEEK_HEAD = 0x114D9B74,
                   SEEK = 0x4DBB, SEEK_ID = 0x53AB, SEEK_POSITION = 0x53AC;
constexpr uint64_t UNKNOWN_SIZE = ~(uint64_t)0;

struct element {
    uint32_t id;
    uint64_t start, size;  // size is UNKNOWN_SIZE for an element of unknown size
};

// A variable-length integer at `*at` before `limit`: an ID keeps its marker bit (at most 4 bytes), a
// size loses it (at most 8; all ones is the unknown size).
bool read_vint(const byte_source& s, uint64_t* at, uint64_t limit, bool id, uint64_t* value) {
    uint8_t b[8];
    if (*at >= limit || !s.read(*at, b, 1) || b[0] == 0) return false;
    int length = 1;
    while (!(b[0] & (0x80 >> (length - 1)))) length++;
    if (id && length > 4) return false;
    if ((uint64_t)length > limit - *at || !s.read(*at + 1, b + 1, length - 1)) return false;
    uint64_t v = id ? b[0] : b[0] & (0xFF >> length);
    bool all_ones = v == (uint64_t)(0xFF >> length);
    for (int i = 1; i < length; i++) {
        v = v << 8 | b[i];
        all_ones = all_ones && b[i] == 0xFF;
    }
    *at += length;
    *value = !id && all_ones ? UNKNOWN_SIZE : v;
    return true;
}

bool read_element(const byte_source& s, uint64_t at, uint64_t limit, element* e) {
    uint64_t id, size;
    if (!read_vint(s, &at, limit, true, &id) || !read_vint(s, &at, limit, false, &size)) return false;
    e->id = (uint32_t)id;
    e->start = at;
    e->size = size;
    return size == UNKNOWN_SIZE || size <= limit - at;
}

// Calls visit on each child in [start, end); children of unknown size are damage here.
template <class Visit>
bool each_element(const byte_source& s, uint64_t start, uint64_t end, int* budget, Visit visit) {
    for (uint64_t at = start; at < end;) {
        element e;
        if (--*budget < 0 || !read_element(s, at, end, &e) || e.size == UNKNOWN_SIZE || !visit(e)) return false;
        at = e.start + e.size;
    }
    return true;
}

bool read_uint(const byte_source& s, const element& e, uint64_t* out) {
    uint8_t b[8];
    if (e.size > 8 || !s.read(e.start, b, (size_t)e.size)) return false;
    uint64_t v = 0;
    for (uint64_t i = 0; i < e.size; i++) v = v << 8 | b[i];
    *out = v;
    return true;
}

bool read_float(const byte_source& s, const element& e, double* out) {
    uint8_t b[8];
    if ((e.size != 0 && e.size != 4 && e.size != 8) || !s.read(e.start, b, (size_t)e.size)) return false;
    if (e.size == 0) {
        *out = 0;
    } else if (e.size == 4) {
        const uint32_t bits = be32(b);
        float f;
        memcpy(&f, &bits, 4);
        *out = f;
    } else {
        const uint64_t bits = be64(b);
        memcpy(out, &bits, 8);
    }
    return std::isfinite(*out);
}

void set_matroska_stereo(uint64_t mode, spherical_metadata* m) {
    // StereoMode 0..14: the arrangement and whether the right eye comes first
    static const video_stereo arrangement[15] = {
        STEREO_MONO,           STEREO_SIDE_BY_SIDE,    STEREO_TOP_BOTTOM,         STEREO_TOP_BOTTOM,
        STEREO_CHECKERBOARD,   STEREO_CHECKERBOARD,    STEREO_ROW_INTERLEAVED,    STEREO_ROW_INTERLEAVED,
        STEREO_COLUMN_INTERLEAVED, STEREO_COLUMN_INTERLEAVED, STEREO_ANAGLYPH,    STEREO_SIDE_BY_SIDE,
        STEREO_ANAGLYPH,       STEREO_BLOCK_LACED,     STEREO_BLOCK_LACED};
    static const bool right_first[15] = {false, false, true,  false, true,  false, true, false,
                                         true,  false, false, true,  false, false, true};
    m->stereo_raw = mode > 0xFFFFFFFF ? 0xFFFFFFFF : (uint32_t)mode;
    m->stereo = mode < 15 ? arrangement[mode] : STEREO_UNKNOWN;
    m->right_eye_first = mode < 15 && right_first[mode];
    m->stereo_source = SOURCE_MATROSKA;
}

// The length of ProjectionPrivate that a projection type reads: equi's bounds or cbmp's fields.
bool private_length_ok(uint64_t size, uint64_t type) { return (type == 1 && size == 20) || (type == 2 && size == 12); }

bool read_projection(const byte_source& s, const element& p, int* budget, spherical_metadata* m) {
    uint64_t type = 0;
    bool have_private = false;
    element priv{};
    double yaw = 0, pitch = 0, roll = 0;
    if (!each_element(s, p.start, p.start + p.size, budget, [&](const element& e) {
            if (e.id == PROJECTION_TYPE) return read_uint(s, e, &type);
            if (e.id == PROJECTION_PRIVATE) return have_private = true, priv = e, true;
            if (e.id == POSE_YAW) return read_float(s, e, &yaw);
            if (e.id == POSE_PITCH) return read_float(s, e, &pitch);
            if (e.id == POSE_ROLL) return read_float(s, e, &roll);
            return true;
        }))
        return false;
    m->projection_source = SOURCE_MATROSKA;
    m->yaw = yaw, m->pitch = pitch, m->roll = roll;
    // ProjectionPrivate: a version/flags word of 0, then equi's bounds or cbmp's layout and padding;
    // any other length or version is ignored, leaving the defaults
    uint8_t b[20];
    const bool private_read = have_private && private_length_ok(priv.size, type) &&
                              s.read(priv.start, b, (size_t)priv.size) && be32(b) == 0;
    switch (type) {
    case 0:
        m->projection = PROJECTION_NONE;
        break;
    case 1:
        m->projection = PROJECTION_EQUIRECT;
        if (private_read && !set_bounds(be32(b + 4), be32(b + 8), be32(b + 12), be32(b + 16), m)) return false;
        break;
    case 2:
        m->projection = PROJECTION_CUBEMAP;
        if (private_read) {
            m->cube_layout = be32(b + 4);
            m->cube_padding = be32(b + 8);
            if (m->cube_layout != 0) m->refusal = "this cube map layout is not supported";
        }
        break;
    case 3:
        m->projection = PROJECTION_MESH;
        m->refusal = "mesh projection is not supported";
        break;
    default:
        m->projection = PROJECTION_UNKNOWN;
        m->refusal = "this projection is not supported";
    }
    return true;
}

bool read_video(const byte_source& s, const element& v, int* budget, spherical_metadata* m) {
    return each_element(s, v.start, v.start + v.size, budget, [&](const element& e) {
        if (e.id == STEREO_MODE) {
            uint64_t mode;
            if (!read_uint(s, e, &mode)) return false;
            set_matroska_stereo(mode, m);
        } else if (e.id == PROJECTION) {
            return read_projection(s, e, budget, m);
        }
        return true;
    });
}

// The first video track of Tracks.
bool read_tracks(const byte_source& s, const element& tracks, int* budget, bool* found, spherical_metadata* m) {
    return each_element(s, tracks.start, tracks.start + tracks.size, budget, [&](const element& t) {
        if (t.id != TRACK_ENTRY || *found) return true;
        uint64_t type = 0;
        bool have_video = false;
        element video{};
        if (!each_element(s, t.start, t.start + t.size, budget, [&](const element& e) {
                if (e.id == TRACK_TYPE) return read_uint(s, e, &type);
                if (e.id == VIDEO && !have_video) have_video = true, video = e;
                return true;
            }))
            return false;
        if (type != 1) return true;
        *found = true;
        return !have_video || read_video(s, video, budget, m);
    });
}

// Where the first SeekHead says Tracks lies, as an offset in the file; 0 when it says nothing.
bool read_seek_head(const byte_source& s, const element& head, uint64_t segment_start, int* budget, uint64_t* tracks) {
    return each_element(s, head.start, head.start + head.size, budget, [&](const element& seek) {
        if (seek.id != SEEK || *tracks) return true;
        uint64_t id = 0, position = 0;
        bool have_position = false;
        if (!each_element(s, seek.start, seek.start + seek.size, budget, [&](const element& e) {
                if (e.id == SEEK_ID) return e.size <= 4 && read_uint(s, e, &id);
                if (e.id == SEEK_POSITION) return have_position = true, read_uint(s, e, &position);
                return true;
            }))
            return false;
        if (id == TRACKS && have_position && position < s.size - segment_start) *tracks = segment_start + position;
        return true;
    });
}

// The EBML header, then the Segment's children until Tracks: the rest is skipped by its size, and at
// the first Cluster the walk jumps forwards to where the SeekHead puts Tracks (a muxer or an editor
// may write it after the media), or else goes on over the clusters by their sizes. A Segment longer
// than the file (a truncated file) ends at the file's end.
bool read_matroska(const byte_source& s, spherical_metadata* m) {
    int budget = HEADER_BUDGET;
    element e;
    if (!read_element(s, 0, s.size, &e) || e.id != EBML_HEADER || e.size == UNKNOWN_SIZE) return false;
    uint64_t at = e.start + e.size;
    if (!read_element(s, at, s.size, &e) || e.id != SEGMENT) {
        // a Segment that claims more than the file holds is cut to the file
        uint64_t p = at, id, size;
        if (!read_vint(s, &p, s.size, true, &id) || id != SEGMENT || !read_vint(s, &p, s.size, false, &size))
            return false;
        e.id = SEGMENT, e.start = p, e.size = s.size - p;
    }
    const uint64_t end = e.size == UNKNOWN_SIZE ? s.size : e.start + e.size;
    bool found = false, seek_head_read = false;
    uint64_t tracks_at = 0;
    for (at = e.start; at < end && !found;) {
        element c;
        if (--budget < 0 || !read_element(s, at, end, &c)) return false;
        if (c.id == CLUSTER && tracks_at > at) {
            at = tracks_at;  // forwards only, so the walk ends
            continue;
        }
        if (c.size == UNKNOWN_SIZE) return c.id == CLUSTER;  // a live stream's clusters: Tracks came first or not at all
        if (c.id == TRACKS && !read_tracks(s, c, &budget, &found, m)) return false;
        if (c.id == SEEK_HEAD && !seek_head_read) {
            seek_head_read = true;
            if (!read_seek_head(s, c, e.start, &budget, &tracks_at)) return false;
        }
        at = c.start + c.size;
    }
    return true;
}

bool looks_like_matroska(const byte_source& s) {
    uint8_t h[4];
    return s.read(0, h, 4) && be32(h) == EBML_HEADER;
}

video_container read_source(const byte_source& s, spherical_metadata* out) {
    clear_spherical_metadata(out);
    video_container container = CONTAINER_UNKNOWN;
    bool ok = true;
    if (looks_like_matroska(s)) {
        container = CONTAINER_MATROSKA;
        ok = read_matroska(s, out);
    } else if (looks_like_mp4(s)) {
        container = CONTAINER_MP4;
        ok = read_mp4(s, out);
    }
    if (!ok) {
        clear_spherical_metadata(out);
        out->damaged = true;
    }
    out->container = container;
    return container;
}

}  // namespace

void clear_spherical_metadata(spherical_metadata* out) {
    *out = spherical_metadata{};
    out->yaw_min = -180, out->yaw_max = 180, out->pitch_min = -90, out->pitch_max = 90;
}

video_container read_spherical_metadata(FILE* file, spherical_metadata* out) {
    byte_source s{nullptr, file, 0};
    if (fseeko(file, 0, SEEK_END) != 0) {
        clear_spherical_metadata(out);
        return CONTAINER_UNKNOWN;
    }
    const off_t size = ftello(file);
    s.size = size < 0 ? 0 : (uint64_t)size;
    return read_source(s, out);
}

video_container read_spherical_metadata_memory(const uint8_t* data, size_t size, spherical_metadata* out) {
    return read_source(byte_source{data, nullptr, size}, out);
}
