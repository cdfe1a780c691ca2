// The picture writers of the tools. BMP, TGA and PPM are laid out here byte by byte; PNG and JPEG go
// through the build's codecs, the viewer's own writers (image/picture_writers.h).
#include "writers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "image/picture_writers.h"
#include "writer_codecs.h"

static const struct {
    const char* name;
    picture_format format;
} format_names[] = {
    {"bmp", FORMAT_BMP}, {"tga", FORMAT_TGA}, {"ppm", FORMAT_PPM}, {"png", FORMAT_PNG}, {"jpg", FORMAT_JPEG},
};

bool picture_format_named(const std::string& name, picture_format* format) {
    for (const auto& f : format_names) {
        if (name == f.name) {
            *format = f.format;
            return true;
        }
    }
    return false;
}

const char* picture_format_extension(picture_format format) {
    for (const auto& f : format_names) {
        if (f.format == format) return f.name;
    }
    return "";
}

std::string system_error() {
    return errno ? strerror(errno) : "write error";
}

// Little-endian fields of the file headers.
static void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}
static void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

static std::string write_bytes(FILE* file, const std::vector<uint8_t>& bytes) {
    errno = 0;
    if (fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return system_error();
    return "";
}

// The header, then the picture's rows bottom to top, each pixel blue, green, red, each row
// zero-padded to stride bytes: the raster of BMP and of a bottom-up TGA.
static std::string write_bgr_bottom_up(FILE* file, std::vector<uint8_t>& header, const uint8_t* rgb, int width,
                                       int height, size_t stride) {
    std::string error = write_bytes(file, header);
    std::vector<uint8_t> row(stride, 0);
    for (int y = height - 1; y >= 0 && error.empty(); y--) {
        const uint8_t* in = rgb + (size_t)y * width * 3;
        for (int x = 0; x < width; x++) {
            row[x * 3 + 0] = in[x * 3 + 2];
            row[x * 3 + 1] = in[x * 3 + 1];
            row[x * 3 + 2] = in[x * 3 + 0];
        }
        error = write_bytes(file, row);
    }
    return error;
}

// 24-bit BMP: the 54-byte header, then rows bottom to top, blue, green, red, each padded to 4 bytes.
static std::string write_bmp(FILE* file, const uint8_t* rgb, int width, int height) {
    size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
    size_t raster = stride * height;
    if (54 + raster > UINT32_MAX) return "too large for BMP";
    std::vector<uint8_t> header;
    header.push_back('B');
    header.push_back('M');
    put32(header, (uint32_t)(54 + raster));  // bfSize
    put32(header, 0);                        // reserved
    put32(header, 54);                       // bfOffBits
    put32(header, 40);                       // biSize
    put32(header, (uint32_t)width);          // biWidth
    put32(header, (uint32_t)height);         // biHeight > 0: bottom-up
    put16(header, 1);                        // biPlanes
    put16(header, 24);                       // biBitCount
    put32(header, 0);                        // biCompression: BI_RGB
    put32(header, (uint32_t)raster);         // biSizeImage
    put32(header, 2835);                     // 72 dpi, both ways
    put32(header, 2835);
    put32(header, 0);  // biClrUsed
    put32(header, 0);  // biClrImportant
    return write_bgr_bottom_up(file, header, rgb, width, height, stride);
}

// Uncompressed true-colour TGA (type 2), 24 bits, rows bottom to top (descriptor 0), blue, green, red.
static std::string write_tga(FILE* file, const uint8_t* rgb, int width, int height) {
    if (width > 65535 || height > 65535) return "too large for TGA (65535 pixels a side)";
    std::vector<uint8_t> header;
    header.push_back(0);                              // no image ID
    header.push_back(0);                              // no colour map
    header.push_back(2);                              // uncompressed true colour
    for (int i = 0; i < 5; i++) header.push_back(0);  // colour-map fields
    put16(header, 0);                                 // x origin
    put16(header, 0);                                 // y origin
    put16(header, (uint32_t)width);
    put16(header, (uint32_t)height);
    header.push_back(24);  // bits per pixel
    header.push_back(0);   // descriptor: first stored row is the bottom row
    return write_bgr_bottom_up(file, header, rgb, width, height, (size_t)width * 3);
}

// Binary PPM: "P6", the size, the maximum value 255, then red, green, blue, rows top to bottom.
static std::string write_ppm(FILE* file, const uint8_t* rgb, int width, int height) {
    errno = 0;
    if (fprintf(file, "P6\n%d %d\n255\n", width, height) < 0) return system_error();
    size_t bytes = (size_t)width * height * 3;
    if (fwrite(rgb, 1, bytes, file) != bytes) return system_error();
    return "";
}

// The codecs' writers, their reason as text.
static std::string write_png(FILE* file, const uint8_t* rgb, int width, int height) {
    char reason[PICTURE_WRITE_REASON_SIZE];
    return write_png_picture(file, rgb, width, height, reason, sizeof reason) ? "" : reason;
}
static std::string write_jpeg(FILE* file, const uint8_t* rgb, int width, int height, int quality) {
    char reason[PICTURE_WRITE_REASON_SIZE];
    return write_jpeg_picture(file, rgb, width, height, quality, reason, sizeof reason) ? "" : reason;
}

std::string write_picture(FILE* file, const uint8_t* rgb, int width, int height, picture_format format,
                          int quality) {
    if (width < 1 || height < 1) return "empty picture";
    switch (format) {
    case FORMAT_BMP: return write_bmp(file, rgb, width, height);
    case FORMAT_TGA: return write_tga(file, rgb, width, height);
    case FORMAT_PPM: return write_ppm(file, rgb, width, height);
    case FORMAT_PNG: return write_png(file, rgb, width, height);
    case FORMAT_JPEG: return write_jpeg(file, rgb, width, height, quality);
    }
    return "unknown format";
}

std::string write_picture_file(const std::string& path, const uint8_t* rgb, int width, int height,
                               picture_format format, int quality) {
    errno = 0;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return system_error();
    std::string error = write_picture(file, rgb, width, height, format, quality);
    errno = 0;
    if (fclose(file) != 0 && error.empty()) error = system_error();
    return error;
}

std::string write_picture_file_replacing(const std::string& path, const uint8_t* rgb, int width, int height,
                                         picture_format format, int quality) {
    std::string temporary = path + ".tmp-XXXXXX";
    errno = 0;
    FILE* file = create_temporary(&temporary);
    if (!file) return system_error();
    std::string error;
    try {
        error = write_picture(file, rgb, width, height, format, quality);
    } catch (const std::bad_alloc&) {
        fclose(file);
        remove(temporary.c_str());  // no half-written file is left behind
        throw;
    }
    errno = 0;
    if (fclose(file) != 0 && error.empty()) error = system_error();
    if (error.empty()) error = move_into_place(temporary, path);
    if (!error.empty()) remove(temporary.c_str());
    return error;
}

std::string make_folders(const std::string& folder, std::vector<std::string>* made) {
    namespace fs = std::filesystem;
    // The missing folders from the outermost in, made one by one, so that each made is known.
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path p = fs::path(folder).lexically_normal(); !p.empty(); p = p.parent_path()) {
        if (fs::exists(p, error) || p == p.parent_path()) break;
        missing.push_back(p);
    }
    for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
        if (!fs::create_directory(*p, error) && error)
            return "cannot make the folder " + p->string() + ": " + error.message();
        if (made) made->push_back(p->string());
    }
    // A name that exists but is not a folder.
    if (!fs::is_directory(folder, error)) return "cannot make the folder " + folder + ": " + strerror(ENOTDIR);
    return "";
}

std::string make_parent_folders(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? "" : make_folders(parent.string());
}
