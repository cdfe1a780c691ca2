// The Windows build's resource generator: the icon file that orvex-rc writes decodes, by the
// published .ico layout, back to the icon data, and its script holds accel_main entry for entry under
// the names that LoadAcceleratorsA and LoadIconA look up.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "window/resources.h"

namespace fs = std::filesystem;

namespace {

// Runs orvex-rc once per test and checks the two files it writes, the script and the icon.
// run_generator reads both into a generated and deletes the folder, so the tests work from memory
// and first assert that status is 0. u16 and u32 read little-endian fields without bounds checks,
// so the icon test confirms the sizes before it reads on.
struct generated {
    int status = -1;
    std::string script;
    std::vector<uint8_t> icon;
};

// A file that cannot be opened gives an empty vector, which the size and text checks of the tests
// then reject.
std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs orvex-rc into a fresh folder and reads back what it wrote.
generated run_generator() {
    std::string pattern = (fs::temp_directory_path() / "orvex-rc-XXXXXX").string();
    // mkdtemp writes the folder's name over the X characters in place, so it needs a writable,
    // null-terminated buffer.
    std::vector<char> dir(pattern.begin(), pattern.end());
    dir.push_back('\0');
    generated out;
    // Here status is still -1, so the caller's check fails.
    if (mkdtemp(dir.data()) == nullptr) return out;
    fs::path folder = dir.data();
    std::string command = std::string("\"") + ORVEX_RC + "\" \"" + folder.string() + "\"";
    out.status = std::system(command.c_str());
    std::vector<uint8_t> script = read_bytes(folder / "orvex.rc");
    out.script.assign(script.begin(), script.end());
    out.icon = read_bytes(folder / "orvex_icon.ico");
    fs::remove_all(folder);
    return out;
}

// Widened to 32 bits so that u32 can shift the upper half by 16. The bytes E8 02 give 0x2E8, or
// 744.
uint32_t u16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | uint32_t{b[at + 1]} << 8;
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return u16(b, at) | u16(b, at + 2) << 16;
}

}  // namespace

TEST(OrvexRc, IconFileDecodesToTheIconData) {
    generated g = run_generator();
    ASSERT_EQ(g.status, 0);
    const std::vector<uint8_t>& ico = g.icon;
    // 6 bytes of ICONDIR and 16 of ICONDIRENTRY, the range read before the image is located.
    ASSERT_GE(ico.size(), 22u);

    // ICONDIR: reserved, type 1 (icon), one image; then its ICONDIRENTRY.
    EXPECT_EQ(u16(ico, 0), 0u);
    EXPECT_EQ(u16(ico, 2), 1u);
    ASSERT_EQ(u16(ico, 4), 1u);
    EXPECT_EQ(ico[6], 32);
    EXPECT_EQ(ico[7], 32);
    EXPECT_EQ(ico[8], 16);
    EXPECT_EQ(u16(ico, 12), 4u);
    uint32_t size = u32(ico, 14);
    uint32_t offset = u32(ico, 18);
    // Added in 64 bits so that a huge offset cannot wrap round to a match. The image must end
    // exactly where the file does, which bounds the reads below.
    ASSERT_EQ(uint64_t{offset} + size, ico.size());

    // The image: BITMAPINFOHEADER (height counts both masks), 16 colours, the 4-bit colour mask and
    // the 1-bit transparency mask, both bottom row first, rows of 16 and 4 bytes.
    const size_t palette = offset + 40, colour = palette + 16 * 4, mask = colour + 32 * 16;
    ASSERT_EQ(size, 40u + 16 * 4 + 32 * 16 + 32 * 4);
    EXPECT_EQ(u32(ico, offset), 40u);
    EXPECT_EQ(u32(ico, offset + 4), 32u);
    EXPECT_EQ(u32(ico, offset + 8), 64u);
    EXPECT_EQ(u16(ico, offset + 12), 1u);
    EXPECT_EQ(u16(ico, offset + 14), 4u);
    EXPECT_EQ(u32(ico, offset + 16), 0u);  // BI_RGB

    for (int i = 0; i < 16; ++i) {
        const RGBQUAD& want = icon_orvex_palette[i];
        EXPECT_EQ(ico[palette + 4 * i + 0], want.rgbBlue) << "palette entry " << i;
        EXPECT_EQ(ico[palette + 4 * i + 1], want.rgbGreen) << "palette entry " << i;
        EXPECT_EQ(ico[palette + 4 * i + 2], want.rgbRed) << "palette entry " << i;
    }
    int wrong = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Rows are stored bottom up with two pixels to a byte: pixel (5, 0) is in stored row
            // 31, at byte 31 * 16 + 2 = 498, in the low nibble.
            uint8_t pair = ico[colour + (31 - y) * 16 + x / 2];
            int index = x % 2 == 0 ? pair >> 4 : pair & 15;  // the left pixel is the high nibble
            // wrong counts every mismatch, but only the first five are printed.
            if (index != icon_orvex_pixels[y][x] && wrong++ < 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << index << ", expected "
                              << int{icon_orvex_pixels[y][x]};
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // A zero bit lets the colour pixel show, so the whole icon is opaque.
    for (size_t i = mask; i < ico.size(); ++i) ASSERT_EQ(ico[i], 0) << "transparent mask byte " << i - mask;
}

TEST(OrvexRc, ScriptHoldsTheKeyTableAndTheIcon) {
    generated g = run_generator();
    ASSERT_EQ(g.status, 0);
    EXPECT_NE(g.script.find("\nicon_orvex ICON \"orvex_icon.ico\"\n"), std::string::npos) << g.script;

    size_t table = g.script.find("\naccel_main ACCELERATORS\nBEGIN\n");
    ASSERT_NE(table, std::string::npos) << g.script;
    // Skips the 6 characters of "BEGIN\n", so the first line read is the first entry.
    std::istringstream lines(g.script.substr(g.script.find("BEGIN\n", table) + 6));
    std::string line;
    int entry = 0;
    // If the text runs out before END, line holds something else and the check after the loop
    // fails.
    while (std::getline(lines, line) && line != "END") {
        // Also keeps the index into accel_main in range.
        ASSERT_LT(entry, ACCEL_MAIN_SIZE) << "extra line: " << line;
        const ACCEL& want = accel_main[entry];
        unsigned key = 0, command = 0;
        char flags[80] = "";
        ASSERT_EQ(sscanf(line.c_str(), " %x , %u , %79[^\n]", &key, &command, flags), 3) << line;
        // Commas on both sides let each flag be found as a whole word, the first and last
        // included: "VIRTKEY, ALT" becomes ", VIRTKEY, ALT,".
        std::string f = std::string(", ") + flags + ",";
        EXPECT_EQ(key, want.key) << line;
        EXPECT_EQ(command, want.cmd) << line;
        EXPECT_NE(f.find(", VIRTKEY,"), std::string::npos) << line;
        // Compared as booleans, so a modifier too many fails just like a missing one.
        EXPECT_EQ(f.find(", CONTROL,") != std::string::npos, (want.fVirt & FCONTROL) != 0) << line;
        EXPECT_EQ(f.find(", SHIFT,") != std::string::npos, (want.fVirt & FSHIFT) != 0) << line;
        EXPECT_EQ(f.find(", ALT,") != std::string::npos, (want.fVirt & FALT) != 0) << line;
        ++entry;
    }
    EXPECT_EQ(line, "END");
    // Catches a table that ends early, with entries missing.
    EXPECT_EQ(entry, ACCEL_MAIN_SIZE);
}
