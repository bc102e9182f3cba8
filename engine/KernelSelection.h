#pragma once

namespace cmn
{
/** The kernel sets a processor can run, best first in choice but listed from the portable one
    up, ending with a null entry. Each family of vector kernels (pitch shifter, tone stage) builds
    one from its portable set and the AVX2 and AVX-512 sets this processor supports (null when
    it does not). */
template <typename KernelSet>
struct KernelSelection
{
    const KernelSet* items[4] {};
    const KernelSet* chosen = nullptr;

    KernelSelection (const KernelSet& portable, const KernelSet* avx2, const KernelSet* avx512) noexcept
    {
        int count = 0;
        for (const auto* set : { &portable, avx2, avx512 })
            if (set != nullptr)
                items[count++] = set;

        chosen = avx512 != nullptr ? avx512 : avx2 != nullptr ? avx2 : &portable;
    }
};
} // namespace cmn
