// The PNG and JPEG writers through libpng and libjpeg, whose error handlers are replaced so that a
// failure comes back as text.
#include "image/picture_writers.h"

#include <jpeglib.h>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

// The libraries' errors: the message is kept in a fixed buffer and control jumps back to the writer's
// setjmp; the text is made once their structures are freed.
#define LIBRARY_MESSAGE_SIZE 256

// The reason of a writer that the library stopped: its message, and the system's reason when there is one.
static bool library_failed(const char* message, int saved_errno, char* reason, size_t size) {
    if (saved_errno) snprintf(reason, size, "%s: %s", message, strerror(saved_errno));
    else snprintf(reason, size, "%s", message);
    return false;
}

// A flush that failed: the system's reason, or "write error" when errno holds none.
static bool flush_failed(char* reason, size_t size) {
    snprintf(reason, size, "%s", errno ? strerror(errno) : "write error");
    return false;
}

static void png_failed(png_structp png, png_const_charp message) {
    snprintf((char*)png_get_error_ptr(png), LIBRARY_MESSAGE_SIZE, "%s", message);
    png_longjmp(png, 1);
}
static void png_warned(png_structp, png_const_charp) {}

bool write_png_picture(FILE* file, const uint8_t* rgb, int width, int height, char* reason, size_t reason_size) {
    // Everything the jump may come back to is set up before libpng's structures.
    png_bytep* rows = (png_bytep*)malloc((size_t)height * sizeof *rows);
    if (!rows) return library_failed("out of memory", 0, reason, reason_size);
    for (int y = 0; y < height; y++) rows[y] = (png_bytep)(rgb + (size_t)y * width * 3);
    char message[LIBRARY_MESSAGE_SIZE] = "";
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, png_failed, png_warned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(png ? &png : nullptr, nullptr);
        free(rows);
        return library_failed("out of memory", 0, reason, reason_size);
    }
    errno = 0;
    volatile bool failed = false, flushed = true;  // kept across the jump
    if (setjmp(png_jmpbuf(png))) {
        failed = true;
    } else {
        png_init_io(png, file);
        png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, rows);
        png_write_end(png, nullptr);
        flushed = fflush(file) == 0;
    }
    int saved_errno = errno;
    png_destroy_write_struct(&png, &info);
    free(rows);
    errno = saved_errno;
    if (failed) return library_failed(message, saved_errno, reason, reason_size);
    return flushed || flush_failed(reason, reason_size);
}

struct jpeg_failure {
    jpeg_error_mgr manager;
    jmp_buf back;
    char message[LIBRARY_MESSAGE_SIZE];
};

static void jpeg_failed(j_common_ptr info) {
    jpeg_failure* failure = (jpeg_failure*)info->err;
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    snprintf(failure->message, sizeof failure->message, "%s", text);
    longjmp(failure->back, 1);
}
static void jpeg_quiet(j_common_ptr, int) {}

bool write_jpeg_picture(FILE* file, const uint8_t* rgb, int width, int height, int quality, char* reason,
                        size_t reason_size) {
    if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        return library_failed("too large for JPEG (65500 pixels a side)", 0, reason, reason_size);
    jpeg_compress_struct info;
    memset(&info, 0, sizeof info);  // so that jpeg_destroy_compress finds nothing to free after any failure
    jpeg_failure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_failed;
    failure.manager.emit_message = jpeg_quiet;
    failure.message[0] = '\0';
    errno = 0;
    volatile bool failed = false, flushed = true;  // kept across the jump
    if (setjmp(failure.back)) {
        failed = true;
    } else {
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, file);
        info.image_width = (JDIMENSION)width;
        info.image_height = (JDIMENSION)height;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = (JSAMPROW)(rgb + (size_t)info.next_scanline * width * 3);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        flushed = fflush(file) == 0;
    }
    int saved_errno = errno;
    jpeg_destroy_compress(&info);
    errno = saved_errno;
    if (failed) return library_failed(failure.message, saved_errno, reason, reason_size);
    return flushed || flush_failed(reason, reason_size);
}
