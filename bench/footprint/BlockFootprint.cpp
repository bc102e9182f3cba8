// Drives the product processor block by block for Valgrind's cache simulation: what one block
// touches (instructions, code and data cache lines) when the caches are cold, as they are after
// a host's audio thread has slept. Between blocks it runs 64 KB of code and walks a buffer larger
// than the simulated last-level cache, so every block starts with every cache cold; only
// quillet_footprint_block is meant to be collected:
//
//   valgrind --tool=callgrind --cache-sim=yes --collect-atstart=no \
//            --toggle-collect=quillet_footprint_block \
//            --I1=32768,8,64 --D1=49152,12,64 --LL=4194304,16,64 \
//            build/bench/footprint/quillet_block_footprint 64 96 8
//
// Arguments: block size (64), blocks collected (96), MB walked between blocks (8; 0 = warm), and
// optionally a file of FFTW wisdom to plan from, so that runs compare the same transforms (FFTW's
// measured plans differ from run to run, and so does the code they run).
// The last-level misses per block are then the cache lines the block touches; callgrind_annotate
// shows them by function.
#include "../BenchSettings.h"

#include <fftw3.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

/** 64 KB of instructions run once: whatever the first-level instruction cache held is gone. */
__attribute__ ((noinline)) void runLongCode()
{
    asm volatile (".rept 65536\n\tnop\n\t.endr" ::: "memory");
}
} // namespace

extern "C" __attribute__ ((noinline)) void quillet_footprint_block (juce::AudioProcessor& processor,
                                                                     juce::AudioBuffer<float>& buffer,
                                                                     juce::MidiBuffer& midi)
{
    processor.processBlock (buffer, midi);
    asm volatile ("" ::: "memory"); // no tail call: the profiler must see the block inside this function
}

int main (int argc, char** argv)
{
    const int blockSize = argc > 1 ? std::atoi (argv[1]) : 64;
    const int blocks = argc > 2 ? std::atoi (argv[2]) : 96;
    const size_t walkBytes = (size_t) (argc > 3 ? std::atoi (argv[3]) : 8) << 20;
    if (argc > 4 && fftwf_import_wisdom_from_filename (argv[4]) == 0)
        std::fprintf (stderr, "no wisdom read from %s\n", argv[4]);

    QuillProcessor processor;
    quillet::bench::applyBenchSettings (processor);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    long long sample = 0;

    // Past the fade-in, so that every collected block runs the whole path.
    for (; sample < (long long) rate / 4; sample += blockSize)
    {
        quillet::bench::fillBenchSignal (buffer, sample, rate);
        processor.processBlock (buffer, midi);
    }

    std::vector<char> junk (walkBytes + 64, 1);
    for (int b = 0; b < blocks; ++b, sample += blockSize)
    {
        if (walkBytes > 0)
            runLongCode();
        for (size_t i = 0; i < walkBytes; i += 64)
            junk[i] = (char) (junk[i] + 1);
        quillet::bench::fillBenchSignal (buffer, sample, rate);
        quillet_footprint_block (processor, buffer, midi);
    }

    std::printf ("%d blocks of %d, %zu MB walked between blocks, last sample %g\n", blocks, blockSize,
                 walkBytes >> 20, (double) buffer.getSample (0, blockSize - 1) + junk[64]);
    processor.releaseResources();
    return 0;
}
