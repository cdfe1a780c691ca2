// Where an equirectangular picture lies on the sphere: the Photo Sphere fields read from XMP packets
// and from the JPEG and PNG files that carry them, the rules that make incomplete fields whole, and
// the cut of a placed picture held against the same picture padded with black to the whole sphere;
// pose pitch and roll on synthetic horizons.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "image/equirect.h"
#include "image/placement.h"
#include "image/xmp.h"
#include "image/xmp_packet.h"

namespace {

const double PI = 3.14159265358979323846;
const double DEG = PI / 180;

photo_sphere_fields read_fields(const std::string& xml) {
    photo_sphere_fields f;
    read_photo_sphere_fields(xml.data(), xml.size(), &f);
    return f;
}

// A packet as tools write it, with the description's content in the middle.
std::string packet(const std::string& description) {
    return "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" +
           description +
           "\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

const char GPANO[] = "http://ns.google.com/photos/1.0/panorama/";

struct field_value {
    int field;
    double value;
};

}  // namespace

// Both forms, any prefix, the namespace bound anywhere in scope; a prefix bound to another URI, an
// unbound one, text that is no number and anything past broken markup give nothing.
TEST(PhotoSphereXmp, ReadsAttributesAndElementsByNamespace) {
    struct xmp_case {
        const char* label;
        std::string xml;
        std::vector<field_value> expected;
    };
    const std::string ns = std::string("xmlns:GPano=\"") + GPANO + "\"";
    const std::vector<xmp_case> cases = {
        {"attributes", packet("<rdf:Description rdf:about=\"\" " + ns +
                              " GPano:FullPanoWidthPixels=\"14848\" GPano:FullPanoHeightPixels='7424'"
                              " GPano:CroppedAreaTopPixels=\" 2746 \" GPano:PosePitchDegrees=\"-3.5\"/>"),
         {{FULL_PANO_WIDTH, 14848}, {FULL_PANO_HEIGHT, 7424}, {CROPPED_TOP, 2746}, {POSE_PITCH, -3.5}}},
        {"elements", packet("<rdf:Description rdf:about=\"\" " + ns +
                            ">\n  <GPano:CroppedAreaLeftPixels>12</GPano:CroppedAreaLeftPixels>\n"
                            "  <GPano:InitialHorizontalFOVDegrees> 75.0 </GPano:InitialHorizontalFOVDegrees>\n"
                            "  <GPano:ProjectionType>equirectangular</GPano:ProjectionType>\n"
                            "</rdf:Description>"),
         {{CROPPED_LEFT, 12}, {INITIAL_FOV, 75}}},
        {"another prefix, declared on the root",
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" xmlns:p=\"" + std::string(GPANO) +
             "\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
             "p:PoseRollDegrees=\"4\"><p:PoseHeadingDegrees>350</p:PoseHeadingDegrees></rdf:Description>"
             "</rdf:RDF></x:xmpmeta>",
         {{POSE_ROLL, 4}, {POSE_HEADING, 350}}},
        {"default namespace on elements",
         "<a xmlns=\"" + std::string(GPANO) + "\"><InitialViewPitchDegrees>-20</InitialViewPitchDegrees>"
             "<b FullPanoWidthPixels=\"10\"/></a>",
         {{INITIAL_PITCH, -20}}},
        {"entities, a comment and CDATA",
         packet("<!-- GPano:FullPanoWidthPixels=\"1\" --><rdf:Description " + ns +
                " GPano:CroppedAreaImageWidthPixels=\"&#52;&#x30;\"><GPano:CroppedAreaImageHeightPixels>"
                "<![CDATA[20]]></GPano:CroppedAreaImageHeightPixels></rdf:Description>"),
         {{CROPPED_WIDTH, 40}, {CROPPED_HEIGHT, 20}}},
        {"the prefix bound to another URI",
         packet("<rdf:Description xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama\" "
                "GPano:FullPanoWidthPixels=\"100\"/>"),
         {}},
        {"an unbound prefix", packet("<rdf:Description GPano:FullPanoWidthPixels=\"100\"/>"), {}},
        {"a binding that went out of scope",
         "<r><a " + ns + "/><b GPano:FullPanoWidthPixels=\"100\"/></r>", {}},
        {"no numbers", packet("<rdf:Description " + ns +
                              " GPano:FullPanoWidthPixels=\"wide\" GPano:FullPanoHeightPixels=\"inf\""
                              "><GPano:PosePitchDegrees>1<x/>2</GPano:PosePitchDegrees></rdf:Description>"),
         {}},
        {"the first occurrence counts",
         "<r " + ns + "><GPano:PoseRollDegrees>1</GPano:PoseRollDegrees>"
             "<GPano:PoseRollDegrees>2</GPano:PoseRollDegrees></r>",
         {{POSE_ROLL, 1}}},
        {"broken markup ends the reading",
         "<r " + ns + " GPano:PoseRollDegrees=\"1\"><b GPano:PosePitchDegrees=\"2></r>", {{POSE_ROLL, 1}}},
    };
    for (const xmp_case& c : cases) {
        SCOPED_TRACE(c.label);
        photo_sphere_fields f = read_fields(c.xml);
        int present = 0;
        for (int i = 0; i < PHOTO_SPHERE_FIELD_COUNT; i++) present += f.present[i];
        EXPECT_EQ(present, (int)c.expected.size());
        for (const field_value& e : c.expected) {
            EXPECT_TRUE(f.present[e.field]) << photo_sphere_field_name(e.field);
            EXPECT_EQ(f.value[e.field], e.value) << photo_sphere_field_name(e.field);
        }
    }
}

// Deep nesting and long values stay within the reader's bounds; only the bytes given are read.
TEST(PhotoSphereXmp, StaysWithinItsBounds) {
    std::string deep;
    for (int i = 0; i < 5000; i++) deep += "<a>";
    photo_sphere_fields f;
    EXPECT_FALSE(read_photo_sphere_fields(deep.data(), deep.size(), &f));
    const std::string ns = std::string("xmlns:G=\"") + GPANO + "\"";
    std::string long_value = "<r " + ns + " G:PoseRollDegrees=\"" + std::string(1000, '1') + "\"/>";
    EXPECT_FALSE(read_photo_sphere_fields(long_value.data(), long_value.size(), &f));
    // The packet ends inside the value: the bytes after it are not the packet's.
    const std::string whole = "<r " + ns + " G:PoseRollDegrees=\"12\"/>";
    const std::vector<char> cut(whole.begin(), whole.begin() + (long)whole.find("12") + 1);
    EXPECT_FALSE(read_photo_sphere_fields(cut.data(), cut.size(), &f));
    EXPECT_FALSE(read_photo_sphere_fields(nullptr, 0, &f));
}

namespace {

std::string gpano_description(const std::string& attributes) {
    return packet(std::string("<rdf:Description rdf:about=\"\" xmlns:GPano=\"") + GPANO + "\" " + attributes +
                  "/>");
}

bytes with_app1(const bytes& jpeg, const std::string& signature, const std::string& payload) {
    bytes segment = {0xFF, 0xE1, 0, 0};
    append(segment, text_bytes(signature));
    segment.push_back(0);
    append(segment, text_bytes(payload));
    put_le16(segment, 2, 0);
    segment[2] = (uint8_t)((segment.size() - 2) >> 8);
    segment[3] = (uint8_t)(segment.size() - 2);
    bytes out(jpeg.begin(), jpeg.begin() + 2);
    append(out, segment);
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

std::string packet_of(bool (*walker)(FILE*, xmp_packet*), const bytes& file, bool* found) {
    FILE* f = open_bytes(file);
    xmp_packet p = {nullptr, 0};
    *found = walker(f, &p);
    fclose(f);
    std::string text = p.data ? std::string(p.data, p.size) : "";
    free_xmp_packet(&p);
    return text;
}

}  // namespace

// The packet comes from the JPEG segment or PNG chunk that holds it, after others of the same kind,
// and only from there; damaged containers give none.
TEST(XmpPacket, FoundInJpegAndPngFiles) {
    const std::string xmp = gpano_description("GPano:PoseRollDegrees=\"7\"");
    const bytes jpeg = write_jpeg({16, 8, JCS_YCbCr, false, false, false, 0, 90}, smooth_rgb(16, 8));
    png_fixture fixture = png_of(PNG_COLOR_TYPE_RGB, 8, false, 16, 8, false);
    const bytes png = write_png(fixture);
    const std::string exif = "Exif";
    struct packet_case {
        const char* label;
        bool (*walker)(FILE*, xmp_packet*);
        bytes file;
        bool found;
    };
    const bytes jpeg_with = with_app1(with_app1(jpeg, "http://ns.adobe.com/xap/1.0/", xmp), exif, "x<GPano");
    const bytes png_with = with_itxt(with_itxt(png, "Comment", false, "GPano"), "XML:com.adobe.xmp", false, xmp);
    const packet_case cases[] = {
        {"jpeg", jpeg_xmp_packet, jpeg_with, true},
        {"jpeg without", jpeg_xmp_packet, with_app1(jpeg, exif, xmp), false},
        {"jpeg, extended XMP only", jpeg_xmp_packet, with_app1(jpeg, "http://ns.adobe.com/xmp/extension/", xmp),
         false},
        {"jpeg cut in the segment", jpeg_xmp_packet, cut(jpeg_with, 40), false},
        {"jpeg, a png", jpeg_xmp_packet, png_with, false},
        {"png", png_xmp_packet, png_with, true},
        {"png compressed", png_xmp_packet, with_itxt(png, "XML:com.adobe.xmp", true, xmp), false},
        {"png without", png_xmp_packet, png, false},
        {"png cut in the chunk", png_xmp_packet, cut(png_with, png_with.size() - 40), false},
        {"png, a jpeg", png_xmp_packet, jpeg_with, false},
    };
    for (const packet_case& c : cases) {
        SCOPED_TRACE(c.label);
        bool found = false;
        std::string text = packet_of(c.walker, c.file, &found);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(text, c.found ? xmp : "");
    }
}

namespace {

struct placement_expectation {
    double width_degrees, height_degrees, centre_longitude, top_latitude, full_width;
};

void expect_placement(const panorama_placement& p, const placement_expectation& e) {
    EXPECT_NEAR(p.width_degrees, e.width_degrees, 1e-9);
    EXPECT_NEAR(p.height_degrees, e.height_degrees, 1e-9);
    EXPECT_NEAR(p.centre_longitude, e.centre_longitude, 1e-9);
    EXPECT_NEAR(p.top_latitude, e.top_latitude, 1e-9);
    EXPECT_NEAR(p.full_width, e.full_width, 1e-9);
}

photo_sphere_fields fields_of(const std::vector<field_value>& values) {
    photo_sphere_fields f = {};
    for (const field_value& v : values) {
        f.value[v.field] = v.value;
        f.present[v.field] = true;
    }
    return f;
}

}  // namespace

// Each correction of the metadata rules, and the shape and field rules.
TEST(Placement, RulesForMetadataShapeAndField) {
    struct metadata_case {
        const char* label;
        int width, height;
        std::vector<field_value> fields;
        placement_expectation expected;
    };
    const metadata_case cases[] = {
        {"a phone band", 14848, 1932,
         {{FULL_PANO_WIDTH, 14848}, {FULL_PANO_HEIGHT, 7424}, {CROPPED_WIDTH, 14848}, {CROPPED_HEIGHT, 1932},
          {CROPPED_LEFT, 0}, {CROPPED_TOP, 2746}},
         {360, 1932 * 180.0 / 7424, 0, 90 - 2746 * 180.0 / 7424, 14848}},
        {"a partial stitch", 1000, 500,
         {{FULL_PANO_WIDTH, 2000}, {FULL_PANO_HEIGHT, 1000}, {CROPPED_LEFT, 500}, {CROPPED_TOP, 250}},
         {180, 90, 0, 45, 2000}},
        {"resized to half", 500, 250,
         {{FULL_PANO_WIDTH, 2000}, {FULL_PANO_HEIGHT, 1000}, {CROPPED_WIDTH, 1000}, {CROPPED_HEIGHT, 500},
          {CROPPED_LEFT, 1000}, {CROPPED_TOP, 0}},
         {180, 90, 90, 90, 1000}},
        {"no full sizes", 300, 200, {{CROPPED_LEFT, 0}}, {270, 180, -45, 90, 400}},
        {"only the full width", 400, 100, {{FULL_PANO_WIDTH, 800}}, {180, 45, 0, 22.5, 800}},
        {"only the full height", 400, 100, {{FULL_PANO_HEIGHT, 400}}, {180, 45, 0, 22.5, 800}},
        {"not 2:1", 400, 100, {{FULL_PANO_WIDTH, 800}, {FULL_PANO_HEIGHT, 300}}, {180, 45, 0, 22.5, 800}},
        {"past the right edge", 400, 100, {{FULL_PANO_WIDTH, 800}, {CROPPED_LEFT, 600}, {CROPPED_TOP, 0}},
         {180, 45, 180, 90, 800}},
        {"left beyond the width", 400, 100, {{FULL_PANO_WIDTH, 800}, {CROPPED_LEFT, 1100}},
         {180, 45, 45, 22.5, 800}},
        {"past the bottom", 400, 100, {{FULL_PANO_WIDTH, 800}, {CROPPED_TOP, 350}}, {180, 45, 0, -45, 800}},
        {"above the top", 400, 100, {{FULL_PANO_WIDTH, 800}, {CROPPED_TOP, -30}}, {180, 45, 0, 90, 800}},
        {"a crop larger than the sphere", 400, 100, {{FULL_PANO_WIDTH, 200}}, {360, 90, 0, 45, 400}},
        {"a crop height that scales to nothing", 100, 50, {{CROPPED_WIDTH, 100000}, {CROPPED_HEIGHT, 10}},
         {360, 180, 0, 90, 100}},
        {"a sphere too large to hold a pixel", 100, 50, {{FULL_PANO_WIDTH, 1e12}},
         {MIN_FIELD_DEGREES, MIN_FIELD_DEGREES, 0, 90 - 249999999975 * 180.0 / 5e11, 1e12}},
    };
    for (const metadata_case& c : cases) {
        SCOPED_TRACE(c.label);
        const photo_sphere_fields f = fields_of(c.fields);
        expect_placement(metadata_placement(c.width, c.height, &f), c.expected);
    }
    // Without metadata: 360 across when at least 2:1, else 180 down.
    expect_placement(shape_placement(2048, 400), {360, 360 * 400 / 2048.0, 0, 180 * 400 / 2048.0, 2048});
    expect_placement(shape_placement(2000, 1000), {360, 180, 0, 90, 2000});
    expect_placement(shape_placement(1000, 1000), {180, 180, 0, 90, 2000});
    expect_placement(field_placement(1000, 300, 120, 30), {120, 30, 0, 15, 3000});
    // The start view: yaw relative to the picture's heading, pitch upside down, zoom from the field.
    const photo_sphere_fields view = fields_of(
        {{POSE_HEADING, 30}, {INITIAL_HEADING, 120}, {INITIAL_PITCH, 15}, {INITIAL_FOV, 90}, {POSE_ROLL, 2}});
    panorama_placement p = metadata_placement(100, 50, &view);
    EXPECT_DOUBLE_EQ(p.yaw, 90);
    EXPECT_DOUBLE_EQ(p.pitch, -15);
    EXPECT_NEAR(p.zoom, 1.0, 1e-12);
    EXPECT_EQ(p.pose_roll, 2);
    const photo_sphere_fields narrow = fields_of({{INITIAL_FOV, 179.99}, {POSE_HEADING, 40}});
    p = metadata_placement(100, 50, &narrow);
    EXPECT_EQ(p.zoom, 0) << "a field the zoom range does not take";
    EXPECT_EQ(p.yaw, 0) << "no initial heading";
}

TEST(Placement, FieldTextAndFaceSize) {
    double h = 0, v = 0;
    EXPECT_TRUE(parse_field("360x47", &h, &v));
    EXPECT_EQ(h, 360);
    EXPECT_EQ(v, 47);
    for (const char* bad : {"", "x", "360", "360x", "x47", "0x10", "361x10", "10x180.5", "10x-1", "1e400x10",
                            "0x1x10", "10x10x", "10 x 10z", "infx10", "nanx10"})
        EXPECT_FALSE(parse_field(bad, &h, &v)) << bad;
    struct size_case {
        int width, height;
        double full_width;
        int size;
    };
    const size_case sizes[] = {
        {8192, 4096, 8192, 2600}, {14848, 1932, 14848, 4720}, {1000, 1000, 2000, 632},
        {10, 10, 100000, 16},  // a small picture claiming a huge sphere: twice its longer side
        {60000, 30000, 60000, MAX_PLACED_FACE}, {4, 2, 4, 8},
    };
    for (const size_case& c : sizes) {
        panorama_placement p = {};
        p.full_width = c.full_width;
        EXPECT_EQ(placed_face_size(&p, c.width, c.height), c.size) << c.full_width;
    }
}

namespace {

typedef std::vector<uint8_t> rgb_bytes;

rgb_bytes noise(int width, int height, unsigned seed) {
    rgb_bytes out((size_t)width * height * 3);
    for (size_t i = 0; i < out.size(); i++) out[i] = (uint8_t)(((i + seed) * 2654435761u) >> 13);
    return out;
}

rgb_bytes cut_of(const rgb_bytes& rgb, int width, int height, const panorama_placement& placement, int file,
                 int size) {
    image picture{width, height, const_cast<uint8_t*>(rgb.data())};
    image face{0, 0, nullptr};
    EXPECT_TRUE(cut_placed_face(&picture, &placement, file, size, &face));
    rgb_bytes out(face.pixels, face.pixels + (size_t)size * size * 3);
    // The plain cut is the definition the vector one follows.
    image plain{0, 0, nullptr};
    EXPECT_TRUE(cut_placed_face_plain(&picture, &placement, file, size, &plain));
    EXPECT_EQ(rgb_bytes(plain.pixels, plain.pixels + out.size()), out) << "file " << file;
    free_image(&face);
    free_image(&plain);
    return out;
}

// The direction of a texel's centre of a face file, and its longitude and latitude in degrees.
void texel_angles(int file, int size, int x, int y, double* longitude, double* latitude) {
    static const double axes[6][3][3] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    };
    const double u = (2.0 * x + 1) / size - 1, v = (2.0 * y + 1) / size - 1;
    double d[3];
    for (int k = 0; k < 3; k++) d[k] = axes[file][2][k] + u * axes[file][0][k] + v * axes[file][1][k];
    *longitude = std::atan2(d[0], d[2]) / DEG;
    *latitude = std::atan2(-d[1], std::hypot(d[0], d[2])) / DEG;
}

}  // namespace

// A placed picture cuts as the same picture padded with black to the whole sphere at its place: the
// same texels inside it, black beyond it, and near its edges its own pixels held, never the black.
TEST(Placement, CutEqualsThePaddedWholeSphere) {
    struct padded_case {
        const char* label;
        int width, height;   // the picture
        int full_width;      // the sphere it lies on, 2:1
        int left, top;       // its place there, in pixels
        panorama_placement placement;
    };
    const photo_sphere_fields band = fields_of({{FULL_PANO_WIDTH, 96}, {CROPPED_TOP, 14}});
    const photo_sphere_fields stitch =
        fields_of({{FULL_PANO_WIDTH, 96}, {FULL_PANO_HEIGHT, 48}, {CROPPED_LEFT, 24}, {CROPPED_TOP, 12}});
    const photo_sphere_fields past_right =
        fields_of({{FULL_PANO_WIDTH, 96}, {FULL_PANO_HEIGHT, 48}, {CROPPED_LEFT, 80}, {CROPPED_TOP, 20}});
    const photo_sphere_fields resized = fields_of({{FULL_PANO_WIDTH, 192}, {CROPPED_WIDTH, 96},
                                                   {CROPPED_HEIGHT, 40}, {CROPPED_LEFT, 56}, {CROPPED_TOP, 20}});
    const padded_case cases[] = {
        {"a band, metadata", 96, 16, 96, 0, 14, metadata_placement(96, 16, &band)},
        {"a partial stitch", 48, 24, 96, 24, 12, metadata_placement(48, 24, &stitch)},
        {"past the right edge", 32, 8, 96, 80, 20, metadata_placement(32, 8, &past_right)},
        {"resized", 48, 20, 96, 28, 10, metadata_placement(48, 20, &resized)},
        {"a band, its shape", 96, 20, 96, 0, 14, shape_placement(96, 20)},
        {"narrow, its shape", 30, 48, 96, 33, 0, shape_placement(30, 48)},
        {"a field", 24, 12, 96, 36, 18, field_placement(24, 12, 90, 45)},
    };
    const int size = 40;
    for (const padded_case& c : cases) {
        SCOPED_TRACE(c.label);
        const int full_height = c.full_width / 2;
        const rgb_bytes picture = noise(c.width, c.height, (unsigned)c.width);
        rgb_bytes padded((size_t)c.full_width * full_height * 3, 0);
        for (int y = 0; y < c.height; y++) {
            for (int x = 0; x < c.width; x++) {
                const int to_x = (c.left + x) % c.full_width;
                memcpy(&padded[((size_t)(c.top + y) * c.full_width + to_x) * 3], &picture[((size_t)y * c.width + x) * 3], 3);
            }
        }
        const bool wraps = c.width == c.full_width;
        const panorama_placement whole = full_sphere_placement(c.full_width, full_height);
        int inside = 0, outside = 0;
        for (int file = 0; file < 6; file++) {
            const rgb_bytes placed = cut_of(picture, c.width, c.height, c.placement, file, size);
            const rgb_bytes reference = cut_of(padded, c.full_width, full_height, whole, file, size);
            for (int y = 0; y < size; y++) {
                for (int x = 0; x < size; x++) {
                    double longitude, latitude;
                    texel_angles(file, size, x, y, &longitude, &latitude);
                    // The texel's place in the picture, in its pixels (centres at .5).
                    double column = std::fmod((longitude + 180) / 360 * c.full_width - c.left + 2.0 * c.full_width,
                                              (double)c.full_width);
                    double row = (90 - latitude) / 180 * full_height - c.top;
                    const size_t at = ((size_t)y * size + x) * 3;
                    const bool well_inside = (wraps || (column > 1.5 && column < c.width - 1.5)) && row > 1.5 &&
                                             row < c.height - 1.5;
                    const bool well_outside = (!wraps && column > c.width + 0.01 && column < c.full_width - 0.01) ||
                                              row < -0.01 || row > c.height + 0.01;
                    for (int k = 0; k < 3; k++) {
                        if (well_inside) {
                            EXPECT_NEAR(placed[at + k], reference[at + k], 1) << file << " " << x << "," << y;
                        } else if (well_outside) {
                            EXPECT_EQ(placed[at + k], 0) << file << " " << x << "," << y;
                        }
                    }
                    inside += well_inside;
                    outside += well_outside;
                }
            }
        }
        EXPECT_GT(inside, 100);
        if (!wraps || c.height < full_height) {
            EXPECT_GT(outside, 100);
        }
    }
}

// At a picture's own edges the cut holds its edge pixels: a picture of one colour shows that colour
// right up to its border, with no blend toward the black beyond.
TEST(Placement, EdgesHoldThePicturesOwnPixels) {
    const int width = 30, height = 20;
    const rgb_bytes plain_colour((size_t)width * height * 3, 200);
    const panorama_placement p = field_placement(width, height, 90, 60);
    const int size = 48;
    for (int file = 0; file < 6; file++) {
        const rgb_bytes face = cut_of(plain_colour, width, height, p, file, size);
        for (size_t i = 0; i < face.size(); i++) ASSERT_TRUE(face[i] == 0 || face[i] == 200) << file << " " << i;
    }
}

namespace {

// A whole-sphere picture of a horizon as a tilted camera saw it: white above, black below. With pitch
// the camera's centre looked that far above the horizon, which then runs at tan(lat) = -tan(pitch)
// cos(lon); with roll its horizon runs that far counter-clockwise: tan(lat) = tan(roll) sin(lon).
rgb_bytes tilted_horizon(int width, int height, double pitch, double roll) {
    rgb_bytes out((size_t)width * height * 3);
    for (int j = 0; j < height; j++) {
        for (int i = 0; i < width; i++) {
            const double lon = ((i + 0.5) / width * 360 - 180) * DEG, lat = (90 - (j + 0.5) / height * 180) * DEG;
            const double horizon = std::atan(-std::tan(pitch * DEG) * std::cos(lon) + std::tan(roll * DEG) * std::sin(lon));
            memset(&out[((size_t)j * width + i) * 3], lat > horizon ? 255 : 0, 3);
        }
    }
    return out;
}

}  // namespace

// The pose is undone: the horizon comes out level, white above and black below on every face.
TEST(Placement, PosePitchAndRollLevelTheHorizon) {
    struct pose_case {
        double pitch, roll;
    };
    const pose_case cases[] = {{10, 0}, {-25, 0}, {0, 15}, {0, -30}};
    const int width = 720, height = 360, size = 64;
    for (const pose_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pitch) + " " + std::to_string(c.roll));
        const rgb_bytes picture = tilted_horizon(width, height, c.pitch, c.roll);
        const photo_sphere_fields f = fields_of({{POSE_PITCH, c.pitch}, {POSE_ROLL, c.roll}});
        const panorama_placement p = metadata_placement(width, height, &f);
        int wrong = 0, seen = 0;
        for (int file = 0; file < 6; file++) {
            const rgb_bytes face = cut_of(picture, width, height, p, file, size);
            for (int y = 0; y < size; y++) {
                for (int x = 0; x < size; x++) {
                    double longitude, latitude;
                    texel_angles(file, size, x, y, &longitude, &latitude);
                    if (std::fabs(latitude) < 1.5) continue;  // a pixel or so of the horizon itself
                    seen++;
                    wrong += face[((size_t)y * size + x) * 3] != (latitude > 0 ? 255 : 0);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "of " << seen;
    }
    // Without the pose the same picture is not level: the test can tell.
    const rgb_bytes picture = tilted_horizon(width, height, 10, 0);
    const rgb_bytes front = cut_of(picture, width, height, full_sphere_placement(width, height), 0, size);
    EXPECT_EQ(front[((size_t)(size / 2 + 4) * size + size / 2) * 3], 255) << "the horizon is 10 degrees low";
}

// A picture whose centre was taken 10 degrees above the horizon shows its centre 10 degrees up.
TEST(Placement, PosePitchPutsThePicturesCentreUp) {
    const int width = 360, height = 180, size = 90;
    rgb_bytes picture((size_t)width * height * 3, 100);
    for (int j = 88; j < 92; j++)
        for (int i = 178; i < 182; i++) picture[((size_t)j * width + i) * 3] = 250;  // red at the centre
    const photo_sphere_fields f = fields_of({{POSE_PITCH, 10}});
    const rgb_bytes front = cut_of(picture, width, height, metadata_placement(width, height, &f), 0, size);
    // Face file 0: row y looks at v = (2y + 1) / size - 1 down, so 10 degrees up is v = -tan(10).
    const int up_row = (int)std::lround(((1 - std::tan(10 * DEG)) * size - 1) / 2);
    EXPECT_EQ(front[((size_t)up_row * size + size / 2) * 3], 250);
    EXPECT_EQ(front[((size_t)(size / 2) * size + size / 2) * 3], 100);
}
