// What a host sees of the built plug-ins, each loaded as a host loads it (VST 3 bundle, then the
// VST 2.4 library): identity, the ten parameters with their ranges, defaults and texts, the
// bypass parameter, the bus layouts, the program list and the state chunk.
#include "HostedQuillet.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

namespace
{
using namespace quillet::test;

class PluginHost : public HostedQuilletTest {};

TEST_P (PluginHost, ReportsTheProductIdentity)
{
    EXPECT_EQ (instance().getName(), "MV Quillet");

    const auto& d = plugin.description;
    EXPECT_EQ (d.manufacturerName, "Marvane");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);

    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ (d.name, "MV Quillet");
        EXPECT_EQ (d.version, "1.1.0");
        EXPECT_TRUE (d.category.contains ("Fx")) << d.category;
    }
    else
    {
        // JUCE's VST 2.4 hosting names the plug-in after its file and gives the plug-in's own
        // effect name as the descriptive name. VST 2.4 carries the version as one number,
        // which JUCE prints with four parts.
        EXPECT_EQ (d.descriptiveName, "MV Quillet");
        EXPECT_EQ (d.version, "1.1.0.0");
        EXPECT_EQ (d.uniqueId, (int) 0x4d76716c) << "the unique ID is the plug-in code Mvql";
    }

    EXPECT_FALSE (instance().acceptsMidi());
    EXPECT_FALSE (instance().producesMidi());
}

TEST_P (PluginHost, ExposesTheTenParametersInHostOrder)
{
    const auto& params = instance().getParameters();
    ASSERT_EQ (params.size(), parameterNames.size());

    for (int i = 0; i < params.size(); ++i)
    {
        EXPECT_EQ (params[i]->getName (100), parameterNames[i]) << "index " << i;
        EXPECT_TRUE (params[i]->isAutomatable()) << parameterNames[i];
        EXPECT_FALSE (params[i]->isMetaParameter()) << parameterNames[i];
    }

    EXPECT_FALSE (params[inputParam]->isDiscrete());
    EXPECT_FALSE (params[outputParam]->isDiscrete());
}

TEST_P (PluginHost, StartsAtTheDefaults)
{
    // Normalised defaults: both levels at e^-0.3 (0 dB), bypass off, the tone controls, pan and
    // pitch centred, mix at 100. VST 2.4 has no defaults of its own: a fresh instance's values.
    const float expected[] = { 0.7408182f, 0.0f, 0.7408182f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f };

    for (int i = 0; i < 10; ++i)
    {
        EXPECT_NEAR (param (i).getValue(), expected[i], 1.0e-6f) << parameterNames[i];
        if (GetParam() == Format::vst3)
            EXPECT_NEAR (param (i).getDefaultValue(), expected[i], 1.0e-6f) << parameterNames[i];
    }
}

