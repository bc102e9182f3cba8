// The parameter texts a host shows in its own controls and the texts a user types there, asked
// the way hosts not built on JUCE ask them: VST 2.4 through the dispatcher (effGetParamDisplay,
// effGetParamLabel and effGetParamName into buffers of the interface's size, effString2Parameter),
// VST 3 through the edit controller (getParamStringByValue, getParamValueByString). Every
// parameter reads as on the editor, with its unit, within the VST 2.4 limit of 7 characters, and
// a text typed in the host sets the value it names.
#include "RawAudioHost.h"

#include <cstring>

namespace
{
using namespace quillet::test;

/** The normalised value of a level in dB (dB = 20 ln(position) + 6). */
float levelAt (float db) { return std::exp ((db - 6.0f) * 0.05f); }

constexpr char sentinel = 0x7f;

class PluginParameterText : public testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        if (! loadRawHost (GetParam(), vst3, vst2))
            GTEST_SKIP() << "This build has no plug-in targets";
        ASSERT_TRUE (rawHostIsValid (vst3, vst2));
        if (vst3 != nullptr)
            for (int i = 0; i < parameterNames.size(); ++i)
                ids.push_back ((Steinberg::Vst::ParamID) vst3->parameterId (parameterNames[i]));
    }

    void TearDown() override
    {
        vst3.reset();
        vst2.reset();
    }

    /** A VST 2.4 string call into a buffer of the interface's size, inside a larger one: what the
        plug-in wrote, checked to end within the buffer and to leave every byte past its end. */
    juce::String vst2String (int opcode, int index, size_t size)
    {
        char buffer[256];
        std::memset (buffer, sentinel, sizeof (buffer));
        vst2->dispatch (opcode, index, 0, buffer);

        const auto length = ::strnlen (buffer, sizeof (buffer));
        EXPECT_LT (length, size) << "opcode " << opcode << ", parameter " << parameterNames[index];
        for (size_t i = length + 1; i < sizeof (buffer); ++i)
            if (buffer[i] != sentinel)
            {
                ADD_FAILURE() << "opcode " << opcode << ", parameter " << parameterNames[index] << " wrote byte " << i;
                break;
            }
        return juce::String::fromUTF8 (buffer, (int) juce::jmin (length, sizeof (buffer) - 1));
    }

    /** What the host shows for a parameter at a normalised value: VST 2.4 shows the current
        value's text and its label side by side; VST 3 converts any value. */
    juce::String shownText (int index, float value)
    {
        if (vst3 != nullptr)
        {
            Steinberg::Vst::String128 text {};
            EXPECT_EQ (vst3->getController().getParamStringByValue (ids[(size_t) index], value, text), Steinberg::kResultOk);
            return juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) text));
        }

        vst2->setParameter (index, value);
        const auto display = vst2String (rawvst::effGetParamDisplay, index, rawvst::kVstMaxParamStrLen);
        const auto label = vst2String (rawvst::effGetParamLabel, index, rawvst::kVstMaxParamStrLen);
        return label.isEmpty() ? display : display + " " + label;
    }

    /** The normalised value a host sets from a typed text. */
    float typed (int index, const juce::String& text)
    {
        if (vst3 != nullptr)
        {
            Steinberg::Vst::ParamValue value = -1.0;
            const auto utf16 = text.toUTF16();
            EXPECT_EQ (vst3->getController().getParamValueByString (ids[(size_t) index], (Steinberg::Vst::TChar*) utf16.getAddress(), value),
                       Steinberg::kResultOk);
            return (float) value;
        }

        juce::MemoryBlock utf8 (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
        vst2->dispatch (rawvst::effString2Parameter, index, 0, utf8.getData());
        return vst2->getEffect().getParameter (&vst2->getEffect(), index);
    }

    std::unique_ptr<RawVst3AudioHost> vst3;
    std::unique_ptr<RawVst2AudioHost> vst2;
    std::vector<Steinberg::Vst::ParamID> ids;
};

