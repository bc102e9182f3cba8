// Ardour 7.3 itself, headless (ardour7-lua with its Dummy backend): a 440 Hz tone through both
// plug-ins at +12 semitones on a mono track with and without strict I/O (strict I/O, Ardour's
// default for new tracks, runs the plug-in with one input and one output) and on a stereo track,
// and with Pan at +100 on a strict mono track (which keeps its tone; VST 3 only, since Ardour runs
// a VST 2.4 as stereo there, keeps only its left output and never tells it the track is mono) and
// on a stereo track (whose left side falls silent).
// tools/ardour/ardour-tone-check.sh sets the session up and reports; skipped where Ardour is not
// installed.
#include "HostedQuillet.h"

#include <cstdio>
#include <map>
#include <sys/wait.h>

namespace
{
using namespace quillet::test;

struct TrackResult
{
    int in = 0, out = 0, latency = 0;
    std::vector<std::pair<double, double>> channels;   // amplitude at 440 Hz and at 880 Hz
};

struct SessionResult
{
    juce::String output;
    std::map<juce::String, TrackResult> tracks;
    juce::String ambiguous;
    bool complete = false;     // Ardour ran to the end and reported
};

double valueOf (const juce::StringArray& tokens, const juce::String& key)
{
    for (const auto& t : tokens)
        if (t.startsWith (key + "="))
            return t.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();
    return -1.0;
}

SessionResult runSession (const juce::File& script, const juce::File& artefacts)
{
    SessionResult result;
    const auto command = "'" + script.getFullPathName() + "' '" + artefacts.getFullPathName() + "' 12 3 2>&1";
    if (auto* pipe = popen (command.toRawUTF8(), "r"))
    {
        char chunk[512];
        size_t n;
        while ((n = fread (chunk, 1, sizeof (chunk), pipe)) > 0)
            result.output += juce::String::fromUTF8 (chunk, (int) n);
        pclose (pipe);
    }

    for (const auto& line : juce::StringArray::fromLines (result.output))
    {
        const auto tokens = juce::StringArray::fromTokens (line, " ", "");
        if (tokens.size() >= 2 && tokens[0] == "TRACK")
        {
            auto& t = result.tracks[tokens[1]];
            t.in = (int) valueOf (tokens, "in");
            t.out = (int) valueOf (tokens, "out");
            t.latency = (int) valueOf (tokens, "latency");
        }
        else if (tokens.size() >= 3 && tokens[0] == "CHANNEL")
        {
            result.tracks[tokens[1]].channels.emplace_back (valueOf (tokens, "a440"), valueOf (tokens, "a880"));
        }
        else if (tokens[0] == "AMBIGUOUS")
        {
            result.ambiguous = line.fromFirstOccurrenceOf (" ", false, false);
            result.complete = true;
        }
    }
    return result;
}

TEST (ArdourSession, BothFormatsPassTheToneOnMonoAndStereoTracks)
{
    const auto bundle = builtVst3Bundle();
    if (bundle == juce::File())
        GTEST_SKIP() << "This build has no plug-in targets";
#ifdef QUILLET_ARDOUR_TOOLS
    const auto script = juce::File (QUILLET_ARDOUR_TOOLS).getChildFile ("ardour-tone-check.sh");
#else
    const juce::File script;
#endif
    if (! script.existsAsFile() || ! juce::File ("/usr/bin/ardour7-lua").existsAsFile()
        || ! juce::File ("/usr/lib/ardour7/ardour-vst3-scanner").existsAsFile())
        GTEST_SKIP() << "Ardour 7 (ardour7-lua and its scanners) is not installed";

    // The artefacts folder holds VST3/<bundle> and VST/<library>.
    const auto artefacts = bundle.getParentDirectory().getParentDirectory();

    // A run that ends before Ardour reports (a crash or hang of the host, not a verdict on the
    // plug-in) is run again, once.
    auto result = runSession (script, artefacts);
    if (! result.complete)
        result = runSession (script, artefacts);
    ASSERT_TRUE (result.complete) << result.output;

    struct Expected { const char* track; int in, out, channels; int silentChannel = -1; };
    const Expected expected[] = {
        { "vst3-mono-strict", 1, 1, 1 }, { "vst2-mono-strict", 1, 1, 1 },   // one input, one output
        { "vst3-mono", 1, 2, 2 },        { "vst2-mono", 1, 2, 2 },          // the input fed to both pins
        { "vst3-stereo-strict", 2, 2, 2 }, { "vst2-stereo-strict", 2, 2, 2 },
        // Pan +100: a mono output has no side to move to; a stereo one loses its left.
        { "vst3-mono-strict-pan100", 1, 1, 1 },
        { "vst3-stereo-strict-pan100", 2, 2, 2, 0 }, { "vst2-stereo-strict-pan100", 2, 2, 2, 0 },
    };

    constexpr double toneGain = 0.25; // -12 dBFS
    for (const auto& e : expected)
    {
        const auto found = result.tracks.find (e.track);
        ASSERT_NE (found, result.tracks.end()) << e.track << "\n" << result.output;
        const auto& t = found->second;
        EXPECT_EQ (t.in, e.in) << e.track;
        EXPECT_EQ (t.out, e.out) << e.track;
        EXPECT_GT (t.latency, 0) << e.track;
        ASSERT_EQ ((int) t.channels.size(), e.channels) << e.track;
        for (size_t c = 0; c < t.channels.size(); ++c)
        {
            const auto [at440, at880] = t.channels[c];
            if ((int) c == e.silentChannel)
            {
                EXPECT_LT (at880, 1.0e-4 * toneGain) << e.track << " channel " << c << "\n" << result.output;
                continue;
            }
            EXPECT_GT (at880, 0.3 * toneGain) << e.track << " channel " << c << "\n" << result.output;
            EXPECT_LT (at440, 0.1 * at880) << e.track << " channel " << c;
        }
    }

    // No port with an ambiguous latency: Ardour's "No Align" alert stays off.
    EXPECT_EQ (result.ambiguous, "none");
}
} // namespace
