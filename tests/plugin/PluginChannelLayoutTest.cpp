// The built plug-ins in every channel layout a host may ask for, driven call by call as hosts not
// built on JUCE drive them: the layout requested through the format's own API (VST 3 bus
// arrangements and bus activation, VST 2.4 effSetSpeakerArrangement), then blocks with exactly the
// channel counts and pointers the host passes. Each layout must give the tone, shifted as set, at
// the latency the plug-in reports, on every output channel that carries the input, without
// allocating on the audio thread. A layout the plug-in refuses is refused through the API, and
// the host's fallback then sounds too.
//
// The first case is Ardour 7.3 on a mono track with strict I/O (its default for new tracks),
// call for call as it was traced: setupProcessing, both buses activated, stereo in and out asked
// and the plug-in started and stopped again; then stereo in and mono out asked (refused: the
// plug-in falls back to mono in and out), and every block passes two channels on each bus, the
// second input channel silent, whatever the plug-in answered.
#include "AllocationCounter.h"
#include "RawAudioHost.h"

#include <sstream>

namespace
{
using namespace quillet::test;
namespace SpeakerArr = Steinberg::Vst::SpeakerArr;

constexpr double rate = 48000.0;
constexpr int blockSize = 1024;        // Ardour's, at its default buffer size
constexpr int impulseAt = 12000;       // past the fade-in that follows every start
constexpr float toneGain = 0.25f;      // -12 dBFS

struct Arrangement
{
    Steinberg::Vst::SpeakerArrangement in, out;
};

struct LayoutCase
{
    const char* name;
    Format format;
    // VST 3: the arrangements asked in order (the plug-in started and stopped between two, as
    // Ardour does when it reconfigures), whether the last is taken, and whether the input bus is
    // activated. VST 2.4: the one speaker arrangement asked (its type and channel count, each side).
    std::vector<Arrangement> requests;
    bool accepted = true;
    bool inputBusActive = true;
    int vst2In = 0, vst2InChannels = 0, vst2Out = 0, vst2OutChannels = 0;
    // What the host passes: its channel counts (0: as the plug-in reports after a refusal, the
    // fallback a host takes), the input channels that carry the tone (a bit each), a null input
    // and a null output channel (-1: none) and whether the input bus has no channel array at all.
    int hostIns = 0, hostOuts = 0;
    unsigned fedInputs = 1;
    int nullInput = -1, nullOutput = -1;
    bool noInputArray = false;
    // The output channels that must carry the shifted tone (a bit each); none for silence.
    unsigned soundOutputs = 1;
};

std::string caseName (const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; }
void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.name; }

int channelCount (Steinberg::Vst::SpeakerArrangement a) { return SpeakerArr::getChannelCount (a); }

class PluginChannelLayout : public testing::TestWithParam<LayoutCase>
{
protected:
    void SetUp() override
    {
        if (! loadRawHost (GetParam().format, vst3, vst2))
            GTEST_SKIP() << "This build has no plug-in targets";
        ASSERT_TRUE (rawHostIsValid (vst3, vst2));
    }

    void TearDown() override
    {
        vst3.reset();
        vst2.reset();
    }

