// Small MP4 boxes and Matroska elements built from their fields, for the metadata tests: whole files
// of a video track whose sample entry or Video element holds what a case needs.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace fixture {

using bytes = std::vector<uint8_t>;

// Builds MP4 and Matroska byte strings from the inside out: a builder takes its payload as
// finished bytes and puts a header with the payload's size in front, so children must be complete
// before their parent is made. cat and be do the joining and the big-endian numbers for both
// formats. video_mp4 and video_matroska produce whole files, placing the caller's bytes in the
// sample entry or the Video element. Nothing is validated, so a case can pass malformed content.
inline bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline bytes be(uint64_t v, int n) {
    bytes out((size_t)n);
    // Fills from the last byte backwards, so only the low n bytes of v survive: be(0x1234, 4)
    // gives 00 00 12 34, and a value too wide for n loses its high bytes silently.
    for (int i = n - 1; i >= 0; i--, v >>= 8) out[(size_t)i] = (uint8_t)v;
    return out;
}
inline bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }
inline bytes zeros(size_t n) { return bytes(n, 0); }

// ---- MP4

inline bytes box(const char* type, const bytes& payload) {
    // The size counts its own four bytes and the four of the type, so a 4-byte payload gives 12.
    // The type must be exactly four characters, or the size no longer fits.
    return cat({be(8 + payload.size(), 4), text(type), payload});
}
// the same with the 64-bit size (size field 1)
inline bytes box64(const char* type, const bytes& payload) {
    // The header is 16 bytes here: the marker 1, the type and the 8-byte size.
    return cat({be(1, 4), text(type), be(16 + payload.size(), 8), payload});
}
// the same running to the end of its parent (size field 0)
inline bytes box_to_end(const char* type, const bytes& payload) { return cat({be(0, 4), text(type), payload}); }
inline bytes full_box(const char* type, const bytes& payload, uint8_t version = 0, uint32_t flags = 0) {
    // The version takes the top byte and the flags the low 24 bits; larger flags would spill into
    // the version.
    return box(type, cat({be((uint64_t)version << 24 | flags, 4), payload}));
}

inline bytes st3d(uint8_t mode) { return full_box("st3d", {mode}); }
// Angles are written as raw 32-bit words without scaling; a negative one keeps its two's
// complement, so -1 becomes ff ff ff ff.
inline bytes prhd(int32_t yaw, int32_t pitch, int32_t roll) {
    return full_box("prhd", cat({be((uint32_t)yaw, 4), be((uint32_t)pitch, 4), be((uint32_t)roll, 4)}));
}
inline bytes equi(uint32_t top, uint32_t bottom, uint32_t left, uint32_t right) {
    return full_box("equi", cat({be(top, 4), be(bottom, 4), be(left, 4), be(right, 4)}));
}
inline bytes cbmp(uint32_t layout, uint32_t padding) { return full_box("cbmp", cat({be(layout, 4), be(padding, 4)})); }
inline bytes sv3d(const bytes& proj_children) {
    // The explicit length 5 keeps the terminating NUL, which a plain std::string("test") would
    // drop.
    return box("sv3d", cat({full_box("svhd", text(std::string("test", 5))), box("proj", proj_children)}));
}

// A video sample entry: SampleEntry's and VisualSampleEntry's 78 bytes of fields, then the boxes.
inline bytes sample_entry(const bytes& children) { return box("avc1", cat({zeros(78), children})); }
// The last 13 zeros are 12 reserved bytes and the NUL of an empty name.
inline bytes hdlr(const char* handler) { return full_box("hdlr", cat({zeros(4), text(handler), zeros(13)})); }
inline bytes trak(const char* handler, const bytes& entry_children, const bytes& extra = {}) {
    // The leading 1 is the entry count, which must match the single sample entry that follows.
    const bytes stsd = full_box("stsd", cat({be(1, 4), sample_entry(entry_children)}));
    // tkhd is a plain box, so its 84 zeros include the version and flags.
    return box("trak", cat({box("tkhd", zeros(84)),
                            box("mdia", cat({hdlr(handler), box("minf", box("stbl", stsd))})), extra}));
}
inline bytes mp4_of(const bytes& moov_children) {
    // moov comes last, so a reader has to step over mdat to find it.
    return cat({box("ftyp", text("isom\0\0\0\0isom")), box("mdat", zeros(32)), box("moov", moov_children)});
}
inline bytes video_mp4(const bytes& entry_children, const bytes& trak_extra = {}) {
    return mp4_of(trak("vide", entry_children, trak_extra));
}

