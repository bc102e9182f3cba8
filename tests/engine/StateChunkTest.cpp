// The host's state chunk (exact bytes, restore rules, malformed input) and the settings file.

#include "TestProcessor.h"
#include "TestSupport.h"

#include "engine/ProductInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using quillet::test::ScopedTempHome;
using quillet::test::TestProcessor;

namespace
{
const juce::String defaultUid { cmn::product::defaultPresetUid };

// Builds a chunk in the host format: a magic int, then the byte length of the text, then the text
// bytes, then one zero byte. writeInt is little-endian, so the magic lands as the four bytes that
// KnownStateGivesExactBytes checks. The length leaves out the trailing zero, so the chunk is
// always 9 bytes longer than the text; for "<state/>" (8 bytes) it is 17 bytes. The text is
// written as raw bytes, so embedded zeros and invalid UTF-8 survive for the malformed cases.
juce::MemoryBlock makeRawChunk (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    // Flushed before returning so the block holds every written byte when it is copied out.
    out.flush();
    return block;
}

// The length is taken from the UTF-8 bytes, not the character count, so non-ASCII text still gets
// a correct header.
juce::MemoryBlock makeChunk (const juce::String& xmlText)
{
    return makeRawChunk (xmlText.toStdString());
}

juce::MemoryBlock getState (cmn::PluginProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void setState (cmn::PluginProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Skips the 8-byte header and drops the trailing zero, so it assumes a chunk of at least 9 bytes
// in the host format.
juce::String textOf (const juce::MemoryBlock& chunk)
{
    return juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + 8, (int) chunk.getSize() - 9);
}

// Collects raw (unnormalised) values in the processor's parameter order, so two processors compare
// element by element. The dynamic_cast is expected to succeed for every parameter.
std::vector<float> rawValues (cmn::PluginProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        values.push_back (p.parameterState.getRawParameterValue (ranged->paramID)->load());
    }
    return values;
}

// Checks each raw value against its own range and each host-facing value against 0..1, so a clamp
// that fixes one view but not the other still fails.
void expectFiniteAndInRange (cmn::PluginProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto& range = ranged->getNormalisableRange();
        const float raw = p.parameterState.getRawParameterValue (ranged->paramID)->load();
        EXPECT_TRUE (std::isfinite (raw)) << ranged->paramID;
        EXPECT_GE (raw, range.start) << ranged->paramID;
        EXPECT_LE (raw, range.end) << ranged->paramID;
        const float normalised = parameter->getValue();
        EXPECT_TRUE (normalised >= 0.0f && normalised <= 1.0f) << ranged->paramID;
    }
}

// Each test gets its own temporary home directory; the settings tests resolve the settings file
// under home.dir.
class StateChunkTest : public ::testing::Test
{
protected:
    ScopedTempHome home;
};

// A processor with every part of the state away from its defaults.
void makeDistinctState (TestProcessor& p)
{
    // Slot A values are set first and pumped so the parameter tree settles before the switch to B.
    // Then pan and the preset uid change on B only, so the two slots differ.
    p.setParameter ("semitones", -7.0f);
    p.setParameter ("cents", 33.0f);
    p.setParameter ("mix", 40.0f);
    p.setParameter ("in_level", 0.5f);
    p.setParameter ("bypass", 1.0f);
    quillet::test::pumpFor (20);
    p.switchToStateB();
    p.setParameter ("pan", -60.0f);
    p.setPresetUid ("{11111111-2222-3333-4444-555555555555}");
    quillet::test::pumpFor (20);

    // Editor size, panel position and the extra slot content are written directly under stateLock.
    // The note text holds characters that XML must escape, so a round trip also covers escaping.
    const juce::ScopedLock sl (p.stateLock);
    p.editorWidth = 1111;
    p.editorHeight = 777;
    p.controlPanelX = 0.3f;
    p.controlPanelY = 0.9f;
    p.stateB.setAttribute ("extra", "kept");
    p.stateB.createNewChildElement ("note")->addTextElement ("a < b & \"c\"");
}
} // namespace

