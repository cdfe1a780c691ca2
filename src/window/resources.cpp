// The key table accel_main and the icon icon_orvex, defined once for both builds.
#include "window/resources.h"

#include "window/window_proc.h"

// Keys to view commands, in the order the key table is searched. An entry matches only with exactly
// its own Ctrl and Shift, and Alt up. + is the key that types it, with Shift (= on a US layout) or
// without (the same key unshifted, and a key of its own on other layouts), and the keypad's; - is
// the minus key and the keypad's; ? is the key that types it with Shift (/ on a US layout).
const ACCEL accel_main[ACCEL_MAIN_SIZE] = {
    {FVIRTKEY, VK_LEFT, CMD_TURN_LEFT},
    {FVIRTKEY, VK_RIGHT, CMD_TURN_RIGHT},
    {FVIRTKEY, VK_DOWN, CMD_TURN_DOWN},
    {FVIRTKEY, VK_UP, CMD_TURN_UP},
    {FVIRTKEY, VK_HOME, CMD_ROLL_PLUS},
    {FVIRTKEY, VK_END, CMD_ROLL_MINUS},
    {FVIRTKEY, VK_SPACE, CMD_TURN_AROUND},
    {FVIRTKEY | FCONTROL, VK_LEFT, CMD_QUARTER_LEFT},
    {FVIRTKEY | FCONTROL, VK_RIGHT, CMD_QUARTER_RIGHT},
    {FVIRTKEY | FCONTROL, VK_UP, CMD_QUARTER_UP},
    {FVIRTKEY | FCONTROL, VK_DOWN, CMD_QUARTER_DOWN},
    {FVIRTKEY, VK_F1, CMD_LOOK_FRONT},
    {FVIRTKEY, VK_F2, CMD_LOOK_RIGHT},
    {FVIRTKEY, VK_F3, CMD_LOOK_BACK},
    {FVIRTKEY, VK_F4, CMD_LOOK_LEFT},
    {FVIRTKEY, VK_F5, CMD_LOOK_UP},
    {FVIRTKEY, VK_F6, CMD_LOOK_DOWN},
    {FVIRTKEY, VK_PRIOR, CMD_ZOOM_IN},
    {FVIRTKEY, VK_NEXT, CMD_ZOOM_OUT},
    {FVIRTKEY, VK_F11, CMD_FULLSCREEN},
    {FVIRTKEY, VK_ESCAPE, CMD_LEAVE_FULLSCREEN},
    {FVIRTKEY, 'A', CMD_SMOOTH},
    {FVIRTKEY, VK_OEM_PLUS, CMD_ZOOM_IN},
    {FVIRTKEY | FSHIFT, VK_OEM_PLUS, CMD_ZOOM_IN},
    {FVIRTKEY, VK_ADD, CMD_ZOOM_IN},
    {FVIRTKEY, VK_OEM_MINUS, CMD_ZOOM_OUT},
    {FVIRTKEY, VK_SUBTRACT, CMD_ZOOM_OUT},
    {FVIRTKEY, 'N', CMD_NEXT_PANORAMA},
    {FVIRTKEY, 'P', CMD_PREVIOUS_PANORAMA},
    {FVIRTKEY, VK_BACK, CMD_PREVIOUS_PANORAMA},
    {FVIRTKEY, 'R', CMD_RELOAD},
    {FVIRTKEY | FCONTROL, 'Q', CMD_QUIT},
    {FVIRTKEY | FCONTROL, 'W', CMD_QUIT},
    {FVIRTKEY, 'Q', CMD_QUIT},
    {FVIRTKEY, 'I', CMD_INFO},
    {FVIRTKEY, 'H', CMD_KEY_LIST},
    {FVIRTKEY | FSHIFT, VK_OEM_2, CMD_KEY_LIST},
    {FVIRTKEY, 'S', CMD_SAVE_VIEW},
    {FVIRTKEY | FCONTROL, 'O', CMD_OPEN_FILE},
};

// The icon: a cube seen from outside with a landscape painted on its faces (sun in the sky on top,
// mountains and grass round the sides), the lit left side lighter than the right. The picture is
// kept as character art; each character names one palette entry through icon_key.
static constexpr char icon_key[] = ".kWsSbgGyorcmMne";

const RGBQUAD icon_orvex_palette[16] = {
    {0, 0, 0, 0},        // .  background
    {48, 40, 40, 0},     // k  spare
    {255, 255, 255, 0},  // W  snow, lit side
    {255, 200, 150, 0},  // s  sky, top
    {230, 150, 90, 0},   // S  sky, lit side
    {170, 80, 40, 0},    // b  sky, shaded side
    {80, 190, 110, 0},   // g  grass, lit side
    {50, 130, 50, 0},    // G  grass, shaded side
    {60, 220, 255, 0},   // y  sun
    {40, 140, 240, 0},   // o  sun's rim
    {40, 40, 210, 0},    // r  spare
    {230, 210, 200, 0},  // c  snow, shaded side
    {150, 130, 130, 0},  // m  rock, lit side
    {100, 80, 80, 0},    // M  rock, shaded side
    {70, 30, 20, 0},     // n  spare
    {40, 80, 120, 0},    // e  spare
};

