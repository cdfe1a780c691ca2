// The JPEG and PNG readers of the Windows build, over the system's Windows Imaging Component, so that
// the program needs no codec DLL of its own.
//
// The file is read whole into memory (its size known and bounded first) and walked before any
// decoder sees it: the walk refuses a file cut short or with a damaged PNG chunk, as the libpng and
// libjpeg readers do, and gives the size that is checked against the record's limit and against what
// the file can hold, before anything is allocated for the picture. The decoder then reads from the
// memory through a stream. Its pixels come either unconverted (16-bit formats and palette indexes,
// widened here) or converted to 32-bit BGRA with straight alpha, which is exact for every format of
// 8 bits and less; either way rgba_to_rgb composites and rounds them as the Linux build does, and
// palette indexes are checked here, so that both builds give the same pixels for the same PNG file.
// CMYK and arithmetic-coded JPEG files are refused, as in the Linux build. WebP, HEIF/AVIF and TIFF
// files go to the system's codec for them, chosen from the bytes; the frame's size is checked before
// the allocation, and 16-bit TIFF samples come unconverted and round through rgba_to_rgb as on Linux.
// A TIFF whose extra sample is associated alpha or of no stated meaning gives its colour as it stands,
// as the Linux build does: the frame is then taken unconverted and its alpha set opaque, where a
// codec would undo the premultiplication or take the extra sample for straight alpha.
#include <windows.h>
#include <wincodec.h>

#include <cstdlib>
#include <cstring>

#include "image/reader_support.h"
#include "image/readers.h"
#include "image/xmp_packet.h"

// Files are read whole: at most this many bytes.
static const int64_t MAX_FILE_BYTES = (int64_t)1 << 30;
// A decoded row of up to eight bytes a pixel must fit in a UINT stride.
static const int64_t MAX_ROW_BYTES = INT32_MAX;

// WebP, HEIF and TIFF are decoded by whatever codec the system has for them (TIFF's is always there),
// the decoder chosen from the file's bytes, with no walk of our own before it.
enum wic_format { WIC_JPEG, WIC_PNG, WIC_OTHER };

// What a TIFF's extra sample means for its colour.
enum wic_alpha { ALPHA_STRAIGHT, ALPHA_IGNORED };

// What a read holds; released at read_wic's exit.
struct wic_read {
    uint8_t* file;
    size_t file_bytes;
    IWICImagingFactory* factory;
    IWICStream* stream;
    IWICBitmapDecoder* decoder;
    IWICBitmapFrameDecode* frame;
    IWICFormatConverter* converter;
    IWICPalette* palette;
    uint8_t* samples;  // one row as the decoder gives it
    uint8_t* wide;     // one row widened to four samples a pixel
    image picture;
};

template <typename T>
static void release(T** object) {
    if (*object) (*object)->Release();
    *object = nullptr;
}

// Reads the whole file; false when its size is unknown, too large or not all there.
static bool read_whole_file(wic_read* st, FILE* file) {
    const int64_t bytes = bytes_left(file);
    if (bytes <= 0 || bytes > MAX_FILE_BYTES) return false;
    st->file = (uint8_t*)malloc((size_t)bytes);
    if (!st->file) return false;
    st->file_bytes = (size_t)bytes;
    return fread(st->file, 1, st->file_bytes, file) == st->file_bytes;
}

// The picture's size from the file's own headers, after the checks the other readers make; false
// when the file is incomplete or damaged, or the picture refused.
static bool check_file(const wic_read* st, wic_format format, int64_t* width, int64_t* height,
                       int* palette_entries) {
    const int64_t file_bytes = (int64_t)st->file_bytes;
    size_t bytes;
    if (format == WIC_PNG) {
        png_header header;
        if (!is_png_signature(st->file, st->file_bytes)) return false;
        if (!png_chunks_complete(st->file, st->file_bytes, &header)) return false;
        const int channels = png_channel_count(header.colour_type);
        if (channels == 0 || !rgb_size(header.width, header.height, &bytes)) return false;
        if (!png_fits_in_file(header.width, header.height, channels, header.bit_depth, file_bytes)) return false;
        *width = header.width;
        *height = header.height;
        // A decoder may hand gray pictures as indexes too, into a palette of its own making.
        *palette_entries = header.colour_type == 3 ? header.palette_entries : 256;
        return true;
    }
    if (format == WIC_OTHER) return true;  // the frame's size is checked once decoded
    jpeg_header header;
    if (!is_jpeg_signature(st->file, st->file_bytes)) return false;
    if (!jpeg_segments_complete(st->file, st->file_bytes, &header)) return false;
    // Huffman-coded baseline, extended and progressive frames only; gray or three components.
    if (header.frame_marker != 0xC0 && header.frame_marker != 0xC1 && header.frame_marker != 0xC2) return false;
    if (header.components != 1 && header.components != 3) return false;
    if (!rgb_size(header.width, header.height, &bytes)) return false;
    if (!jpeg_fits_in_file(header.width, header.height, file_bytes)) return false;
    *width = header.width;
    *height = header.height;
    return true;
}