//==============================================================================
TEST_F (StateChunkTest, KnownStateGivesExactBytes)
{
    TestProcessor p;
    // Only the PARAM entry shows 5.0. Both ab_state slots below still hold defaults, because
    // setParameter changed the live tree and not the stored slots.
    p.setParameter ("semitones", 5.0f); // reaches the chunk through the parameter tree
    {
        const juce::ScopedLock sl (p.stateLock);
        p.editorWidth = 900;
        p.editorHeight = 700;
        p.controlPanelX = 0.25f;
        p.controlPanelY = 0.75f;
        p.bStateActive = true;
    }

    // Slot attributes hold normalised values (semitones 0 becomes 0.5, mix 100 becomes 1.0), while
    // PARAM entries below hold raw values sorted by id.
    const juce::String slot = "in_level=\"0.740818202495575\" bypass=\"0.0\" out_level=\"0.740818202495575\" "
                              "semitones=\"0.5\" cents=\"0.5\" bass=\"0.5\" mid=\"0.5\" treble=\"0.5\" pan=\"0.5\" "
                              "mix=\"1.0\" uid=\"" + defaultUid + "\"";
    const juce::String expectedText =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state>"
        "<params>"
        "<PARAM id=\"bass\" value=\"0.0\"/><PARAM id=\"bypass\" value=\"0.0\"/><PARAM id=\"cents\" value=\"0.0\"/>"
        "<PARAM id=\"in_level\" value=\"0.740818202495575\"/><PARAM id=\"mid\" value=\"0.0\"/>"
        "<PARAM id=\"mix\" value=\"100.0\"/><PARAM id=\"out_level\" value=\"0.740818202495575\"/>"
        "<PARAM id=\"pan\" value=\"0.0\"/><PARAM id=\"semitones\" value=\"5.0\"/><PARAM id=\"treble\" value=\"0.0\"/>"
        "</params>"
        "<otherState preset_uid=\"" + defaultUid + "\" wnd.x=\"900\" wnd.y=\"700\" ctrl.x=\"0.25\" ctrl.y=\"0.75\" b_state=\"1\"/>"
        "<ab_state " + slot + "/><ab_state " + slot + "/>"
        "</state>";

    const auto chunk = getState (p);
    const auto expected = makeChunk (expectedText);
    ASSERT_EQ (chunk.getSize(), expected.getSize());
    EXPECT_EQ (chunk, expected) << textOf (chunk);

    // Magic, then the length of the XML text alone: the chunk is 9 bytes longer.
    const auto* bytes = static_cast<const juce::uint8*> (chunk.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The length field counts only the XML text, so it equals the chunk size minus the 8-byte
    // header and the trailing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);
}

TEST_F (StateChunkTest, RoundTripRestoresEverythingExactly)
{
    TestProcessor source;
    makeDistinctState (source);
    const auto chunk = getState (source);

    TestProcessor target;
    // The switch records an undo step in the target. Restoring must drop it, as the canUndo and
    // canRedo checks below require.
    target.switchToStateB(); // leaves history that the restore must clear
    setState (target, chunk);

    EXPECT_EQ (rawValues (target), rawValues (source));
    EXPECT_EQ (target.getPresetUid(), source.getPresetUid());
    EXPECT_EQ (target.editorWidth, 1111);
    EXPECT_EQ (target.editorHeight, 777);
    EXPECT_EQ (target.controlPanelX, 0.3f);
    EXPECT_EQ (target.controlPanelY, 0.9f);
    EXPECT_TRUE (target.isBStateActive());
    EXPECT_TRUE (target.stateA.isEquivalentTo (&source.stateA, false));
    EXPECT_TRUE (target.stateB.isEquivalentTo (&source.stateB, false));
    EXPECT_EQ (target.stateB.getTagName(), "ab_state");
    EXPECT_FALSE (target.canUndo());
    EXPECT_FALSE (target.canRedo());
    // Writing the restored state gives back the same bytes, so nothing is lost or reordered on the
    // way through.
    EXPECT_EQ (getState (target), chunk);

    // Nothing the restore did is recorded later by the parameter tree's own timer.
    quillet::test::pumpFor (700);
    EXPECT_FALSE (target.canUndo());
}

TEST_F (StateChunkTest, SecondChildFieldsFollowTheirRules)
{
    // Each case lists the attributes of the second child and the values expected to result from
    // them.
    struct Case
    {
        const char* attributes;
        bool bActive;
        int width;
        const char* uid;
    };
    // "true", "Y", "1" and "yes" turn the B slot on; "0", "no", an empty value and a missing
    // attribute turn it off. A missing wnd.x gives -1 rather than keeping the 500 set below, and a
    // missing preset_uid gives an empty uid rather than the default.
    const Case cases[] = {
        { "b_state=\"true\" wnd.x=\"800\" preset_uid=\"u1\"", true, 800, "u1" },
        { "b_state=\"Y\" wnd.x=\"640\"", true, 640, "" },
        { "b_state=\"1\"", true, -1, "" },
        { "b_state=\"yes\"", true, -1, "" },
        { "b_state=\"0\" wnd.x=\"800\"", false, 800, "" },
        { "b_state=\"no\"", false, -1, "" },
        { "b_state=\"\"", false, -1, "" },
        { "", false, -1, "" },
    };

    for (const auto& c : cases)
    {
        TestProcessor p;
        // The processor starts with B active, so the false cases show that the chunk switches it
        // off again.
        p.switchToStateB();
        {
            const juce::ScopedLock sl (p.stateLock);
            p.editorWidth = 500;
        }
        // A chunk from elsewhere: the tags below the root are not looked at.
        setState (p, makeChunk (juce::String ("<?xml version=\"1.0\"?><state><whatever/><other ") + c.attributes + "/></state>"));
        EXPECT_EQ (p.isBStateActive(), c.bActive) << c.attributes;
        EXPECT_EQ (p.editorWidth, c.width) << c.attributes;
        EXPECT_EQ (p.editorHeight, -1) << c.attributes;
        EXPECT_EQ (p.getPresetUid(), juce::String (c.uid)) << c.attributes;
        EXPECT_EQ (p.controlPanelX, 0.5f) << c.attributes; // absent: unchanged
    }
}

TEST_F (StateChunkTest, ChildrenRestoreWhatTheyCarry)
{
    TestProcessor source;
    makeDistinctState (source);
    // Parsed so that single children can be cut out and reassembled into new chunks.
    const auto full = juce::parseXML (textOf (getState (source)));
    ASSERT_NE (full, nullptr);

    TestProcessor p;

    // Parameters only.
    juce::XmlElement onlyParams ("state");
    // Child 0 is the params element, so this chunk carries parameters and nothing else. The other
    // state keeps the fresh processor's values.
    onlyParams.addChildElement (new juce::XmlElement (*full->getChildElement (0)));
    setState (p, makeChunk (onlyParams.toString (juce::XmlElement::TextFormat().singleLine())));
    EXPECT_EQ (rawValues (p), rawValues (source));
    EXPECT_EQ (p.getPresetUid(), defaultUid);
    EXPECT_EQ (p.editorWidth, -1);
    EXPECT_FALSE (p.isBStateActive());
    EXPECT_TRUE (p.abStatesEqual());

    // Three children: slot A taken, slot B kept, and the slot keeps its own tag.
    auto three = std::make_unique<juce::XmlElement> (*full);
    // Child 3 is slot B. It is removed, so slot B is not restored.
    three->removeChildElement (three->getChildElement (3), true);
    // Child 2 (slot A) gets a foreign tag. It is still restored by position, and stateA keeps its
    // own "ab_state" tag.
    three->getChildElement (2)->setTagName ("FOREIGN");
    setState (p, makeChunk (three->toString (juce::XmlElement::TextFormat().singleLine())));
    EXPECT_EQ (p.stateA.getTagName(), "ab_state");
    EXPECT_TRUE (p.stateA.isEquivalentTo (&source.stateA, false));
    EXPECT_FALSE (p.stateB.isEquivalentTo (&source.stateB, false));
    EXPECT_TRUE (p.isBStateActive());
    EXPECT_EQ (p.editorWidth, 1111);
}

TEST_F (StateChunkTest, LineEndsInSlotTextAreNormalisedSoAnyChunkRoundTripsExactly)
{
    // A carriage return in a slot's text is written raw and read back as a newline: the restored
    // slot holds "\n" from the start, so what we write always restores to the same bytes.
    TestProcessor source;
    makeDistinctState (source);
    auto full = juce::parseXML (textOf (getState (source)));
    ASSERT_NE (full, nullptr);
    // The markers are swapped for character references after serialising. Inserting "&#13;" into
    // the element would have its ampersand escaped.
    full->getChildElement (2)->createNewChildElement ("note")->addTextElement ("a_CR_b_CR_\nc");
    const auto text = full->toString (juce::XmlElement::TextFormat().singleLine()).replace ("_CR_", "&#13;");

    TestProcessor p;
    setState (p, makeChunk (text));
    ASSERT_NE (p.stateA.getChildByName ("note"), nullptr);
    // "a&#13;b&#13;\nc" reads back as "a\nb\nc": a lone CR becomes a newline, and a CR followed by
    // a newline collapses into one newline.
    EXPECT_EQ (p.stateA.getChildByName ("note")->getAllSubText(), "a\nb\nc");

    const auto written = getState (p);
    setState (p, written);
    EXPECT_EQ (getState (p), written);
}

TEST_F (StateChunkTest, LengthBeyondTheDataIsCutToTheData)
{
    TestProcessor source;
    makeDistinctState (source);
    auto chunk = getState (source);
    // Overwrites bytes 4 to 7 (the length field) with four times the chunk size, kept
    // little-endian on any host. The restore still uses the text that is actually present.
    static_cast<juce::uint32*> (chunk.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) chunk.getSize() * 4);

    TestProcessor p;
    setState (p, chunk);
    EXPECT_EQ (rawValues (p), rawValues (source));
    EXPECT_TRUE (p.isBStateActive());
}