static constexpr const char* icon_art[ICON_ORVEX_SIZE] = {
    "................................",
    "...............ss...............",
    ".............ssssss.............",
    "...........ssssssssss...........",
    ".........ssssssssssssss.........",
    ".......ssssssssssssssssss.......",
    ".....ssssssssooooooosssssss.....",
    "...ssssssssooyyyyyyyoosssssss...",
    ".ssssssssssoyyyyyyyyyosssssssss.",
    ".SSssssssssoyyyyyyyyyosssssssbb.",
    ".SSSSssssssooyyyyyyyoosssssbbbb.",
    ".SSSSSSssssssooooooosssssbbbbbb.",
    ".SSSSSSSSssssssssssssssbbbbbbbb.",
    ".SSSSSSSSSSssssssssssbbbbbbbbbb.",
    ".SSSSSSSSSSSSssssssbbbbbbbbbbbb.",
    ".SSSSSSSSSSSSSSssbbbbbbbbbbbbbb.",
    ".SSSSSSSSSSSSSSSbbbbbbbbbbbbbbb.",
    ".SSSSWSSSSSSSSSSbbbbbbbbbbcbbbb.",
    ".WSWWmWSSSSSSSSSbbbbbbbbbcMccbc.",
    ".mWmmmmWSSSSSSSSbbbbbbbbcMMMMcM.",
    ".gmmmmmmSSSSSSSSbbbbbbbbMMMMMMG.",
    ".gggmmmmWSSWSSSSbbbbcbbcMMMMGGG.",
    ".gggggmmmWWmWSSSbbbcMccMMMGGGGG.",
    ".gggggggmmmmmWSSbbcMMMMMGGGGGGG.",
    "...gggggggmmmmWSbcMMMMGGGGGGG...",
    ".....gggggggmmmWcMMMGGGGGGG.....",
    ".......gggggggmmMMGGGGGGG.......",
    ".........gggggggGGGGGGG.........",
    "...........gggggGGGGG...........",
    ".............gggGGG.............",
    "...............gG...............",
    "................................",
};

// Palette index of one art character; 16 (no entry) for a character outside icon_key.
static constexpr uint8_t icon_index(char c) {
    for (uint8_t i = 0; i < 16; i++) {
        if (icon_key[i] == c) return i;
    }
    return 16;
}

// Every art row is 32 characters long and uses only characters of icon_key.
static constexpr bool icon_art_valid() {
    for (const char* row : icon_art) {
        int length = 0;
        for (; row[length] != 0; length++) {
            if (icon_index(row[length]) > 15) return false;
        }
        if (length != ICON_ORVEX_SIZE) return false;
    }
    return true;
}
static_assert(icon_art_valid(), "icon art rows must be 32 palette characters");

#define ICON_PIXEL(row, i) icon_index(icon_art[row][i])
#define ICON_ROW(r)                                                                                     \
    {ICON_PIXEL(r, 0),  ICON_PIXEL(r, 1),  ICON_PIXEL(r, 2),  ICON_PIXEL(r, 3),  ICON_PIXEL(r, 4),        \
     ICON_PIXEL(r, 5),  ICON_PIXEL(r, 6),  ICON_PIXEL(r, 7),  ICON_PIXEL(r, 8),  ICON_PIXEL(r, 9),        \
     ICON_PIXEL(r, 10), ICON_PIXEL(r, 11), ICON_PIXEL(r, 12), ICON_PIXEL(r, 13), ICON_PIXEL(r, 14),       \
     ICON_PIXEL(r, 15), ICON_PIXEL(r, 16), ICON_PIXEL(r, 17), ICON_PIXEL(r, 18), ICON_PIXEL(r, 19),       \
     ICON_PIXEL(r, 20), ICON_PIXEL(r, 21), ICON_PIXEL(r, 22), ICON_PIXEL(r, 23), ICON_PIXEL(r, 24),       \
     ICON_PIXEL(r, 25), ICON_PIXEL(r, 26), ICON_PIXEL(r, 27), ICON_PIXEL(r, 28), ICON_PIXEL(r, 29),       \
     ICON_PIXEL(r, 30), ICON_PIXEL(r, 31)}

const uint8_t icon_orvex_pixels[ICON_ORVEX_SIZE][ICON_ORVEX_SIZE] = {
    ICON_ROW(0),  ICON_ROW(1),  ICON_ROW(2),  ICON_ROW(3),  ICON_ROW(4),  ICON_ROW(5),  ICON_ROW(6),
    ICON_ROW(7),  ICON_ROW(8),  ICON_ROW(9),  ICON_ROW(10), ICON_ROW(11), ICON_ROW(12), ICON_ROW(13),
    ICON_ROW(14), ICON_ROW(15), ICON_ROW(16), ICON_ROW(17), ICON_ROW(18), ICON_ROW(19), ICON_ROW(20),
    ICON_ROW(21), ICON_ROW(22), ICON_ROW(23), ICON_ROW(24), ICON_ROW(25), ICON_ROW(26), ICON_ROW(27),
    ICON_ROW(28), ICON_ROW(29), ICON_ROW(30), ICON_ROW(31),
};
