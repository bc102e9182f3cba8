// The tone stage's sample loops built for AVX2 with FMA. The target options are switched on only
// around the loops, which live in a namespace private to this file, after every header is in:
// nothing compiled here can stand in for code other processors run, and tonekernels::avx2()
// hands the set out only when the processor has the features.
#include "engine/ToneStageKernels.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#if defined (__x86_64__) && (defined (__GNUC__) || defined (__clang__))
 #include <immintrin.h>

namespace vqs::tonekernels
{
namespace
{
#if defined (__clang__)
 #pragma clang attribute push (__attribute__ ((target ("avx2,fma"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target ("avx2,fma")
#endif

namespace avx2set
{
#define QUILLET_TONE_AVX2 1   // the preprocessor does not see the target options
#include "engine/ToneStageKernelsBody.h"
#undef QUILLET_TONE_AVX2
} // namespace avx2set

#if defined (__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif
} // namespace

const KernelSet* avx2() noexcept
{
    static const KernelSet set { "AVX2+FMA", avx2set::processBlock<avx2set::FastMaths> };
    static const bool supported = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return supported ? &set : nullptr;
}
} // namespace vqs::tonekernels

#else

namespace vqs::tonekernels
{
const KernelSet* avx2() noexcept { return nullptr; }
} // namespace vqs::tonekernels

#endif