    /** Asks for the case's layout and starts the plug-in; sets the host's channel counts. */
    void startAsTheHostDoes()
    {
        const auto& c = GetParam();
        hostIns = c.hostIns;
        hostOuts = c.hostOuts;

        if (vst3 != nullptr)
        {
            ASSERT_EQ (vst3->setup (rate, blockSize), Steinberg::kResultTrue);
            Steinberg::tresult answer = Steinberg::kResultFalse;
            for (size_t i = 0; i < c.requests.size(); ++i)
            {
                if (i > 0)
                {
                    vst3->start();
                    vst3->stop();
                }
                EXPECT_EQ (vst3->activateBuses (c.inputBusActive, true), Steinberg::kResultTrue);
                answer = vst3->arrange (c.requests[i].in, c.requests[i].out);
            }
            EXPECT_EQ (answer, c.accepted ? Steinberg::kResultTrue : Steinberg::kResultFalse);

            // What the plug-in now runs: a layout it takes, and the one asked where it took it.
            const auto in = vst3->arrangement (true), out = vst3->arrangement (false);
            EXPECT_TRUE ((in == SpeakerArr::kMono || in == SpeakerArr::kStereo) && (out == SpeakerArr::kMono || out == SpeakerArr::kStereo)
                         && (in == out || (in == SpeakerArr::kMono && out == SpeakerArr::kStereo)))
                << "in " << in << ", out " << out;
            if (c.accepted)
            {
                EXPECT_EQ (in, c.requests.back().in);
                EXPECT_EQ (out, c.requests.back().out);
            }
            if (hostIns == 0)
                hostIns = channelCount (in);
            if (hostOuts == 0)
                hostOuts = channelCount (out);

            vst3->start();
            latency = vst3->latency();
        }
        else
        {
            const auto answer = vst2->arrange (c.vst2In, c.vst2InChannels, c.vst2Out, c.vst2OutChannels);
            EXPECT_EQ (answer, c.accepted ? 1 : 0);
            vst2->start (rate, blockSize);
            latency = vst2->latency();
            // A VST 2.4 host passes as many channels as the effect has, whatever the arrangement.
            hostIns = vst2->getEffect().numInputs;
            hostOuts = vst2->getEffect().numOutputs;
        }
        ASSERT_GT (latency, 0);
    }

    void setShift (float semitones)
    {
        const auto normalisedSemitones = (semitones + 12.0f) / 24.0f;
        if (vst3 != nullptr)
        {
            vst3->setParameter ("Semitones", normalisedSemitones);
            vst3->setParameter ("Mix", 1.0);
        }
        else
        {
            vst2->setParameter (semitonesParam, normalisedSemitones);
            vst2->setParameter (mixParam, 1.0f);
        }
    }

    /** Runs a mono signal through the plug-in, on the case's fed input channels, and returns
        every host output channel. Counts the allocations on this thread from the eighth block on. */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& signal)
    {
        const auto& c = GetParam();
        const int total = signal.getNumSamples();
        juce::AudioBuffer<float> ins (juce::jmax (1, hostIns), blockSize), outs (juce::jmax (1, hostOuts), blockSize);
        juce::AudioBuffer<float> result (juce::jmax (1, hostOuts), total);
        result.clear();

        RawBlock block;
        for (int ch = 0; ch < hostIns; ++ch)
            block.inputs.push_back (ins.getReadPointer (ch));
        for (int ch = 0; ch < hostOuts; ++ch)
            block.outputs.push_back (outs.getWritePointer (ch));

        std::unique_ptr<AllocationScope> counting;
        for (int start = 0, index = 0; start < total; start += blockSize, ++index)
        {
            if (index == 8)
            {
                waitForAllocationsToSettle();
                counting = std::make_unique<AllocationScope> (AllocationScope::thisThreadOnly);

                // The null channels come now, as from a host that disconnects a channel while
                // it runs: what the plug-in does about them is counted too.
                if (c.nullInput >= 0)
                    block.inputs[(size_t) c.nullInput] = nullptr;
                if (c.nullOutput >= 0)
                    block.outputs[(size_t) c.nullOutput] = nullptr;
            }

            const int n = juce::jmin (blockSize, total - start);
            block.numSamples = n;
            ins.clear();
            outs.clear();
            for (int ch = 0; ch < hostIns; ++ch)
                if ((c.fedInputs >> ch) & 1u)
                    ins.copyFrom (ch, 0, signal, 0, start, n);

            if (vst3 != nullptr)
                EXPECT_EQ (vst3->process (block, ! c.noInputArray), Steinberg::kResultTrue);
            else
                vst2->process (block);

            // Through the pointers: the plug-in wrote there, unknown to the buffer's own flags.
            for (int ch = 0; ch < hostOuts; ++ch)
                result.copyFrom (ch, start, outs.getReadPointer (ch), n);
        }

        if (counting != nullptr)
            allocations += counting->count();
        return result;
    }

    std::unique_ptr<RawVst3AudioHost> vst3;
    std::unique_ptr<RawVst2AudioHost> vst2;
    int hostIns = 0, hostOuts = 0, latency = 0;
    long allocations = 0;
};

