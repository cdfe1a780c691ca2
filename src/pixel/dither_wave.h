// Error diffusion at 32 levels in all three channels into 2-byte pixels, up to 16 rows at once with
// AVX2. A pixel needs the thirds of its left and upper neighbours only, so the rows go on a diagonal
// front: at step k row j takes its pixel k - j, one 16-bit lane a row, and the sixteen carry chains
// run side by side instead of one after the other. The same pixels and the same values sent down as
// the rows taken one by one.
#pragma once

#include <cstddef>
#include <cstdint>

// True where the processor runs it (x86-64 with AVX2; never elsewhere).
bool dither_wave_runs();

// Bytes of scratch dither_wave_32 needs for rows of width pixels, or 0 when that is past all memory.
size_t dither_wave_scratch_bytes(size_t width);

// Rows 0 .. count - 1 (count 1 .. 16) of width pixels (at least 1): row j's pixel x at rows[j] +
// x * step (step 3, or -3 for a mirrored row), its device pixel at out + j * out_row + 2 x. down holds
// 3 x width values third + 1 that the row above sent down (red, green, blue a column; 1 above the
// first row) and takes those of row count - 1. Each row starts afresh from the left. multipliers
// place each channel's level in the pixel, which keeps the low 16 bits of the sum. scratch holds
// dither_wave_scratch_bytes(width) bytes.
void dither_wave_32(const uint8_t* const rows[], int count, int step, uint8_t* out, size_t out_row, size_t width,
                    uint8_t* down, const uint32_t multipliers[3], uint8_t* scratch);
