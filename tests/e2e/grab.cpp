// e2e-grab: writes the pixels of one X window as a binary PPM, every channel widened to 8 bits by
// repeating its bits (the way orvex-snap widens 5-bit levels), so that a 16-bit screen's 5-bit red
// and blue keep their exact levels. ImageMagick's import does not: it maps a 5-bit level l to about
// 8 * (l + 1), which moves every level's top bits.
//
//   e2e-grab WINDOW-ID OUT.ppm        (exit code 0 on success, 1 on failure, with a message)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

static int x_error_code = 0;

static int remember_error(Display*, XErrorEvent* event) {
    x_error_code = event->error_code;
    return 0;
}

// Lowest set bit and number of bits of a channel mask (masks of TrueColor visuals are contiguous).
static void mask_shape(unsigned long mask, int* shift, int* bits) {
    *shift = 0;
    *bits = 0;
    if (mask == 0) return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++*shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++*bits;
    }
}

// An n-bit level as 8 bits: the level's bits repeated from the top down (n = 8 is unchanged; more
// than 8 bits keep the top 8).
static unsigned widen(unsigned level, int bits) {
    if (bits <= 0) return 0;
    if (bits >= 8) return level >> (bits - 8);
    unsigned out = 0;
    int filled = 0;
    while (filled < 8) {
        out = (out << bits) | level;
        filled += bits;
    }
    return out >> (filled - 8);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: e2e-grab WINDOW-ID OUT.ppm\n");
        return 1;
    }
    const Window window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "e2e-grab: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(remember_error);

    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || x_error_code) {
        std::fprintf(stderr, "e2e-grab: no window %s\n", argv[1]);
        return 1;
    }
    const Visual* visual = attributes.visual;
    if (visual->c_class != TrueColor && visual->c_class != DirectColor) {
        std::fprintf(stderr, "e2e-grab: the window's visual has no channel masks\n");
        return 1;
    }
    const int width = attributes.width, height = attributes.height;
    XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    XSync(display, False);
    if (!image || x_error_code) {
        std::fprintf(stderr, "e2e-grab: cannot read the window (X error %d)\n", x_error_code);
        return 1;
    }

    int shift[3], bits[3];
    mask_shape(visual->red_mask, &shift[0], &bits[0]);
    mask_shape(visual->green_mask, &shift[1], &bits[1]);
    mask_shape(visual->blue_mask, &shift[2], &bits[2]);

    // Each pixel: its value, the three channel levels cut out by the masks, each widened to 8 bits.
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    size_t at = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            for (int c = 0; c < 3; ++c) {
                const unsigned level = static_cast<unsigned>((pixel >> shift[c]) & ((1ul << bits[c]) - 1));
                rgb[at++] = static_cast<unsigned char>(widen(level, bits[c]));
            }
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);

    FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::fprintf(stderr, "e2e-grab: cannot write %s\n", argv[2]);
        return 1;
    }
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), out) == rgb.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "e2e-grab: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