TEST_P (PluginChannelLayout, TheToneComesOutShiftedAtTheReportedLatency)
{
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE (startAsTheHostDoes());
    const auto describe = [&]
    {
        std::ostringstream s;
        s << "host passes " << hostIns << " in / " << hostOuts << " out, latency " << latency;
        return s.str();
    };

    // An impulse at 0 semitones: where it comes out is the delay.
    setShift (0.0f);
    juce::AudioBuffer<float> impulse (1, impulseAt + latency + 4 * blockSize);
    impulse.clear();
    impulse.setSample (0, impulseAt, 0.5f);
    const auto delayed = run (impulse);

    // A 440 Hz tone at +12 semitones: 880 Hz comes out.
    setShift (12.0f);
    const int toneLength = (int) rate;
    const auto shifted = run (sine (1, toneLength, rate, 440.0, toneGain));

    EXPECT_EQ (countBadSamples (delayed).nonFinite + countBadSamples (shifted).nonFinite, 0) << describe();
    EXPECT_EQ (allocations, 0) << describe();

    for (int ch = 0; ch < hostOuts; ++ch)
    {
        const auto* tail = shifted.getReadPointer (ch) + toneLength / 2;
        const auto at880 = amplitudeAt (tail, toneLength / 2, rate, 880.0);

        if (((c.soundOutputs >> ch) & 1u) == 0)
        {
            if (c.soundOutputs == 0)
                EXPECT_LT (rms (shifted.getReadPointer (ch), toneLength), 1.0e-4) << "output " << ch << " must be silent; " << describe();
            continue;
        }

        int peak = 0;
        for (int i = 1; i < delayed.getNumSamples(); ++i)
            if (std::abs (delayed.getSample (ch, i)) > std::abs (delayed.getSample (ch, peak)))
                peak = i;
        EXPECT_EQ (peak - impulseAt, latency) << "output " << ch << "; " << describe();
        EXPECT_GT (std::abs (delayed.getSample (ch, peak)), 0.1f) << "output " << ch << "; " << describe();

        EXPECT_NEAR (dominantFrequency (tail, toneLength / 2, rate, 50.0, 2000.0), 880.0, 880.0 * 0.003)
            << "output " << ch << "; " << describe();
        EXPECT_GT (at880, 0.3 * toneGain) << "output " << ch << "; " << describe();
        EXPECT_LT (amplitudeAt (tail, toneLength / 2, rate, 440.0), 0.1 * at880) << "output " << ch << "; " << describe();
    }
}

