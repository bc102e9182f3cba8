// Ardour 7.3 itself, headless (ardour7-lua with its Dummy backend): a 440 Hz tone through both
// plug-ins at +12 semitones on a mono track with and without strict I/O (strict I/O, Ardour's
// default for new tracks, runs the plug-in with one input and one output) and on a stereo track,
// with Pan at +100 on a strict mono track (which keeps its tone; VST 3 only, since Ardour runs
// a VST 2.4 as stereo there, keeps only its left output and never tells it the track is mono) and
// on a stereo track (whose left side falls silent), and the plug-ins switched off and on with the
// processor's enable while the tone plays.
// tools/ardour/ardour-tone-check.sh and ardour-bypass-check.sh set the sessions up and report;
// skipped where Ardour is not installed.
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

/** Runs one of the checks in tools/ardour on the artefacts, with its further arguments; returns
    what it printed. */
juce::String runCheck (const juce::File& script, const juce::File& artefacts, const juce::String& arguments)
{
    juce::String output;
    const auto command = "'" + script.getFullPathName() + "' '" + artefacts.getFullPathName() + "' " + arguments + " 2>&1";
    if (auto* pipe = popen (command.toRawUTF8(), "r"))
    {
        char chunk[512];
        size_t n;
        while ((n = fread (chunk, 1, sizeof (chunk), pipe)) > 0)
            output += juce::String::fromUTF8 (chunk, (int) n);
        pclose (pipe);
    }
    return output;
}

SessionResult runSession (const juce::File& script, const juce::File& artefacts)
{
    SessionResult result;
    result.output = runCheck (script, artefacts, "12 3");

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

/** The check of that name in tools/ardour, when the plug-ins are built and Ardour 7 is installed. */
juce::File ardourCheck (const char* name)
{
#ifdef QUILLET_ARDOUR_TOOLS
    const auto script = juce::File (QUILLET_ARDOUR_TOOLS).getChildFile (name);
    if (script.existsAsFile() && juce::File ("/usr/bin/ardour7-lua").existsAsFile()
        && juce::File ("/usr/lib/ardour7/ardour-vst3-scanner").existsAsFile())
        return script;
#else
    juce::ignoreUnused (name);
#endif
    return {};
}

/** The artefacts folder, holding VST3/<bundle> and VST/<library>. */
juce::File builtArtefacts() { return builtVst3Bundle().getParentDirectory().getParentDirectory(); }

TEST (ArdourSession, BothFormatsPassTheToneOnMonoAndStereoTracks)
{
    if (builtVst3Bundle() == juce::File())
        GTEST_SKIP() << "This build has no plug-in targets";
    const auto script = ardourCheck ("ardour-tone-check.sh");
    if (script == juce::File())
        GTEST_SKIP() << "Ardour 7 (ardour7-lua and its scanners) is not installed";

    const auto artefacts = builtArtefacts();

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
// The processor's LED in Ardour's mixer strip, three times off and on while the tone plays at +12
// semitones: Ardour moves only the plug-in's bypass (the VST 3 bypass parameter, effSetBypass to
// the VST 2.4) and keeps calling it. No step from one output sample to the next may be larger
// than the steady output's own (the shifted tone's, or the input tone's while bypassed), with a
// margin of a quarter.
TEST (ArdourSession, SwitchingThePluginOnAndOffDoesNotClick)
{
    if (builtVst3Bundle() == juce::File())
        GTEST_SKIP() << "This build has no plug-in targets";
    const auto script = ardourCheck ("ardour-bypass-check.sh");
    if (script == juce::File())
        GTEST_SKIP() << "Ardour 7 (ardour7-lua and its scanners) is not installed";

    constexpr double inputStep = 0.25 * juce::MathConstants<double>::twoPi * 440.0 / 48000.0; // -12 dBFS at 440 Hz
    auto output = runCheck (script, builtArtefacts(), "12 3");
    if (! output.contains ("TOGGLE vst2"))
        output = runCheck (script, builtArtefacts(), "12 3");   // Ardour ended before it reported: once more

    int tracks = 0;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        const auto tokens = juce::StringArray::fromTokens (line, " ", "");
        if (tokens.size() < 5 || tokens[0] != "TOGGLE")
            continue;
        ++tracks;
        const auto steady = valueOf (tokens, "steady"), worst = valueOf (tokens, "worst");
        EXPECT_GT (steady, 0.5 * inputStep) << tokens[1] << ": no steady tone\n" << output;
        EXPECT_LE (worst, 1.25 * juce::jmax (steady, inputStep)) << tokens[1] << " clicks\n" << output;
    }
    EXPECT_EQ (tracks, 2) << output;
}
} // namespace
