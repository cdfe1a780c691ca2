// The PNG and JPEG writers of the Windows build, through the encoders of the system's Windows Imaging
// Component, so that no codec DLL of our own is needed. The encoder writes into a memory stream, whose
// bytes then go to the file as one write.
#include <windows.h>
#include <wincodec.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/picture_writers.h"

// What an encoding holds; released in reverse order by write_wic.
struct wic_write {
    IWICImagingFactory* factory;
    IStream* memory;
    IWICBitmapEncoder* encoder;
    IWICBitmapFrameEncode* frame;
    IPropertyBag2* options;
};

template <typename T>
static void release(T** object) {
    if (*object) (*object)->Release();
    *object = nullptr;
}

// Sets the JPEG encoder's quality, 0 to 1.
static bool set_quality(IPropertyBag2* options, int quality) {
    PROPBAG2 name;
    memset(&name, 0, sizeof name);
    name.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
    VARIANT value;
    memset(&value, 0, sizeof value);
    value.vt = VT_R4;
    value.fltVal = (float)quality / 100.0f;
    return SUCCEEDED(options->Write(1, &name, &value));
}

// Encodes the picture into st->memory: every row as blue, green, red, the encoder's own order, through
// row (width x 3 bytes).
static const char* encode(wic_write* st, const GUID& container, int quality, const uint8_t* rgb, int width,
                          int height, uint8_t* row) {
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                (void**)&st->factory)))
        return "no imaging component";
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &st->memory))) return "out of memory";
    if (FAILED(st->factory->CreateEncoder(container, nullptr, &st->encoder))) return "no encoder";
    if (FAILED(st->encoder->Initialize(st->memory, WICBitmapEncoderNoCache))) return "encoder failed";
    if (FAILED(st->encoder->CreateNewFrame(&st->frame, &st->options))) return "encoder failed";
    if (quality > 0 && !set_quality(st->options, quality)) return "encoder refused the quality";
    if (FAILED(st->frame->Initialize(st->options))) return "encoder failed";
    if (FAILED(st->frame->SetSize((UINT)width, (UINT)height))) return "encoder refused the size";
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (FAILED(st->frame->SetPixelFormat(&format)) || !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR))
        return "encoder refused 24-bit pixels";
    const UINT stride = (UINT)width * 3;
    for (int y = 0; y < height; y++) {
        const uint8_t* in = rgb + (size_t)y * width * 3;
        for (int x = 0; x < width; x++) {
            row[x * 3 + 0] = in[x * 3 + 2];
            row[x * 3 + 1] = in[x * 3 + 1];
            row[x * 3 + 2] = in[x * 3 + 0];
        }
        if (FAILED(st->frame->WritePixels(1, stride, stride, row))) return "encoder failed";
    }
    if (FAILED(st->frame->Commit()) || FAILED(st->encoder->Commit())) return "encoder failed";
    return nullptr;
}

// Copies what the encoder wrote into st->memory to file; null, or why not.
static const char* copy_to_file(wic_write* st, FILE* file) {
    STATSTG status;
    HGLOBAL memory;
    if (FAILED(st->memory->Stat(&status, STATFLAG_NONAME)) || FAILED(GetHGlobalFromStream(st->memory, &memory)))
        return "encoder failed";
    const size_t bytes = (size_t)status.cbSize.QuadPart;
    const void* data = GlobalLock(memory);
    if (!data) return "encoder failed";
    errno = 0;
    const bool written = fwrite(data, 1, bytes, file) == bytes && fflush(file) == 0;
    GlobalUnlock(memory);
    if (written) return nullptr;
    return errno ? strerror(errno) : "write error";
}

static bool write_wic(FILE* file, const uint8_t* rgb, int width, int height, const GUID& container, int quality,
                      char* reason, size_t reason_size) {
    if ((size_t)width > (size_t)UINT32_MAX / 3) {
        snprintf(reason, reason_size, "too large");
        return false;
    }
    uint8_t* row = (uint8_t*)malloc((size_t)width * 3);
    if (!row) {
        snprintf(reason, reason_size, "out of memory");
        return false;
    }
    wic_write st;
    memset(&st, 0, sizeof st);
    // S_FALSE (already initialised on this thread) must be balanced too; another mode still works.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const char* failure = encode(&st, container, quality, rgb, width, height, row);
    if (!failure) failure = copy_to_file(&st, file);
    if (failure) snprintf(reason, reason_size, "%s", failure);
    release(&st.options);
    release(&st.frame);
    release(&st.encoder);
    release(&st.memory);
    release(&st.factory);
    if (SUCCEEDED(com)) CoUninitialize();
    free(row);
    return failure == nullptr;
}

bool write_png_picture(FILE* file, const uint8_t* rgb, int width, int height, char* reason, size_t reason_size) {
    return write_wic(file, rgb, width, height, GUID_ContainerFormatPng, 0, reason, reason_size);
}

bool write_jpeg_picture(FILE* file, const uint8_t* rgb, int width, int height, int quality, char* reason,
                        size_t reason_size) {
    if (width > 65500 || height > 65500) {
        snprintf(reason, reason_size, "too large for JPEG (65500 pixels a side)");
        return false;
    }
    return write_wic(file, rgb, width, height, GUID_ContainerFormatJpeg, quality, reason, reason_size);
}