inline const bytes V1_UUID = {0xff, 0xcc, 0x82, 0x63, 0xf8, 0x55, 0x4a, 0x93,
                              0x88, 0x14, 0x58, 0x7a, 0x02, 0x52, 0x1f, 0xdd};
// GSpherical XML of the given elements ("Name", "value" pairs) in V1's rdf wrapper.
inline std::string gspherical(std::initializer_list<std::pair<const char*, const char*>> fields) {
    std::string xml =
        "<?xml version=\"1.0\"?><rdf:SphericalVideo\n"
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
        "xmlns:GSpherical=\"http://ns.google.com/videos/1.0/spherical/\">";
    // Names and values go in unescaped, so a pair "A", "b" gives <GSpherical:A>b</GSpherical:A>,
    // and markup in a value stays markup.
    for (const auto& [name, value] : fields)
        xml += std::string("<GSpherical:") + name + ">" + value + "</GSpherical:" + name + ">";
    return xml + "</rdf:SphericalVideo>";
}
// The 16 bytes of the UUID must come directly after the box type, ahead of the XML.
inline bytes v1_box(const std::string& xml) { return box("uuid", cat({V1_UUID, text(xml)})); }

// ---- Matroska

// An element: its ID's bytes as written, the size as an 8-byte vint.
inline bytes element(uint32_t id, const bytes& payload) {
    bytes out;
    // Leading zero bytes of the ID are skipped: 0x53B8 is written as 53 B8, and 0xAE as one byte.
    for (int shift = 24; shift >= 0; shift -= 8)
        if (id >> shift || !out.empty()) out.push_back((uint8_t)(id >> shift));
    // The leading 01 marks an 8-byte vint and leaves 56 bits for the size, so 3 is written as 01
    // 00 00 00 00 00 00 03.
    return cat({out, be(0x0100000000000000ull | payload.size(), 8), payload});
}
// Small values still take three bytes, so 1 is stored as 00 00 01 with its leading zeros.
inline bytes element_uint(uint32_t id, uint64_t v) { return element(id, be(v, v > 0xFFFFFF ? 8 : 3)); }
inline bytes element_float(uint32_t id, double v) {
    uint64_t bits;
    // Copies the bit pattern, as a cast would convert the number instead; be then puts it in
    // big-endian order.
    memcpy(&bits, &v, 8);
    return element(id, be(bits, 8));
}
inline bytes element_float32(uint32_t id, float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return element(id, be(bits, 4));
}

// The IDs include their length marker bits, which is why element can write them unchanged.
constexpr uint32_t TRACKS = 0x1654AE6B, TRACK_ENTRY = 0xAE, TRACK_NUMBER = 0xD7, TRACK_TYPE = 0x83,
                   VIDEO = 0xE0, STEREO_MODE = 0x53B8, PROJECTION = 0x7670, PROJECTION_TYPE = 0x7671,
                   PROJECTION_PRIVATE = 0x7672, POSE_YAW = 0x7673, POSE_PITCH = 0x7674, POSE_ROLL = 0x7675,
                   CLUSTER = 0x1F43B675, SEGMENT = 0x18538067, INFO = 0x1549A966;

inline bytes track_entry(uint64_t type, const bytes& video_children, uint64_t number = 1) {
    return element(TRACK_ENTRY, cat({element_uint(TRACK_NUMBER, number), element_uint(TRACK_TYPE, type),
                                     element(VIDEO, cat({element_uint(0xB0, 64), element_uint(0xBA, 32),
                                                         video_children}))}));
}
inline bytes ebml_header() { return element(0x1A45DFA3, element(0x4282, text("webm"))); }
// EBML header, a Segment of the children, then a Cluster
inline bytes matroska_of(const bytes& segment_children) {
    // The children come before the Cluster, so a reader meets the Tracks first.
    return cat({ebml_header(), element(SEGMENT, cat({segment_children, element(CLUSTER, element(0xE7, {0}))}))});
}
inline bytes video_matroska(const bytes& video_children) {
    return matroska_of(element(TRACKS, track_entry(1, video_children)));
}
inline bytes projection(uint64_t type, const bytes& more = {}) {
    return element(PROJECTION, cat({element_uint(PROJECTION_TYPE, type), more}));
}
inline bytes equi_private(uint32_t top, uint32_t bottom, uint32_t left, uint32_t right) {
    // The payload is the 20 bytes that follow the 8-byte header in equi's box: version and flags,
    // then the four bounds.
    return element(PROJECTION_PRIVATE, cat({zeros(4), be(top, 4), be(bottom, 4), be(left, 4), be(right, 4)}));
}

}  // namespace fixture
