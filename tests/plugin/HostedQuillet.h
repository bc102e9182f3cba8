#pragma once

// Shared pieces of the host tests of the built plug-ins: where the two deliverables are, a test
// base that loads one of them the way a host does, and the signal helpers the audio checks use.
// The paths come from the build (see CMakeLists.txt here); a build without the plug-in targets
// defines none, and the tests then skip.

#include <gtest/gtest.h>

#include "PluginHostFixture.h"
#include "TestSupport.h"
#include "XvfbSession.h"

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace quillet::test
{
/** The deliverable formats, the parameter of the host tests. */
enum class Format { vst3, vst2 };

inline std::string formatName (const testing::TestParamInfo<Format>& info)
{
    return info.param == Format::vst3 ? "Vst3" : "Vst2";
}

/** The built VST 3 bundle: the .vst3 folder around the target's binary. */
inline juce::File builtVst3Bundle()
{
#ifdef QUILLET_VST3_BINARY
    for (auto f = juce::File (QUILLET_VST3_BINARY); f != f.getParentDirectory(); f = f.getParentDirectory())
        if (f.hasFileExtension (".vst3"))
            return f;
#endif
    return {};
}

/** The built VST 2.4 shared object. */
inline juce::File builtVst2Library()
{
#ifdef QUILLET_VST2_BINARY
    return juce::File (QUILLET_VST2_BINARY);
#else
    return {};
#endif
}

inline juce::File builtPlugin (Format format)
{
    return format == Format::vst3 ? builtVst3Bundle() : builtVst2Library();
}

/** The ten host parameters, in host order. */
inline const juce::StringArray parameterNames { "Input", "Bypass", "Output", "Semitones", "Cents",
                                                "Bass", "Mid", "Treble", "Pan", "Mix" };

enum ParamIndex { inputParam, bypassParam, outputParam, semitonesParam, centsParam,
                  bassParam, midParam, trebleParam, panParam, mixParam };

/** The normalised value of a product parameter's real value (ranges -12..12, -100..100, 0..100). */
inline float normalised (int index, float real)
{
    switch (index)
    {
        case semitonesParam: return (real + 12.0f) / 24.0f;
        case mixParam:       return real / 100.0f;
        case centsParam: case bassParam: case midParam: case trebleParam: case panParam:
                             return (real + 100.0f) / 200.0f;
        default:             return real;
    }
}

//==============================================================================
/** Loads the built plug-in of the test's format for every test and unloads it afterwards. */
class HostedQuilletTest : public testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        const auto file = builtPlugin (GetParam());
        if (file == juce::File())
            GTEST_SKIP() << "This build has no plug-in targets";

        plugin = loadPlugin (file, 48000.0, 512);
        ASSERT_TRUE (plugin) << plugin.error;
    }

    void TearDown() override
    {
        for (auto& p : extra)
            unloadPlugin (p);
        unloadPlugin (plugin);
    }

    /** A second instance of the same plug-in, unloaded after the test. */
    juce::AudioPluginInstance& loadAnother()
    {
        extra.push_back (loadPlugin (builtPlugin (GetParam()), 48000.0, 512));
        if (! extra.back())
            ADD_FAILURE() << extra.back().error;
        return *extra.back().instance;
    }

    juce::AudioPluginInstance& instance() { return *plugin.instance; }

    juce::AudioProcessorParameter& param (int index)
    {
        return *instance().getParameters()[index];
    }

    /** Sets a parameter the way a host's automation does, by normalised value. */
    void setParam (juce::AudioPluginInstance& p, int index, float normalisedValue)
    {
        p.getParameters()[index]->setValue (normalisedValue);
    }
    void setReal (int index, float real) { setParam (instance(), index, normalised (index, real)); }

    /** The plug-in's own text for a normalised value. VST 3 converts any value; VST 2.4 only
        the current one (effGetParamDisplay), so the value is set first. */
    juce::String textFor (int index, float normalisedValue)
    {
        auto& p = param (index);
        if (GetParam() == Format::vst3)
            return p.getText (normalisedValue, 128);
        p.setValue (normalisedValue);
        return p.getCurrentValueAsText();
    }

    /** The plug-in's own conversion of a text to a normalised value (effString2Parameter for
        VST 2.4, which JUCE's VST 2.4 hosting does not ask itself). */
    float valueForText (int index, const juce::String& text)
    {
        auto& p = param (index);
        if (GetParam() == Format::vst3)
            return p.getValueForText (text);

        juce::MemoryBlock utf8 (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
        juce::VSTPluginFormat::dispatcher (&instance(), 27 /* effString2Parameter */, index, 0, utf8.getData(), 0.0f);
        return p.getValue();
    }

    /** prepareToPlay, then the message loop pumped until the plug-in's latency has reached the
        host side (VST 3 delivers it asynchronously). Returns the latency the host sees. */
    int prepare (double sampleRate, int blockSize)
    {
        prepareAndWaitForLatency (instance(), sampleRate, blockSize, -1, 0);
        pumpUntil ([this] { return instance().getLatencySamples() > 0; }, 2000);
        pumpFor (10);
        return instance().getLatencySamples();
    }

    /** Runs input through the instance in blocks of blockSize and returns the output. Every
        input channel is fed; the buffer has as many channels as the larger bus side. */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int blockSize)
    {
        auto& p = instance();
        const int channels = juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        juce::AudioBuffer<float> out (channels, input.getNumSamples());
        out.clear();
        for (int c = 0; c < juce::jmin (channels, input.getNumChannels()); ++c)
            out.copyFrom (c, 0, input, c, 0, input.getNumSamples());

        juce::MidiBuffer midi;
        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            const int n = juce::jmin (blockSize, input.getNumSamples() - start);
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), channels, start, n);
            p.processBlock (block, midi);
        }
        return out;
    }

    HostedPlugin plugin;
    std::vector<HostedPlugin> extra;
};