TEST_P (PluginHost, ShowsValueTextsAcrossTheRanges)
{
    struct Case { int index; float normalisedValue; const char* text; };
    const Case cases[] = {
        { bypassParam, 0.0f, "Off" }, { bypassParam, 1.0f, "On" },
        { semitonesParam, 0.0f, "-12 st" }, { semitonesParam, 0.5f, "0 st" }, { semitonesParam, 1.0f, "12 st" },
        { semitonesParam, normalised (semitonesParam, 7.0f), "7 st" },
        { centsParam, 0.0f, "-100 ct" }, { centsParam, 1.0f, "100 ct" },
        { bassParam, 0.0f, "-100 %" }, { midParam, 0.75f, "50 %" }, { trebleParam, 1.0f, "100 %" },
        { panParam, 0.0f, "L100" }, { panParam, 1.0f, "R100" },
        { mixParam, 0.0f, "0 %" }, { mixParam, 1.0f, "100 %" }, { mixParam, 0.25f, "25 %" },
        // The levels in dB, as the faders show them.
        { inputParam, 0.0f, "-inf" }, { outputParam, 1.0f, "+6.0 dB" }, { inputParam, 0.7408182f, "0 dB" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (textFor (c.index, c.normalisedValue), juce::String (c.text)) << parameterNames[c.index] << " at " << c.normalisedValue;
}

TEST_P (PluginHost, ConvertsTextsBackToTheirValues)
{
    // Every parameter's text converts back to a value that shows the same text, as a strict
    // validator checks; values on the parameter's grid come back exactly, levels to the tenth of
    // a dB their texts hold.
    for (int index = 0; index < 10; ++index)
    {
        for (float v : { 0.0f, 0.25f, 0.5f, 0.7408182f, 1.0f })
        {
            if (index == bypassParam && v != 0.0f && v != 1.0f)
                continue;

            const auto text = textFor (index, v);
            ASSERT_TRUE (text.isNotEmpty()) << parameterNames[index];

            const float back = valueForText (index, text);
            EXPECT_EQ (textFor (index, back), text) << parameterNames[index] << " at " << v;

            if (index == inputParam || index == outputParam)
                EXPECT_NEAR (back, v, 0.003f) << parameterNames[index] << " text \"" << text << "\"";
            else if (v != 0.7408182f)
                EXPECT_NEAR (back, v, 1.0e-5f) << parameterNames[index] << " text \"" << text << "\"";
        }
    }

    // The bypass reads "On" and "on" as on, anything else as off.
    EXPECT_EQ (valueForText (bypassParam, "On"), 1.0f);
    EXPECT_EQ (valueForText (bypassParam, "on"), 1.0f);
    EXPECT_EQ (valueForText (bypassParam, "Off"), 0.0f);
}

TEST_P (PluginHost, BypassIsTheHostBypassParameter)
{
    auto* bypass = instance().getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    if (GetParam() == Format::vst3)
    {
        // The plug-in's own "Bypass" parameter is the one VST 3 flags as the bypass.
        EXPECT_EQ (bypass, &param (bypassParam));
    }
    else
    {
        // VST 2.4 has effSetBypass: JUCE's hosting gives it a parameter of its own, and the
        // plug-in turns its "Bypass" parameter on and off with it.
        EXPECT_EQ (bypass->getName (100), "Bypass");
        bypass->setValue (1.0f);
        EXPECT_EQ (param (bypassParam).getValue(), 1.0f);
        bypass->setValue (0.0f);
        EXPECT_EQ (param (bypassParam).getValue(), 0.0f);
    }
}

TEST_P (PluginHost, NamesItsOneProgram)
{
    // Hosts list the program by name, and Steinberg's validator fails a program without one.
    if (GetParam() == Format::vst3)
    {
        // JUCE's VST 3 hosting reads program names only behind a program-change parameter, which
        // a plug-in with one program does not have: ask the plug-in's unit information directly,
        // as the validator does.
        using namespace Steinberg;
        auto* component = static_cast<Vst::IComponent*> (vst3ComponentOf (instance()));
        ASSERT_NE (component, nullptr);
        Vst::IUnitInfo* units = nullptr;
        ASSERT_EQ (component->queryInterface (Vst::IUnitInfo::iid, (void**) &units), kResultOk);
        ASSERT_NE (units, nullptr);

        EXPECT_EQ (units->getProgramListCount(), 1);
        Vst::ProgramListInfo list {};
        EXPECT_EQ (units->getProgramListInfo (0, list), kResultTrue);
        EXPECT_EQ (list.programCount, 1);

        Vst::String128 name {};
        EXPECT_EQ (units->getProgramName (list.id, 0, name), kResultTrue);
        EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (name))),
                   "MV Quillet");
        units->release();
    }
    else
    {
        EXPECT_EQ (instance().getNumPrograms(), 1);
        EXPECT_EQ (instance().getProgramName (0), "MV Quillet");
        EXPECT_EQ (instance().getCurrentProgram(), 0);
    }
}