TEST_P (PluginParameterText, EveryParameterReadsWithItsUnitWithinTheShortStrings)
{
    // The VST 2.4 text where the editor's does not fit its 7 characters.
    struct Case { int index; float value; const char* text; const char* vst2Text = nullptr; };
    const Case cases[] = {
        { inputParam, 0.7408182f, "0 dB" }, { inputParam, 1.0f, "+6.0 dB" }, { outputParam, 0.0f, "-inf" },
        { outputParam, levelAt (-7.9f), "-7.9 dB" }, { inputParam, levelAt (-12.3f), "-12.3 dB", "-12.3dB" },
        { outputParam, levelAt (-99.5f), "-99.5 dB", "-99.5dB" }, { inputParam, levelAt (0.3f), "+0.3 dB" },
        { bypassParam, 0.0f, "Off" }, { bypassParam, 1.0f, "On" },
        { semitonesParam, 1.0f, "12 st" }, { semitonesParam, 0.0f, "-12 st" }, { semitonesParam, 0.5f, "0 st" },
        { semitonesParam, normalised (semitonesParam, 7.0f), "7 st" },
        { centsParam, 0.0f, "-100 ct" }, { centsParam, 1.0f, "100 ct" }, { centsParam, normalised (centsParam, 5.0f), "5 ct" },
        { bassParam, 0.0f, "-100 %" }, { midParam, 0.75f, "50 %" }, { trebleParam, 1.0f, "100 %" },
        { panParam, 0.0f, "L100" }, { panParam, 0.5f, "C" }, { panParam, 0.75f, "R50" },
        { mixParam, 1.0f, "100 %" }, { mixParam, 0.25f, "25 %" }, { mixParam, 0.0f, "0 %" },
    };

    for (const auto& c : cases)
    {
        const auto* expected = GetParam() == Format::vst2 && c.vst2Text != nullptr ? c.vst2Text : c.text;
        EXPECT_EQ (shownText (c.index, c.value), juce::String (expected)) << parameterNames[c.index] << " at " << c.value;
    }

    if (vst2 != nullptr)
        for (int i = 0; i < parameterNames.size(); ++i)
            EXPECT_EQ (vst2String (rawvst::effGetParamName, i, 33), parameterNames[i]);
}

TEST_P (PluginParameterText, ShownTextsTypedBackGiveTheirValues)
{
    for (int index = 0; index < parameterNames.size(); ++index)
        for (float v : { 0.0f, 0.1f, 0.25f, 0.5f, 0.7408182f, 0.9f, 1.0f })
        {
            if (index == bypassParam && v != 0.0f && v != 1.0f)
                continue;

            const auto text = shownText (index, v);
            const float back = typed (index, text);
            EXPECT_EQ (shownText (index, back), text) << parameterNames[index] << " at " << v;

            // The level texts hold a tenth of a dB; the others every step.
            const float tolerance = index == inputParam || index == outputParam ? 0.003f
                                  : index == semitonesParam ? 0.5f / 24.0f : index == mixParam ? 0.5f / 100.0f : 0.5f / 200.0f;
            EXPECT_NEAR (back, v, tolerance) << parameterNames[index] << " \"" << text << "\"";
        }
}

TEST_P (PluginParameterText, TextsTypedInTheHostSetTheirValues)
{
    struct Case { int index; const char* text; float value; };
    const Case cases[] = {
        { inputParam, "-inf", 0.0f }, { inputParam, "0", 0.7408182f }, { outputParam, "+6 dB", 1.0f },
        { outputParam, "-7.9 dB", levelAt (-7.9f) }, { inputParam, "-12.3dB", levelAt (-12.3f) },
        { inputParam, "20", 1.0f }, { outputParam, "-150 dB", 0.0f },
        { bypassParam, "On", 1.0f }, { bypassParam, "Off", 0.0f },
        { semitonesParam, "7", normalised (semitonesParam, 7.0f) }, { semitonesParam, "+7 st", normalised (semitonesParam, 7.0f) },
        { semitonesParam, "-12", 0.0f }, { semitonesParam, "30", 1.0f },
        { centsParam, "-25 ct", normalised (centsParam, -25.0f) },
        { mixParam, "50%", 0.5f }, { mixParam, "42", 0.42f }, { trebleParam, "-20 %", normalised (trebleParam, -20.0f) },
        { panParam, "L50", 0.25f }, { panParam, "50 R", 0.75f }, { panParam, "C", 0.5f }, { panParam, "-50", 0.25f },
        { panParam, "r100", 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (typed (c.index, c.text), c.value, 1.0e-5f) << parameterNames[c.index] << " \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginParameterText, testing::Values (Format::vst3, Format::vst2), formatName);
} // namespace
