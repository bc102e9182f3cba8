/*
 * Resamples a whole 8-bit image with stb_image_resize, whose implementation is compiled into this
 * file as static functions with its warnings silenced. resampleImage checks its arguments, then
 * makes one call with clamped edges, the default filter and linear colour. With premultiplied
 * alpha it afterwards clamps every colour byte to its pixel's alpha.
 */
#include "platform/ImageResampler.h"

#include <algorithm>

#if defined(__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wunused-function"
 #pragma GCC diagnostic ignored "-Wsign-compare"
 #pragma GCC diagnostic ignored "-Wunused-parameter"
 #pragma GCC diagnostic ignored "-Wmissing-field-initializers"
 #pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>
#if defined(__GNUC__)
 #pragma GCC diagnostic pop
#endif

namespace quillet::platform
{
bool resampleImage (const std::uint8_t* source, int sourceWidth, int sourceHeight, int sourceStride,
                    std::uint8_t* destination, int destWidth, int destHeight, int destStride,
                    const ResampleLayout& layout)
{
    const int channels = layout.channels;

    // Strides are in bytes and must hold at least one row. Example: 100 pixels of 4 channels need
    // a stride of at least 400. A negative alphaChannel means no alpha; one not below channels is
    // rejected.
    if (source == nullptr || destination == nullptr
        || sourceWidth <= 0 || sourceHeight <= 0 || destWidth <= 0 || destHeight <= 0
        || (channels != 1 && channels != 3 && channels != 4)
        || layout.alphaChannel >= channels
        || sourceStride < sourceWidth * channels || destStride < destWidth * channels)
        return false;

    const int alpha = layout.alphaChannel < 0 ? STBIR_ALPHA_CHANNEL_NONE : layout.alphaChannel;
    // The premultiplied flag applies only when there is an alpha channel. Without one, every
    // channel is filtered on its own.
    const int flags = (alpha != STBIR_ALPHA_CHANNEL_NONE && layout.premultiplied) ? STBIR_FLAG_ALPHA_PREMULTIPLIED : 0;

    if (stbir_resize_uint8_generic (source, sourceWidth, sourceHeight, sourceStride,
                                    destination, destWidth, destHeight, destStride,
                                    channels, alpha, flags,
                                    STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR,
                                    nullptr) == 0)
        return false;

    // The filters ring slightly at sharp edges; premultiplied colour must never exceed its alpha.
    if (flags != 0)
    {
        for (int y = 0; y < destHeight; ++y)
        {
            // The cast makes y * destStride use pointer-width arithmetic instead of int for tall
            // images.
            auto* p = destination + (std::ptrdiff_t) y * destStride;

            for (int x = 0; x < destWidth; ++x, p += channels)
            {
                // Example: a pixel with alpha 120 and a colour byte of 125 after filtering gets
                // 120.
                const auto a = p[alpha];

                for (int c = 0; c < channels; ++c)
                    if (c != alpha)
                        p[c] = std::min (p[c], a);
            }
        }
    }

    return true;
}
} // namespace quillet::platform