TEST_F (StateChunkTest, MalformedChunksLeaveEverythingUnchanged)
{
    TestProcessor source;
    makeDistinctState (source);
    const auto good = getState (source);
    const auto goodText = textOf (good);

    // Copies the good chunk with only its length field replaced, written little-endian.
    auto withLength = [&good] (juce::int32 length)
    {
        auto c = good;
        static_cast<juce::uint32*> (c.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) length);
        return c;
    };
    auto bytes = [] (std::initializer_list<char> values)
    {
        return juce::MemoryBlock (values.begin(), values.size());
    };

    // 200000 unclosed nested elements, to test a parser that must refuse depth instead of
    // recursing without limit.
    std::string deep = "<state>";
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";

    struct Case
    {
        const char* name;
        juce::MemoryBlock chunk;
    };
    std::vector<Case> cases;
    cases.push_back ({ "empty", {} });
    cases.push_back ({ "eight bytes", juce::MemoryBlock (good.getData(), 8) });
    // Byte 3 is the last magic byte, so only the magic is wrong.
    cases.push_back ({ "wrong magic", [&] { auto c = good; static_cast<char*> (c.getData())[3] = '?'; return c; }() });
    cases.push_back ({ "length 0", withLength (0) });
    cases.push_back ({ "negative length", withLength (-5) });
    cases.push_back ({ "cut in the middle", juce::MemoryBlock (good.getData(), good.getSize() / 2) });
    cases.push_back ({ "not XML", makeChunk ("state, but not as XML") });
    // Drops the final "</state>", which is exactly 8 characters.
    cases.push_back ({ "missing end tag", makeChunk (goodText.dropLastCharacters (8)) });
    cases.push_back ({ "wrong root", makeChunk (goodText.replace ("<state>", "<stat>").replace ("</state>", "</stat>")) });
    cases.push_back ({ "zero byte in the text", makeRawChunk (std::string ("\0<state/>", 9)) });
    // Offset 60 lies in the text past the 8-byte header. 0xff can never appear in UTF-8.
    cases.push_back ({ "not UTF-8", [&] { auto c = makeChunk (goodText); static_cast<juce::uint8*> (c.getData())[60] = 0xff; return c; }() });
    cases.push_back ({ "self-referencing entity",
                       makeChunk ("<?xml version=\"1.0\"?><!DOCTYPE state [<!ENTITY a \"&a;&a;\">]><state><params x=\"&a;\"/></state>") });
    cases.push_back ({ "nested too deeply", makeRawChunk (deep) });
    cases.push_back ({ "processing instruction before text", makeChunk ("<state><params><?x?>text</params></state>") });
    // substr (7) removes the leading "<state>", so an unquoted attribute value is followed by the
    // deep nesting.
    cases.push_back ({ "unquoted value before deep nesting", makeRawChunk ("<state><a x=y\"" + deep.substr (7)) });
    // A header claiming one byte of text, followed by a lone '<'.
    cases.push_back ({ "nine bytes", bytes ({ 'V', 'C', '2', '!', 1, 0, 0, 0, '<' }) });
    // Incomplete or impossible references: the first made JUCE's parser read past the text.
    for (const char* reference : { "&#xC", "&#x", "&#12", "&#x110000;", "&#0;", "&#x12345678901;", "&amp", "&;" })
        cases.push_back ({ reference, makeChunk (juce::String ("<state><params>a") + reference) });

    // Every case starts from the good state plus one undo step, so a refused chunk must keep both
    // the bytes and the history.
    for (const auto& c : cases)
    {
        TestProcessor p;
        setState (p, good);
        p.switchToStateA(); // history that a refused chunk must not clear
        const auto before = getState (p);
        const auto values = rawValues (p);

        p.setStateInformation (c.chunk.getData(), (int) c.chunk.getSize());

        EXPECT_EQ (getState (p), before) << c.name;
        EXPECT_EQ (rawValues (p), values) << c.name;
        EXPECT_TRUE (p.canUndo()) << c.name;
    }

    TestProcessor p;
    const auto before = getState (p);
    // A null pointer with a positive size and a negative size are both refused without reading the
    // data.
    p.setStateInformation (nullptr, 100);
    p.setStateInformation (good.getData(), -1);
    EXPECT_EQ (getState (p), before);
}

