#pragma once

#include <cmath>
#include <limits>

namespace cmn
{
/** Float equality used wherever parameter values are compared: equal when the difference is at
    most the smallest normal float, or at most one float epsilon times the larger magnitude.
    Infinities are equal only to themselves; NaN equals nothing. */
inline bool approximatelyEqual (float a, float b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const auto diff = std::abs (a - b);
    return diff <= std::numeric_limits<float>::min()
        || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace cmn
