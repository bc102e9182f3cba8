// libFuzzer target: arbitrary bytes as a host state chunk. Whatever the input, restoring it must
// not crash, must leave every parameter finite and inside its range, and the chunk written
// afterwards must be well formed and restore cleanly. Switching to the restored slots and undoing
// the switch must keep the parameters sane as well.

#include "../engine/TestProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
quillet::test::TestProcessor* processor = nullptr;

#define FUZZ_CHECK(condition)                                                              \
    do                                                                                     \
    {                                                                                      \
        if (! (condition))                                                                 \
        {                                                                                  \
            std::fprintf (stderr, "State fuzzer check failed: %s (line %d)\n", #condition, __LINE__); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (false)

void checkParameters()
{
    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        FUZZ_CHECK (ranged != nullptr);

        const float normalised = parameter->getValue();
        FUZZ_CHECK (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f);

        const auto& range = ranged->getNormalisableRange();
        const float raw = processor->parameterState.getRawParameterValue (ranged->paramID)->load();
        FUZZ_CHECK (std::isfinite (raw) && raw >= range.start && raw <= range.end);
    }
}

void checkFields()
{
    const juce::ScopedLock sl (processor->stateLock);
    FUZZ_CHECK (std::isfinite (processor->controlPanelX) && processor->controlPanelX >= 0.0f && processor->controlPanelX <= 1.0f);
    FUZZ_CHECK (std::isfinite (processor->controlPanelY) && processor->controlPanelY >= 0.0f && processor->controlPanelY <= 1.0f);
    FUZZ_CHECK (processor->editorWidth >= -1 && processor->editorWidth <= 16384);
    FUZZ_CHECK (processor->editorHeight >= -1 && processor->editorHeight <= 16384);
    FUZZ_CHECK (processor->stateA.getTagName() == "ab_state" && processor->stateB.getTagName() == "ab_state");
}

void checkWrittenChunk (const juce::MemoryBlock& chunk)
{
    FUZZ_CHECK (chunk.getSize() > 9);
    const auto* bytes = static_cast<const char*> (chunk.getData());
    FUZZ_CHECK (std::memcmp (bytes, "VC2!", 4) == 0);
    FUZZ_CHECK (juce::ByteOrder::littleEndianInt (bytes + 4) == (juce::uint32) chunk.getSize() - 9);
    FUZZ_CHECK (bytes[chunk.getSize() - 1] == 0);

    const auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) chunk.getSize() - 9));
    FUZZ_CHECK (xml != nullptr && xml->hasTagName ("state"));
    FUZZ_CHECK (xml->getNumChildElements() == 4);
    FUZZ_CHECK (xml->getChildElement (0)->getNumChildElements() == (int) processor->getParameters().size());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The processor opens its settings file under HOME: keep it out of the user's folders.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillet_state_fuzzer_home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");

    // Both live for the whole run (reachable, so not reported as leaks).
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);
    processor = new quillet::test::TestProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    processor->setStateInformation (data, (int) size);
    checkParameters();
    checkFields();

    juce::MemoryBlock written;
    processor->getStateInformation (written);
    checkWrittenChunk (written);

    // What was written restores to the same chunk.
    processor->setStateInformation (written.getData(), (int) written.getSize());
    juce::MemoryBlock rewritten;
    processor->getStateInformation (rewritten);
    FUZZ_CHECK (rewritten == written);

    // The restored slots feed the parameters on a switch.
    processor->isBStateActive() ? processor->switchToStateA() : processor->switchToStateB();
    checkParameters();
    FUZZ_CHECK (processor->undo());
    checkParameters();
    FUZZ_CHECK (processor->redo());
    checkParameters();

    // Now and then let queued work on the message thread (the parameter update) run.
    static int counter = 0;
    if ((++counter & 255) == 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    return 0;
}
