#pragma once

#include <cstdint>

namespace quillet::platform
{
/** Pixel layout of an 8-bit image handed to resampleImage. */
struct ResampleLayout
{
    int channels = 4;          ///< 1, 3 or 4 bytes per pixel
    int alphaChannel = -1;     ///< byte index of alpha within a pixel, -1 when there is none
    bool premultiplied = true; ///< colour channels already multiplied by alpha (JUCE's ARGB)
};

/** High-quality 8-bit resample of a whole image (separable windowed filter, linear light,
    edges clamped). Both images are addressed through their own line strides in bytes, so
    padded rows are fine. With premultiplied alpha the colour channels are filtered as they
    are and clamped to the resulting alpha afterwards, so the result is valid premultiplied
    data again. Returns false for bad arguments or when the resampler fails. */
bool resampleImage (const std::uint8_t* source, int sourceWidth, int sourceHeight, int sourceStride,
                    std::uint8_t* destination, int destWidth, int destHeight, int destStride,
                    const ResampleLayout& layout);
} // namespace quillet::platform