// Bits of an indexed pixel format, 0 for any other format.
static int index_bits(const WICPixelFormatGUID& format) {
    if (IsEqualGUID(format, GUID_WICPixelFormat1bppIndexed)) return 1;
    if (IsEqualGUID(format, GUID_WICPixelFormat2bppIndexed)) return 2;
    if (IsEqualGUID(format, GUID_WICPixelFormat4bppIndexed)) return 4;
    if (IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) return 8;
    return 0;
}

// How a decoded row becomes four samples a pixel.
enum row_kind { ROW_BGRA8, ROW_RGBA16, ROW_RGB16, ROW_GRAY16, ROW_INDEXED };

// Copies row y of source into st->samples.
static bool copy_row(IWICBitmapSource* source, int width, int y, UINT row_bytes, uint8_t* out) {
    const WICRect rect = {0, y, width, 1};
    return SUCCEEDED(source->CopyPixels(&rect, row_bytes, row_bytes, out));
}

// Sets the alpha of count pixels of an unconverted BGRA8 or RGBA16 row to opaque.
static void opaque_alpha(uint8_t* row, row_kind kind, size_t count) {
    if (kind == ROW_BGRA8) {
        for (size_t i = 0; i < count; i++) row[i * 4 + 3] = 0xFF;
    } else if (kind == ROW_RGBA16) {
        for (size_t i = 0; i < count; i++) memset(row + i * 8 + 6, 0xFF, 2);
    }
}

// Decodes the picture (its size already checked) into st->picture; false on any failure.
static bool decode_wic(wic_read* st, wic_format format, wic_alpha alpha, int64_t width, int64_t height,
                       int palette_entries) {
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                (void**)&st->factory)))
        return false;
    if (FAILED(st->factory->CreateStream(&st->stream))) return false;
    if (FAILED(st->stream->InitializeFromMemory(st->file, (DWORD)st->file_bytes))) return false;
    if (format == WIC_OTHER) {
        // No codec for the file's format on this system: its load error.
        if (FAILED(st->factory->CreateDecoderFromStream(st->stream, nullptr, WICDecodeMetadataCacheOnDemand,
                                                        &st->decoder)))
            return false;
    } else {
        const GUID container = format == WIC_PNG ? GUID_ContainerFormatPng : GUID_ContainerFormatJpeg;
        if (FAILED(st->factory->CreateDecoder(container, nullptr, &st->decoder))) return false;
        if (FAILED(st->decoder->Initialize(st->stream, WICDecodeMetadataCacheOnDemand))) return false;
    }
    if (FAILED(st->decoder->GetFrame(0, &st->frame))) return false;
    UINT frame_width, frame_height;
    if (FAILED(st->frame->GetSize(&frame_width, &frame_height))) return false;
    size_t checked;
    if (format == WIC_OTHER) {
        // The codec's size, checked against the record's limit before anything is allocated.
        if (!rgb_size(frame_width, frame_height, &checked)) return false;
        if (!coded_fits_in_file(frame_width, frame_height, (int64_t)st->file_bytes)) return false;
        width = frame_width;
        height = frame_height;
    }
    if (frame_width != (UINT)width || frame_height != (UINT)height) return false;
    WICPixelFormatGUID native;
    if (FAILED(st->frame->GetPixelFormat(&native))) return false;

    row_kind kind = ROW_BGRA8;
    int bits = index_bits(native);
    IWICBitmapSource* source = st->frame;
    const bool premultiplied = IsEqualGUID(native, GUID_WICPixelFormat32bppPBGRA) ||
                               IsEqualGUID(native, GUID_WICPixelFormat64bppPRGBA);
    if (alpha == ALPHA_IGNORED && (premultiplied || IsEqualGUID(native, GUID_WICPixelFormat32bppBGRA))) {
        kind = IsEqualGUID(native, GUID_WICPixelFormat64bppPRGBA) ? ROW_RGBA16 : ROW_BGRA8;
    } else if (bits) {
        kind = ROW_INDEXED;
    } else if (IsEqualGUID(native, GUID_WICPixelFormat64bppRGBA)) {
        kind = ROW_RGBA16;
    } else if (IsEqualGUID(native, GUID_WICPixelFormat48bppRGB)) {
        kind = ROW_RGB16;
    } else if (IsEqualGUID(native, GUID_WICPixelFormat16bppGray)) {
        kind = ROW_GRAY16;
    } else {
        if (IsEqualGUID(native, GUID_WICPixelFormat32bppCMYK)) return false;
        if (FAILED(st->factory->CreateFormatConverter(&st->converter))) return false;
        if (FAILED(st->converter->Initialize(st->frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                             nullptr, 0.0, WICBitmapPaletteTypeCustom)))
            return false;
        source = st->converter;
    }
    bits = kind == ROW_INDEXED ? bits : kind == ROW_RGBA16 ? 64 : kind == ROW_RGB16 ? 48 : kind == ROW_GRAY16 ? 16 : 32;
    if (width * 8 > MAX_ROW_BYTES) return false;
    const UINT row_bytes = (UINT)((width * bits + 7) / 8);

    // The palette, each entry 0xAARRGGBB: in memory blue, green, red, alpha.
    WICColor colours[256];
    UINT colour_count = 0;
    if (kind == ROW_INDEXED) {
        if (FAILED(st->factory->CreatePalette(&st->palette))) return false;
        if (FAILED(st->frame->CopyPalette(st->palette))) return false;
        if (FAILED(st->palette->GetColors(256, colours, &colour_count))) return false;
        // The file's own palette bounds the indexes, whatever size the decoder gives its copy.
        if (format == WIC_PNG && colour_count > (UINT)palette_entries) colour_count = (UINT)palette_entries;
    }

    size_t bytes;
    rgb_size(width, height, &bytes);
    st->samples = (uint8_t*)malloc(row_bytes);
    st->wide = (uint8_t*)malloc((size_t)width * 8);
    if (!st->samples || !st->wide) return false;
    if (!allocate_rgb(&st->picture, (int)width, (int)height, bytes)) return false;
    const size_t count = (size_t)width;
    for (int y = 0; y < (int)height; y++) {
        if (!copy_row(source, (int)width, y, row_bytes, st->samples)) return false;
        if (source == st->frame && alpha == ALPHA_IGNORED) opaque_alpha(st->samples, kind, count);
        uint8_t* rgb = st->picture.pixels + (size_t)y * count * 3;
        const uint16_t* in16 = (const uint16_t*)st->samples;
        uint16_t* out16 = (uint16_t*)st->wide;
        switch (kind) {
        case ROW_BGRA8: rgba_to_rgb(st->samples, 8, SAMPLES_BGRA, count, rgb); break;
        case ROW_RGBA16: rgba_to_rgb(st->samples, 16, SAMPLES_RGBA, count, rgb); break;
        case ROW_RGB16:
            for (size_t i = 0; i < count; i++) {
                memcpy(out16 + i * 4, in16 + i * 3, 6);
                out16[i * 4 + 3] = 0xFFFF;
            }
            rgba_to_rgb(st->wide, 16, SAMPLES_RGBA, count, rgb);
            break;
        case ROW_GRAY16:
            for (size_t i = 0; i < count; i++) {
                out16[i * 4] = out16[i * 4 + 1] = out16[i * 4 + 2] = in16[i];
                out16[i * 4 + 3] = 0xFFFF;
            }
            rgba_to_rgb(st->wide, 16, SAMPLES_RGBA, count, rgb);
            break;
        case ROW_INDEXED:
            // Indexes packed high bits first; one beyond the palette refuses the file.
            for (size_t i = 0; i < count; i++) {
                const size_t bit = i * (size_t)bits;
                const UINT index = (st->samples[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index >= colour_count) return false;
                memcpy(st->wide + i * 4, &colours[index], 4);
            }
            rgba_to_rgb(st->wide, 8, SAMPLES_BGRA, count, rgb);
            break;
        }
    }
    return true;
}