TEST_F (StateChunkTest, UnusableValuesKeepTheCurrentOnesAndRangesAreKept)
{
    TestProcessor p;
    p.setParameter ("semitones", 4.0f);
    p.setParameter ("cents", -20.0f);
    {
        const juce::ScopedLock sl (p.stateLock);
        p.editorWidth = 900;
        p.editorHeight = 600;
    }

    // Each entry tests one value rule: non-numbers and infinities, values far outside the range,
    // trailing junk, a missing value, padding with spaces, an unknown id, and window and panel
    // values out of bounds.
    const juce::String text =
        "<state><params>"
        "<PARAM id=\"semitones\" value=\"nan\"/>"
        "<PARAM id=\"cents\" value=\"inf\"/>"
        "<PARAM id=\"bass\" value=\"-1e30\"/>"
        "<PARAM id=\"mid\" value=\"55abc\"/>"
        "<PARAM id=\"treble\" value=\"250\"/>"
        "<PARAM id=\"pan\"/>"
        "<PARAM id=\"mix\" value=\"1e999\"/>"
        "<PARAM id=\"in_level\" value=\"-0.5\"/>"
        "<PARAM id=\"out_level\" value=\" 0.25 \"/>"
        "<PARAM id=\"bypass\" value=\"7\"/>"
        "<PARAM id=\"unknown\" value=\"3\"/>"
        "</params>"
        "<otherState wnd.x=\"inf\" wnd.y=\"1e9\" ctrl.x=\"nan\" ctrl.y=\"3\" preset_uid=\"x\"/>"
        "</state>";
    setState (p, makeChunk (text));

    expectFiniteAndInRange (p);
    auto raw = [&p] (const char* id) { return p.parameterState.getRawParameterValue (id)->load(); };
    // NaN and inf keep the values set above (4 and -20), not the defaults.
    EXPECT_EQ (raw ("semitones"), 4.0f);
    EXPECT_EQ (raw ("cents"), -20.0f);
    // -1e30 and 250 are clamped to the ends of their ranges (-100 and 100). -0.5 clamps to 0 for
    // in_level, and 7 clamps to 1 for bypass.
    EXPECT_EQ (raw ("bass"), -100.0f);
    EXPECT_EQ (raw ("mid"), 0.0f);
    EXPECT_EQ (raw ("treble"), 100.0f);
    EXPECT_EQ (raw ("pan"), 0.0f);
    // 1e999 overflows to infinity, so mix keeps its current 100.
    EXPECT_EQ (raw ("mix"), 100.0f);
    EXPECT_EQ (raw ("in_level"), 0.0f);
    // Surrounding spaces are accepted, so " 0.25 " reads as 0.25.
    EXPECT_EQ (raw ("out_level"), 0.25f);
    EXPECT_EQ (raw ("bypass"), 1.0f);

    // An infinite wnd.x keeps 900, and wnd.y of 1e9 is clamped to 16384. A NaN ctrl.x keeps 0.5,
    // and a ctrl.y of 3 is clamped to 1.
    EXPECT_EQ (p.editorWidth, 900);
    EXPECT_EQ (p.editorHeight, 16384);
    EXPECT_EQ (p.controlPanelX, 0.5f);
    EXPECT_EQ (p.controlPanelY, 1.0f);

    // The tree holds exactly the parameters, one entry each, so the next chunk is clean.
    const auto written = juce::parseXML (textOf (getState (p)));
    const auto* params = written->getChildElement (0);
    EXPECT_EQ (params->getNumChildElements(), (int) p.getParameters().size());
    EXPECT_EQ (params->getChildByAttribute ("id", "unknown"), nullptr);

    // A stepped value is stored as the parameter keeps it, so nothing is recorded afterwards.
    setState (p, makeChunk ("<state><params><PARAM id=\"semitones\" value=\"3.7\"/></params></state>"));
    // 3.7 for the stepped semitones parameter is stored as 4. The stored raw value then matches
    // what the parameter reports, so the wait below records no change.
    EXPECT_EQ (raw ("semitones"), 4.0f);
    quillet::test::pumpFor (700);
    EXPECT_FALSE (p.canUndo());
}