const LayoutCase layoutCases[] = {
    // Ardour 7.3, mono track, strict I/O: as traced (see the top of this file).
    { .name = "Vst3ArdourMonoTrackStrictIo", .format = Format::vst3,
      .requests = { { SpeakerArr::kStereo, SpeakerArr::kStereo }, { SpeakerArr::kStereo, SpeakerArr::kMono } },
      .accepted = false, .hostIns = 2, .hostOuts = 2, .fedInputs = 1, .soundOutputs = 1 },
    // Ardour 7.3, mono track without strict I/O: the one input feeds both pins.
    { .name = "Vst3ArdourMonoTrack", .format = Format::vst3,
      .requests = { { SpeakerArr::kStereo, SpeakerArr::kStereo } },
      .hostIns = 2, .hostOuts = 2, .fedInputs = 3, .soundOutputs = 3 },
    { .name = "Vst3MonoToMono", .format = Format::vst3, .requests = { { SpeakerArr::kMono, SpeakerArr::kMono } },
      .hostIns = 1, .hostOuts = 1 },
    { .name = "Vst3StereoToStereo", .format = Format::vst3, .requests = { { SpeakerArr::kStereo, SpeakerArr::kStereo } },
      .hostIns = 2, .hostOuts = 2, .fedInputs = 3, .soundOutputs = 3 },
    { .name = "Vst3MonoToStereo", .format = Format::vst3, .requests = { { SpeakerArr::kMono, SpeakerArr::kStereo } },
      .hostIns = 1, .hostOuts = 2, .fedInputs = 1, .soundOutputs = 3 },
    // Refused: the host takes the plug-in's fallback.
    { .name = "Vst3SurroundRefused", .format = Format::vst3, .requests = { { SpeakerArr::k51, SpeakerArr::k51 } },
      .accepted = false, .fedInputs = 1, .soundOutputs = 1 },
    // Unconnected inputs: a null channel reads as silence and leaves the other channel sounding;
    // an input bus the host leaves inactive (and passes without channels) reads as silence.
    { .name = "Vst3NullSecondInputChannel", .format = Format::vst3, .requests = { { SpeakerArr::kStereo, SpeakerArr::kStereo } },
      .hostIns = 2, .hostOuts = 2, .fedInputs = 1, .nullInput = 1, .soundOutputs = 1 },
    { .name = "Vst3NullSecondOutputChannel", .format = Format::vst3, .requests = { { SpeakerArr::kStereo, SpeakerArr::kStereo } },
      .hostIns = 2, .hostOuts = 2, .fedInputs = 3, .nullOutput = 1, .soundOutputs = 1 },
    { .name = "Vst3InactiveInputBus", .format = Format::vst3, .requests = { { SpeakerArr::kStereo, SpeakerArr::kStereo } },
      .inputBusActive = false, .hostIns = 2, .hostOuts = 2, .fedInputs = 3, .noInputArray = true, .soundOutputs = 0 },

    { .name = "Vst2MonoToMono", .format = Format::vst2,
      .vst2In = rawvst::kSpeakerArrMono, .vst2InChannels = 1, .vst2Out = rawvst::kSpeakerArrMono, .vst2OutChannels = 1 },
    { .name = "Vst2StereoToStereo", .format = Format::vst2,
      .vst2In = rawvst::kSpeakerArrStereo, .vst2InChannels = 2, .vst2Out = rawvst::kSpeakerArrStereo, .vst2OutChannels = 2,
      .fedInputs = 3, .soundOutputs = 3 },
    { .name = "Vst2MonoToStereo", .format = Format::vst2,
      .vst2In = rawvst::kSpeakerArrMono, .vst2InChannels = 1, .vst2Out = rawvst::kSpeakerArrStereo, .vst2OutChannels = 2,
      .fedInputs = 1, .soundOutputs = 3 },
    // Unconnected channels: a null input reads as silence, a null output is left alone; the
    // other channel sounds.
    { .name = "Vst2NullSecondInputChannel", .format = Format::vst2,
      .vst2In = rawvst::kSpeakerArrStereo, .vst2InChannels = 2, .vst2Out = rawvst::kSpeakerArrStereo, .vst2OutChannels = 2,
      .fedInputs = 1, .nullInput = 1, .soundOutputs = 1 },
    { .name = "Vst2NullSecondOutputChannel", .format = Format::vst2,
      .vst2In = rawvst::kSpeakerArrStereo, .vst2InChannels = 2, .vst2Out = rawvst::kSpeakerArrStereo, .vst2OutChannels = 2,
      .fedInputs = 3, .nullOutput = 1, .soundOutputs = 1 },
    // Refused: the plug-in keeps its stereo layout.
    { .name = "Vst2SurroundRefused", .format = Format::vst2, .accepted = false,
      .vst2In = rawvst::kSpeakerArr51, .vst2InChannels = 6, .vst2Out = rawvst::kSpeakerArr51, .vst2OutChannels = 6,
      .fedInputs = 3, .soundOutputs = 3 },
};

INSTANTIATE_TEST_SUITE_P (Layouts, PluginChannelLayout, testing::ValuesIn (layoutCases), caseName);
} // namespace