TEST_P (PluginHost, AcceptsMonoOrStereoBusesAndMonoIntoStereo)
{
    using Set = juce::AudioChannelSet;
    auto layout = [] (const Set& in, const Set& out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    EXPECT_EQ (instance().getBusesLayout(), layout (Set::stereo(), Set::stereo()));
    if (GetParam() == Format::vst3) // VST 2.4 has no bus names, only pin labels
    {
        EXPECT_EQ (instance().getBus (true, 0)->getName(), "Stereo In");
        EXPECT_EQ (instance().getBus (false, 0)->getName(), "Stereo Out");
    }

    EXPECT_TRUE (instance().checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (instance().checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (instance().checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));

    if (GetParam() == Format::vst3)
    {
        // Stereo into mono and wider layouts are refused. (JUCE's VST 2.4 hosting never asks the
        // plug-in: it accepts any layout within the pin counts.)
        EXPECT_FALSE (instance().checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
        EXPECT_FALSE (instance().setBusesLayout (layout (Set::stereo(), Set::mono())));
        EXPECT_EQ (instance().getBusesLayout(), layout (Set::stereo(), Set::stereo()));
    }

    // Mono in and out: the plug-in prepares one channel and still reports its latency.
    ASSERT_TRUE (instance().setBusesLayout (layout (Set::mono(), Set::mono())));
    const int latency = prepare (48000.0, 512);
    ASSERT_GT (latency, 0);

    juce::AudioBuffer<float> input (1, 48000 / 2);
    input.clear();
    const int at = 12000;
    input.setSample (0, at, 0.5f);
    setReal (mixParam, 0.0f);
    const auto out = run (input, 512);
    ASSERT_GE (out.getNumChannels(), 1);
    EXPECT_NEAR (out.getSample (0, at + latency), 0.5f, 1.0e-4f);
    EXPECT_EQ (countBadSamples (out).nonFinite, 0);
}

TEST_P (PluginHost, StateOfOneInstanceRestoresAnother)
{
    // Values away from the defaults on every parameter, set as a host sets them, and carried to
    // the processor by a block.
    const float values[] = { 0.5f, 1.0f, 0.9f, normalised (semitonesParam, 5.0f), normalised (centsParam, -37.0f),
                             normalised (bassParam, 40.0f), normalised (midParam, -20.0f),
                             normalised (trebleParam, 75.0f), normalised (panParam, -60.0f), normalised (mixParam, 33.0f) };
    for (int i = 0; i < 10; ++i)
        param (i).setValue (values[i]);

    prepare (48000.0, 512);
    run (sine (2, 512, 48000.0, 440.0), 512);
    pumpFor (50);

    juce::MemoryBlock state;
    ASSERT_TRUE (getPluginState (instance(), state));
    ASSERT_GT (state.getSize(), 8u);

    auto& other = loadAnother();
    ASSERT_TRUE (setPluginState (other, state));

    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (other.getParameters()[i]->getValue(), param (i).getValue(), 1.0e-6f) << parameterNames[i];
    EXPECT_NEAR (other.getParameters()[semitonesParam]->getValue(), values[semitonesParam], 1.0e-6f);
    EXPECT_NEAR (other.getParameters()[mixParam]->getValue(), values[mixParam], 1.0e-6f);
}

TEST_P (PluginHost, StateRoundTripIsExact)
{
    setReal (semitonesParam, -7.0f);
    setReal (panParam, 25.0f);

    juce::MemoryBlock first, second;
    ASSERT_TRUE (getSettledPluginState (instance(), first));
    ASSERT_TRUE (setPluginState (instance(), first));
    ASSERT_TRUE (getPluginState (instance(), second));
    EXPECT_EQ (first, second) << "sizes " << first.getSize() << " and " << second.getSize();

    // A chunk a validator mangles is refused or ignored, never a crash; the instance goes on.
    juce::MemoryBlock truncated (first.getData(), first.getSize() / 2);
    setPluginState (instance(), truncated);
    juce::MemoryBlock garbage (first.getSize(), true);
    setPluginState (instance(), garbage);
    juce::MemoryBlock after;
    EXPECT_TRUE (getPluginState (instance(), after));
    EXPECT_GT (after.getSize(), 0u);
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, testing::Values (Format::vst3, Format::vst2), formatName);
} // namespace