TEST_F (StateChunkTest, HostThreadSavesWhileTheMessageThreadWorks)
{
    TestProcessor p;
    std::atomic<bool> stop { false }, allWellFormed { true };
    std::atomic<int> saved { 0 };

    // Saves repeatedly from a second thread. Every chunk must parse and hold all four children
    // (params, other state, two slots), even while the loop below changes them.
    std::thread host ([&]
    {
        while (! stop.load())
        {
            const auto chunk = getState (p);
            const auto xml = juce::parseXML (textOf (chunk));
            if (xml == nullptr || xml->getNumChildElements() != 4)
                allWellFormed = false;
            ++saved;
        }
    });

    // Runs at least 30 rounds, and keeps going until the host thread has saved at least 10 times,
    // so the two threads really overlap.
    for (int i = 0; i < 30 || saved.load() < 10; ++i)
    {
        p.setParameter ("semitones", (float) (i % 12));
        // Alternating the active slot, then copying, undoing and redoing, changes every part of
        // the chunk that the host thread reads.
        i % 2 == 0 ? p.switchToStateB() : p.switchToStateA();
        p.copyActiveStateToOther();
        p.undo();
        p.redo();
        {
            const juce::ScopedLock sl (p.stateLock);
            p.editorWidth = 800 + i;
            p.controlPanelX = (float) (i % 10) / 10.0f;
        }
        // A short pump lets the message thread handle the queued work, so the loop competes with
        // the saver.
        quillet::test::pumpFor (2);
    }

    // The thread is joined before the flag is read, so every save has been counted.
    stop = true;
    host.join();
    EXPECT_TRUE (allWellFormed.load());
}

