// Reads picture files through the program's own reader choice and readers (read_picture) and says
// what they gave, so that the wine tests can hold the Windows build's JPEG, PNG and TIFF readers against
// the Linux build's on the same files. Built in both builds.
//
//   read-check OUT FILE...        one line a file on standard output, "NAME W H" or "NAME refused",
//                                 and OUT/NAME.ppm for each picture read
//   read-check --fixtures DIR     (Linux build) writes PNG and TIFF files of every kind, JPEG files of
//                                 the kinds read, and the broken files of the reader tests into DIR
//   read-check --diff A B         (Linux build) the largest sample difference of two such PPM files
//                                 of one size, or "sizes differ"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "load/slots.h"
#include "state/image.h"

#ifndef _WIN32
#include "image/codec_fixtures.h"
#include "image/format_fixtures.h"
#endif

static std::string base_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

static bool write_ppm(const std::string& path, const image& img) {
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return false;
    fprintf(out, "P6\n%d %d\n255\n", img.width, img.height);
    const size_t bytes = (size_t)img.width * img.height * 3;
    const bool ok = fwrite(img.pixels, 1, bytes, out) == bytes;
    return fclose(out) == 0 && ok;
}

static int read_files(const char* out_dir, int count, char** files) {
    for (int i = 0; i < count; i++) {
        const std::string name = base_name(files[i]);
        image img = {0, 0, nullptr};
        if (!read_picture(&img, files[i])) {
            printf("%s refused\n", name.c_str());
            continue;
        }
        printf("%s %d %d\n", name.c_str(), img.width, img.height);
        if (!write_ppm(std::string(out_dir) + "/" + name + ".ppm", img)) {
            fprintf(stderr, "read-check: cannot write %s.ppm\n", name.c_str());
            return 1;
        }
        free_image(&img);
    }
    return 0;
}

#ifndef _WIN32
static bool write_file(const std::string& path, const bytes& data) {
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool ok = data.empty() || fwrite(data.data(), 1, data.size(), out) == data.size();
    return fclose(out) == 0 && ok;
}

static int write_fixtures(const std::string& dir) {
    bool ok = true;
    for (const png_kind& k : every_png_kind()) ok = ok && write_file(dir + "/png-" + k.name + ".png", write_png(k.f));
    for (const jpeg_kind& k : every_jpeg_kind())
        ok = ok && write_file(dir + "/jpeg-" + k.name + ".jpg",
                              write_jpeg(k.f, smooth_rgb(k.f.width, k.f.height)));
    for (const tiff_kind& k : every_tiff_kind()) {
        std::string name = k.name;
        std::replace(name.begin(), name.end(), ' ', '-');
        ok = ok && write_file(dir + "/tiff-" + name + ".tif", write_tiff(k.f));
    }
    int n = 0;
    for (const broken_file& b : broken_files()) {
        char name[64];
        snprintf(name, sizeof name, "/broken-%02d.%s", n++, b.kind == PNG ? "png" : "jpg");
        ok = ok && write_file(dir + name, b.data);
    }
    if (!ok) fprintf(stderr, "read-check: cannot write the fixtures into %s\n", dir.c_str());
    return ok ? 0 : 1;
}

static int diff_ppm(const char* a, const char* b) {
    image x = {0, 0, nullptr}, y = {0, 0, nullptr};
    if (!read_picture(&x, a) || !read_picture(&y, b)) {
        fprintf(stderr, "read-check: cannot read %s or %s\n", a, b);
        return 1;
    }
    if (x.width != y.width || x.height != y.height) {
        printf("sizes differ\n");
    } else {
        int worst = 0;
        for (size_t i = 0; i < (size_t)x.width * x.height * 3; i++)
            worst = std::max(worst, std::abs(x.pixels[i] - y.pixels[i]));
        printf("%d\n", worst);
    }
    free_image(&x);
    free_image(&y);
    return 0;
}
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
    if (argc == 3 && strcmp(argv[1], "--fixtures") == 0) return write_fixtures(argv[2]);
    if (argc == 4 && strcmp(argv[1], "--diff") == 0) return diff_ppm(argv[2], argv[3]);
#endif
    if (argc < 2) {
        fprintf(stderr, "usage: read-check OUT FILE...\n");
        return 2;
    }
    return read_files(argv[1], argc - 2, argv + 2);
}