static int read_wic(image* img, FILE* file, wic_format format, wic_alpha alpha) {
    wic_read* const st = (wic_read*)calloc(1, sizeof(wic_read));
    if (!st) return 1;
    bool ok = false;
    int64_t width = 0, height = 0;
    int palette_entries = 0;
    if (read_whole_file(st, file) && check_file(st, format, &width, &height, &palette_entries)) {
        // S_FALSE (already initialised on this thread) must be balanced too; another mode still works.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ok = decode_wic(st, format, alpha, width, height, palette_entries);
        release(&st->palette);
        release(&st->converter);
        release(&st->frame);
        release(&st->decoder);
        release(&st->stream);
        release(&st->factory);
        if (SUCCEEDED(com)) CoUninitialize();
    }
    free(st->samples);
    free(st->wide);
    free(st->file);
    if (ok) *img = st->picture;
    else free_image(&st->picture);
    free(st);
    return ok ? 0 : 1;
}

int read_jpeg(image* img, FILE* file) { return read_wic(img, file, WIC_JPEG, ALPHA_STRAIGHT); }

int read_png(image* img, FILE* file) { return read_wic(img, file, WIC_PNG, ALPHA_STRAIGHT); }

int read_webp(image* img, FILE* file) { return read_wic(img, file, WIC_OTHER, ALPHA_STRAIGHT); }

int read_heif(image* img, FILE* file) { return read_wic(img, file, WIC_OTHER, ALPHA_STRAIGHT); }

// Only an extra sample of unassociated alpha is alpha, as in the Linux build's reader.
int read_tiff(image* img, FILE* file) {
    return read_wic(img, file, WIC_OTHER, tiff_first_extra_sample(file) == 2 ? ALPHA_STRAIGHT : ALPHA_IGNORED);
}

// The Windows build hands out no HEIF metadata: WIC's HEIF codec is not always there to walk the file.
bool heif_xmp_packet(FILE*, xmp_packet*) { return false; }