//==============================================================================
namespace
{
// Exposes the protected userSettings so the tests can inspect the settings file.
struct SettingsProcessor : TestProcessor
{
    using cmn::PluginProcessor::userSettings;
};
} // namespace

TEST_F (StateChunkTest, SettingsFileLivesInTheUsersConfigFolder)
{
    const auto expectedName = juce::String ("MV_Quillet_plugin.cfg");
    {
        SettingsProcessor p;
        ASSERT_NE (p.userSettings, nullptr);
        // With no XDG_CONFIG_HOME, the file sits under .config/Marvane in the home directory.
        EXPECT_EQ (p.userSettings->getFile(), home.dir.getChildFile (".config/Marvane/" + expectedName));
    }

    const auto xdg = home.dir.getChildFile ("xdg");
    setenv ("XDG_CONFIG_HOME", xdg.getFullPathName().toRawUTF8(), 1);
    {
        SettingsProcessor p;
        // An absolute XDG_CONFIG_HOME replaces the .config folder.
        EXPECT_EQ (p.userSettings->getFile(), xdg.getChildFile ("Marvane/" + expectedName));
    }

    setenv ("XDG_CONFIG_HOME", "relative/dir", 1); // not absolute: ignored
    {
        SettingsProcessor p;
        EXPECT_EQ (p.userSettings->getFile(), home.dir.getChildFile (".config/Marvane/" + expectedName));
    }

    // The suffix is appended to the application name and the extension gets a leading dot: "_x"
    // and "dat" give "MV_Quillet_x" and ".dat".
    const auto options = cmn::PluginProcessor::makeSettingsOptions ("_x", "dat");
    EXPECT_EQ (options.applicationName, "MV_Quillet_x");
    EXPECT_EQ (options.filenameSuffix, ".dat");
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_FALSE (options.commonToAllUsers);
}

