// Helpers shared by the image tests: pictures written as strings of letters, and byte fixtures read
// through a FILE* (memory, or a pipe for a stream that cannot seek).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "state/image.h"

typedef std::vector<uint8_t> bytes;

// The RGB pixel that stands for a letter: three different bytes, so that a pixel moved byte-wise
// wrong or a channel dropped shows up.
inline void letter_pixel(char letter, uint8_t* rgb) {
    rgb[0] = (uint8_t)letter;
    rgb[1] = (uint8_t)(letter + 1);
    rgb[2] = (uint8_t)(letter + 2);
}

// A malloc-owned image of width x height whose pixels are the letters, row by row.
inline image letter_image(int width, int height, const std::string& letters) {
    EXPECT_EQ(letters.size(), (size_t)width * height);
    image img{width, height, (uint8_t*)malloc(letters.size() * 3)};
    for (size_t i = 0; i < letters.size(); i++) letter_pixel(letters[i], img.pixels + i * 3);
    return img;
}

// The letters of an RGB image, '?' for a pixel that is no letter's pixel.
inline std::string letters_of(const image& img) {
    std::string out;
    for (size_t i = 0; i < (size_t)img.width * img.height; i++) {
        const uint8_t* p = img.pixels + i * 3;
        out += (p[1] == (uint8_t)(p[0] + 1) && p[2] == (uint8_t)(p[0] + 2)) ? (char)p[0] : '?';
    }
    return out;
}

inline bytes text_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }

inline void append(bytes& out, const bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

inline void put_le16(bytes& out, size_t at, uint32_t value) {
    out[at] = (uint8_t)value;
    out[at + 1] = (uint8_t)(value >> 8);
}

inline void put_le32(bytes& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) out[at + i] = (uint8_t)(value >> (8 * i));
}

// The bytes as a stream positioned at their start: memory when seekable, else a pipe.
inline FILE* open_bytes(const bytes& data, bool seekable = true) {
    if (seekable) {
        if (data.empty()) return tmpfile();
        return fmemopen((void*)data.data(), data.size(), "rb");
    }
    int fds[2];
    if (pipe(fds) != 0) return nullptr;
    // Fixtures are small enough to sit in the pipe's buffer whole.
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fds[1], data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += (size_t)n;
    }
    close(fds[1]);
    return fdopen(fds[0], "rb");
}

// A field of /proc/self/status in KiB, -1 when it is not there.
inline long status_kib(const char* field) {
    FILE* status = fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    const size_t length = strlen(field);
    while (status && fgets(line, sizeof line, status))
        if (strncmp(line, field, length) == 0 && sscanf(line + length, "%ld", &kib) == 1) break;
    if (status) fclose(status);
    return kib;
}

// Sets the process's peak resident size back to the present one ("5" to clear_refs) and gives the
// present one in KiB, -1 when the system cannot; the peak's rise since then is peak_rise_kib.
inline long reset_peak_resident() {
    FILE* clear = fopen("/proc/self/clear_refs", "w");
    if (!clear || fputs("5", clear) < 0 || fclose(clear) != 0) return -1;
    return status_kib("VmRSS:");
}

inline long peak_rise_kib(long before) { return status_kib("VmHWM:") - before; }

// A folder of its own under the test's temporary folder, removed with what it holds.
struct temp_folder {
    std::string path;
    temp_folder() {
        std::string pattern = testing::TempDir() + "orvex-readers-XXXXXX";
        path = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~temp_folder() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string write(const std::string& name, const bytes& data) const {
        std::string file = path + "/" + name;
        FILE* out = fopen(file.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        if (out) {
            if (!data.empty()) fwrite(data.data(), 1, data.size(), out);
            fclose(out);
        }
        return file;
    }
};