/** A hosted-plug-in test on a private display, for the plug-in's editor; skipped without Xvfb. */
class HostedQuilletEditorTest : public HostedQuilletTest
{
public:
    static void SetUpTestSuite() { displayReady = XvfbSession::ensure(); }

protected:
    void SetUp() override
    {
        if (! displayReady)
            GTEST_SKIP() << "Xvfb is not available";
        HostedQuilletTest::SetUp();
    }

    /** Opens the plug-in's editor in a window at the screen's corner, the way a host shows it,
        and waits until it is showing. */
    std::unique_ptr<juce::AudioProcessorEditor> openEditor()
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (instance().createEditorIfNeeded());
        if (window != nullptr)
        {
            window->setTopLeftPosition (0, 0);
            window->addToDesktop (0);
            window->setVisible (true);
            pumpUntil ([&] { return window->isShowing(); });
            pumpFor (100);
        }
        return window;
    }

    static inline bool displayReady = false;
};

//==============================================================================
// Signals and measurements.

/** A sine on every channel. */
inline juce::AudioBuffer<float> sine (int channels, int samples, double sampleRate, double hz, float gain = 0.5f)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        const auto v = gain * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate);
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, v);
    }
    return b;
}

/** A stretch of signal through a Hann window, for the single-frequency measurements below. */
inline std::vector<double> hannWindowed (const float* x, int length)
{
    std::vector<double> w ((size_t) length);
    for (int i = 0; i < length; ++i)
        w[(size_t) i] = (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (length - 1))) * x[i];
    return w;
}

/** The amplitude of the component at hz in a Hann-windowed stretch. */
inline double amplitudeAt (const std::vector<double>& windowed, double sampleRate, double hz)
{
    const auto w = juce::MathConstants<double>::twoPi * hz / sampleRate;
    const std::complex<double> step (std::cos (w), -std::sin (w));
    std::complex<double> rot (1.0, 0.0), acc (0.0, 0.0);
    for (size_t i = 0; i < windowed.size(); ++i)
    {
        acc += windowed[i] * rot;
        rot *= step;
        if ((i & 1023) == 1023)
            rot /= std::abs (rot);
    }
    return 4.0 * std::abs (acc) / (double) windowed.size(); // the Hann window halves the amplitude
}

inline double amplitudeAt (const float* x, int length, double sampleRate, double hz)
{
    return amplitudeAt (hannWindowed (x, length), sampleRate, hz);
}

/** The frequency of the strongest component between loHz and hiHz: a 1 Hz scan, then a fine
    scan around the best one (the windowed spectrum's peak). */
inline double dominantFrequency (const float* x, int length, double sampleRate, double loHz, double hiHz)
{
    const auto windowed = hannWindowed (x, length);
    double best = loHz, bestAmp = -1.0;
    for (double f = loHz; f <= hiHz; f += 1.0)
        if (const auto a = amplitudeAt (windowed, sampleRate, f); a > bestAmp)
            bestAmp = a, best = f;

    const double centre = best;
    for (double f = centre - 1.0; f <= centre + 1.0; f += 0.02)
        if (const auto a = amplitudeAt (windowed, sampleRate, f); a > bestAmp)
            bestAmp = a, best = f;
    return best;
}

inline double rms (const float* x, int length)
{
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
        sum += (double) x[i] * x[i];
    return length > 0 ? std::sqrt (sum / length) : 0.0;
}

/** The number of samples in a buffer that are NaN, infinite or subnormal. */
struct BadSamples
{
    int nonFinite = 0, subnormal = 0;
};

inline BadSamples countBadSamples (const juce::AudioBuffer<float>& b)
{
    BadSamples bad;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const auto v = b.getSample (c, i);
            if (! std::isfinite (v))
                ++bad.nonFinite;
            else if (std::fpclassify (v) == FP_SUBNORMAL)
                ++bad.subnormal;
        }
    return bad;
}
} // namespace quillet::test