TEST_F (StateChunkTest, SettingsAreSavedAfterADelayAndOnDestruction)
{
    {
        SettingsProcessor p;
        const auto file = p.userSettings->getFile();
        p.userSettings->setValue ("lsdid", "42");
        // 1500 ms is less than the 3000 ms save delay, so the file must not exist yet.
        quillet::test::pumpFor (1500);
        EXPECT_FALSE (file.existsAsFile()); // not yet: the save waits 3000 ms

        // Waiting up to 3000 more ms covers the rest of the delay with some margin.
        EXPECT_TRUE (quillet::test::pumpUntil ([&file] { return file.existsAsFile(); }, 3000));
        // Stored as XML, with each setting as an element holding its name and val attributes.
        EXPECT_EQ (juce::parseXML (file)->getChildByAttribute ("name", "lsdid")->getStringAttribute ("val"), "42");
    }

    {
        // Destroying this processor before any delay elapses must still write the change to 43, as
        // the third processor shows.
        SettingsProcessor p; // reads the saved file, and saves a pending change when destroyed
        EXPECT_EQ (p.userSettings->getValue ("lsdid"), "42");
        p.userSettings->setValue ("lsdid", "43");
    }

    SettingsProcessor p;
    EXPECT_EQ (p.userSettings->getValue ("lsdid"), "43");
}
