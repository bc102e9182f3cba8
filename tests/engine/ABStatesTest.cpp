// A/B slots, their undoable switch and sync, the shared undo history, and the operations that
// move parameter values into and out of XML elements.

#include "TestProcessor.h"
#include "TestSupport.h"

#include "engine/NumberText.h"
#include "engine/ProductInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

using quillet::test::ScopedTempHome;
using quillet::test::TestProcessor;

namespace
{
// The uid that a fresh processor's A slot carries and that writeParamsToXml adds to a new element.
const juce::String defaultUid { cmn::product::defaultPresetUid };

/** Lets the processor's asynchronous parameter update run. */
void settle()
{
    // Each check that follows a parameter change or an undo step calls this first, so it reads
    // values and broadcast messages after the update has run instead of racing it.
    quillet::test::pumpFor (30);
}

// Counts the action messages the processor broadcasts: "ABSC" goes to count and anything else goes
// to others, so a test can require one message per A/B switch and none for edits or syncs.
struct MessageCounter : juce::ActionListener
{
    // Registers in the constructor and unregisters in the destructor, so the counter must not
    // outlive the processor it listens to.
    explicit MessageCounter (juce::ActionBroadcaster& b) : broadcaster (b) { broadcaster.addActionListener (this); }
    ~MessageCounter() override { broadcaster.removeActionListener (this); }

    void actionListenerCallback (const juce::String& message) override
    {
        if (message == "ABSC")
            ++count;
        else
            ++others;
    }

    /** The number of "ABSC" messages delivered since the last call. */
    int take()
    {
        // Settles first so queued messages are delivered before counting, and the exchange resets
        // count so each call reports only the messages since the previous one.
        settle();
        return std::exchange (count, 0);
    }

    juce::ActionBroadcaster& broadcaster;
    // The switch test requires others to stay 0, so any stray message from a switch, undo or redo
    // fails it.
    int count = 0, others = 0;
};

/** Everything a step of the history may change. */
struct Snapshot
{
    // Normalised 0..1 values in the processor's parameter order, so two snapshots compare position
    // by position.
    std::vector<float> values;
    bool bActive = false;
    juce::String slotA, slotB;

    // Floats are compared exactly, because undo and redo must restore bit-identical values, not
    // merely close ones.
    bool operator== (const Snapshot& o) const
    {
        return values == o.values && bActive == o.bActive && slotA == o.slotA && slotB == o.slotB;
    }
};

// The slots are serialised under stateLock so that no writer changes them halfway through, and as
// single-line text without a header so two snapshots compare as plain strings.
Snapshot snapshot (cmn::PluginProcessor& p)
{
    Snapshot s;
    for (auto* parameter : p.getParameters())
        s.values.push_back (parameter->getValue());
    s.bActive = p.isBStateActive();
    const juce::ScopedLock sl (p.stateLock);
    s.slotA = p.stateA.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    s.slotB = p.stateB.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    return s;
}

// Lets gtest print a Snapshot when an EXPECT_EQ on two of them fails.
std::ostream& operator<< (std::ostream& os, const Snapshot& s)
{
    os << (s.bActive ? "B" : "A") << " [";
    for (auto v : s.values)
        os << v << ' ';
    return os << "]\n  A: " << s.slotA << "\n  B: " << s.slotB;
}

// %.17g prints enough digits for any double to read back as itself, so the tolerance cases below
// state exact values.
juce::String text (double value)
{
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.17g", value);
    return buffer;
}

// The parameter's value in its own units, not normalised, so setting mix to 40 reads back as 40.
float real (TestProcessor& p, const char* id)
{
    return p.parameterState.getRawParameterValue (id)->load();
}

/** A parameter edit as the editor makes one: a gesture of its own in the history. */
void edit (TestProcessor& p, const char* id, float realValue)
{
    // A new transaction before the change makes the edit its own undo step rather than part of the
    // previous one.
    p.undoManager.beginNewTransaction();
    p.setParameter (id, realValue);
    p.flushParameterState();
    settle();
}

// Each test in this fixture runs with a ScopedTempHome alive for its whole body.
class ABStatesTest : public ::testing::Test
{
protected:
    ScopedTempHome home;
};
} // namespace

//==============================================================================
TEST (NumberText, MatchesTheXmlAttributeTextAndReadsBackExactly)
{
    // Whole numbers keep a ".0", and a float that is not exact shows as its widened double cut to
    // 15 significant digits: 0.55f becomes 0.550000011920929.
    const std::pair<float, const char*> cases[] = {
        { 0.0f, "0.0" }, { 1.0f, "1.0" }, { -12.0f, "-12.0" }, { 100.0f, "100.0" }, { 0.5f, "0.5" },
        { 0.55f, "0.550000011920929" }, { 0.74081822f, "0.740818202495575" }, { 0.25f, "0.25" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (cmn::numberText (value), juce::String (text)) << value;

    // Identical to what setAttribute writes for a double, and every float reads back as itself.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i)
    {
        // The first 1000 draws are uniform in [0, 1), and the rest are scaled by 2^-(i % 40) to
        // reach small magnitudes; for example, i = 1005 scales by 2^-5.
        const float v = i < 1000 ? unit (rng) : std::ldexp (unit (rng), -(i % 40));
        juce::XmlElement e ("e");
        // The text that setAttribute writes for a double is the reference that numberText must
        // equal.
        e.setAttribute ("v", (double) v);
        ASSERT_EQ (cmn::numberText (v), e.getStringAttribute ("v"));
        // Parsing the text and narrowing it back to float must give the very same float.
        ASSERT_EQ ((float) *cmn::parseNumberText (cmn::numberText (v)), v) << cmn::numberText (v);
    }
}

TEST (NumberText, ParsesOnlyWholeNumbers)
{
    // The whole string must be one number: surrounding spaces, a sign and an exponent are
    // accepted, while trailing text, hex, a comma decimal, overflow to infinity, a double sign and
    // blank input give nullopt.
    const std::pair<const char*, std::optional<double>> cases[] = {
        { "0.25", 0.25 }, { "  -3.5 ", -3.5 }, { "+0.5", 0.5 }, { "1e-3", 0.001 }, { "7", 7.0 },
        { "", std::nullopt }, { "   ", std::nullopt }, { "abc", std::nullopt }, { "1.5x", std::nullopt },
        { "0x10", std::nullopt }, { "1,5", std::nullopt }, { "1e999", std::nullopt }, { "--1", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (cmn::parseNumberText (text), expected) << text;

    // Spelled-out nan and inf still parse, so readers of the result must reject non-finite values
    // themselves, as readParamsFromXml does below.
    EXPECT_TRUE (std::isnan (*cmn::parseNumberText ("nan")));
    EXPECT_TRUE (std::isinf (*cmn::parseNumberText ("-inf")));
}

//==============================================================================
TEST_F (ABStatesTest, FreshProcessorHasEqualDefaultSlotsWithAActive)
{
    TestProcessor p;
    settle();

    EXPECT_FALSE (p.isBStateActive());
    EXPECT_TRUE (p.abStatesEqual());
    EXPECT_EQ (p.stateA.getTagName(), "ab_state");
    EXPECT_EQ (p.stateA.getStringAttribute ("uid"), defaultUid);
    EXPECT_TRUE (p.paramsMatchXml (p.stateA));
    EXPECT_TRUE (p.paramsMatchXml (p.getDefaultState()));
    EXPECT_FALSE (p.canUndo());
    EXPECT_FALSE (p.canRedo());
}

TEST_F (ABStatesTest, SwitchUndoRedoMoveParametersFlagAndSlotsExactly)
{
    TestProcessor p;
    MessageCounter messages (p);
    edit (p, "semitones", 5.0f);
    edit (p, "mix", 40.0f);
    // Clearing the history after the two edits makes the first undo reach the switch rather than
    // an edit.
    p.clearUndoHistory();
    const auto beforeSwitch = snapshot (p);
    // A copy of B before the switch, used to check that the parameters take exactly B's values.
    const juce::XmlElement untouchedB (p.stateB);

    ASSERT_TRUE (p.switchToStateB());
    settle();
    const auto afterSwitch = snapshot (p);

    // A holds the parameters as they were, the parameters hold B's (the defaults), B is active.
    EXPECT_TRUE (p.isBStateActive());
    // The undo step is named after the call that made it.
    EXPECT_EQ (p.undoManager.getUndoDescription(), "b_state");
    EXPECT_EQ (real (p, "semitones"), 0.0f);
    EXPECT_EQ (real (p, "mix"), 100.0f);
    // Slot A stores the normalised value as numberText writes it, not the 5 semitones.
    EXPECT_EQ (p.stateA.getStringAttribute ("semitones"), cmn::numberText (p.parameterState.getParameter ("semitones")->convertTo0to1 (5.0f)));
    EXPECT_TRUE (p.paramsMatchXml (untouchedB));
    EXPECT_EQ (messages.take(), 1);

    ASSERT_TRUE (p.undo());
    settle();
    // Undoing the switch restores the parameters, the active flag and both slots exactly.
    EXPECT_EQ (snapshot (p), beforeSwitch);
    EXPECT_EQ (real (p, "semitones"), 5.0f);
    EXPECT_EQ (messages.take(), 1);
    EXPECT_TRUE (p.canRedo());

    // The parameter tree's own timer must not record anything that cuts the redo history.
    quillet::test::pumpFor (700);
    ASSERT_TRUE (p.canRedo());

    ASSERT_TRUE (p.redo());
    settle();
    EXPECT_EQ (snapshot (p), afterSwitch);
    EXPECT_EQ (messages.take(), 1);

    ASSERT_TRUE (p.undo());
    settle();
    EXPECT_EQ (snapshot (p), beforeSwitch);
    EXPECT_EQ (messages.take(), 1);
    EXPECT_EQ (messages.others, 0);
}

TEST_F (ABStatesTest, EditStraightAfterASwitchUndoesOnlyItself)
{
    TestProcessor p;
    edit (p, "semitones", 7.0f);

    // No message-thread work between the switch and the edit: the parameter tree has had no
    // chance to record the switched values by itself.
    p.switchToStateB();
    p.undoManager.beginNewTransaction();
    p.setParameter ("cents", 50.0f);
    p.flushParameterState();

    // The first undo reverts only the cents edit and leaves B active with B's values.
    ASSERT_TRUE (p.undo());
    EXPECT_EQ (real (p, "cents"), 0.0f);
    EXPECT_EQ (real (p, "semitones"), 0.0f); // still B's value
    EXPECT_TRUE (p.isBStateActive());

    // The second undo reverts the switch itself.
    ASSERT_TRUE (p.undo());
    EXPECT_EQ (real (p, "semitones"), 7.0f);
    EXPECT_FALSE (p.isBStateActive());
}

TEST_F (ABStatesTest, EitherSwitchCallGoesToTheOtherSlot)
{
    TestProcessor p;
    p.switchToStateB();
    ASSERT_TRUE (p.isBStateActive());

    // Either switch call toggles to the other slot, so calling switchToStateB while B is active
    // returns to A.
    p.switchToStateB(); // while B is active: back to A, still named after the call
    EXPECT_FALSE (p.isBStateActive());
    EXPECT_EQ (p.undoManager.getUndoDescription(), "b_state");

    // A is active here, so this call moves to B, and the step is named "a_state".
    p.switchToStateA();
    EXPECT_TRUE (p.isBStateActive());
    EXPECT_EQ (p.undoManager.getUndoDescription(), "a_state");
}

TEST_F (ABStatesTest, SyncCopiesTheFreshSnapshotAndUndoRestoresTheOtherSlot)
{
    TestProcessor p;
    p.switchToStateB();
    edit (p, "bass", -40.0f);
    p.switchToStateA();
    edit (p, "treble", 30.0f);
    settle();

    const juce::XmlElement previousB (p.stateB);
    ASSERT_FALSE (p.abStatesEqual());

    // An edit not yet applied to the slot: the sync writes a fresh snapshot first.
    p.setParameter ("pan", 25.0f);
    ASSERT_TRUE (p.copyActiveStateToOther());
    EXPECT_EQ (p.undoManager.getUndoDescription(), "sync_state");
    EXPECT_TRUE (p.abStatesEqual());
    EXPECT_TRUE (p.paramsMatchXml (p.stateB));
    EXPECT_FALSE (p.isBStateActive());

    const juce::XmlElement snapshotA (p.stateA);
    ASSERT_TRUE (p.undo());
    // Undoing the sync restores B's previous contents and leaves A holding the snapshot the sync
    // wrote, pan included.
    EXPECT_TRUE (p.stateB.isEquivalentTo (&previousB, false));
    EXPECT_TRUE (p.stateA.isEquivalentTo (&snapshotA, false));
    EXPECT_EQ (real (p, "treble"), 30.0f); // a sync moves no parameter

    ASSERT_TRUE (p.redo());
    EXPECT_TRUE (p.abStatesEqual());
}

TEST_F (ABStatesTest, OneHistoryOfEditsAndABStepsUndoesAndRedoesExactly)
{
    TestProcessor p;
    MessageCounter messages (p);
    settle();

    // messages is the number of "ABSC" broadcasts the step, its undo and its redo must each
    // produce.
    struct Step
    {
        const char* name;
        std::function<void()> run;
        int messages;
    };
    const std::vector<Step> steps = {
        { "edit semitones", [&] { edit (p, "semitones", 3.0f); }, 0 },
        { "switch to B", [&] { p.switchToStateB(); }, 1 },
        { "edit cents on B", [&] { edit (p, "cents", 50.0f); }, 0 },
        { "sync B onto A", [&] { p.copyActiveStateToOther(); }, 0 },
        { "edit mix on B", [&] { edit (p, "mix", 10.0f); }, 0 },
        { "switch to A", [&] { p.switchToStateA(); }, 1 },
        { "edit pan on A", [&] { edit (p, "pan", -20.0f); }, 0 },
        { "switch to B again", [&] { p.switchToStateB(); }, 1 },
    };

    // states[0] is the state before any step, and states[i + 1] is the state after step i.
    std::vector<Snapshot> states { snapshot (p) };
    for (const auto& step : steps)
    {
        step.run();
        settle();
        states.push_back (snapshot (p));
        EXPECT_EQ (messages.take(), step.messages) << step.name;
    }

    // Walks the steps backwards, so undoing step i must return exactly to states[i].
    for (int i = (int) steps.size(); --i >= 0;)
    {
        ASSERT_TRUE (p.undo()) << steps[(size_t) i].name;
        settle();
        EXPECT_EQ (snapshot (p), states[(size_t) i]) << "undo " << steps[(size_t) i].name;
        EXPECT_EQ (messages.take(), steps[(size_t) i].messages) << "undo " << steps[(size_t) i].name;
    }
    // After one undo per step the history is empty, so no switch, sync or edit recorded an extra
    // step.
    EXPECT_FALSE (p.canUndo());
    EXPECT_EQ (snapshot (p), states.front());

    // Lets the parameter tree's timer run before redoing, to show that it does not cut the redo
    // history.
    quillet::test::pumpFor (700);
    for (size_t i = 0; i < steps.size(); ++i)
    {
        ASSERT_TRUE (p.redo()) << steps[i].name;
        settle();
        EXPECT_EQ (snapshot (p), states[i + 1]) << "redo " << steps[i].name;
        EXPECT_EQ (messages.take(), steps[i].messages) << "redo " << steps[i].name;
    }
    EXPECT_FALSE (p.canRedo());
}

//==============================================================================
TEST_F (ABStatesTest, ReadParamsTakesFiniteValuesSendsEveryParameterAndKeepsAnEmptyUid)
{
    TestProcessor p;
    p.setParameter ("semitones", 6.0f);
    p.setParameter ("cents", -10.0f);
    p.setPresetUid ("{kept}");

    // Counts parameterValueChanged calls per parameter index, to show that every parameter is
    // notified once.
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int index, float) override { ++calls[index]; }
        void parameterGestureChanged (int, bool) override {}
        std::map<int, int> calls;
    } counter;
    for (auto* parameter : p.getParameters())
        parameter->addListener (&counter);

    // nan and inf keep the current value; 2 and -1, outside 0..1, land on the range ends (bass
    // 100, mid -100); spaces around " 0.25 " are accepted.
    juce::XmlElement element ("preset");
    element.setAttribute ("semitones", "nan");
    element.setAttribute ("cents", "inf");
    element.setAttribute ("bass", "2");
    element.setAttribute ("mid", "-1");
    element.setAttribute ("treble", "0.75x");
    element.setAttribute ("pan", " 0.25 ");
    element.setAttribute ("uid", "");
    p.readParamsFromXml (element);

    for (auto* parameter : p.getParameters())
    {
        // Each parameter gets exactly one notification, including those whose value was kept.
        EXPECT_EQ (counter.calls[parameter->getParameterIndex()], 1) << parameter->getName (20);
        parameter->removeListener (&counter);
    }

    EXPECT_EQ (real (p, "semitones"), 6.0f);
    EXPECT_EQ (real (p, "cents"), -10.0f);
    EXPECT_EQ (real (p, "bass"), 100.0f);
    EXPECT_EQ (real (p, "mid"), -100.0f);
    EXPECT_EQ (real (p, "treble"), 0.0f);
    EXPECT_EQ (real (p, "pan"), -50.0f);
    // An empty uid attribute keeps the current uid, while the non-empty one below replaces it.
    EXPECT_EQ (p.getPresetUid(), "{kept}");

    element.setAttribute ("uid", "{new}");
    p.readParamsFromXml (element);
    EXPECT_EQ (p.getPresetUid(), "{new}");
}

TEST_F (ABStatesTest, WriteParamsKeepsOtherAttributesAndTheTag)
{
    TestProcessor p;
    p.setParameter ("mix", 50.0f);
    juce::XmlElement element ("my_preset");
    element.setAttribute ("preset_name", "Keep me");
    // Writing adds to the element instead of replacing it, so the tag and preset_name survive.
    p.writeParamsToXml (element);

    EXPECT_EQ (element.getTagName(), "my_preset");
    EXPECT_EQ (element.getStringAttribute ("preset_name"), "Keep me");
    // Parameters are written normalised, so a mix of 50 appears as "0.5".
    EXPECT_EQ (element.getStringAttribute ("mix"), "0.5");
    EXPECT_EQ (element.getStringAttribute ("uid"), defaultUid);
    // Twelve attributes: the kept preset_name, the uid and the rest written by writeParamsToXml.
    EXPECT_EQ (element.getNumAttributes(), 12);
    EXPECT_EQ (element.getAttributeName (1), "in_level"); // the processor's parameter order
    EXPECT_EQ (element.getAttributeName (10), "mix");
}

TEST_F (ABStatesTest, ParamsMatchXmlUsesTheFloatTolerance)
{
    TestProcessor p;
    p.setParameter ("mix", 37.0f);
    juce::XmlElement written ("e");
    p.writeParamsToXml (written);
    ASSERT_TRUE (p.paramsMatchXml (written));
    p.setPresetUid ("{other}");
    // Only the parameters are compared.
    EXPECT_TRUE (p.paramsMatchXml (written)); // the uid is not compared

    const float mix = p.parameterState.getParameter ("mix")->getValue(); // 0.37
    const float eps = std::numeric_limits<float>::epsilon();
    const float tiny = std::numeric_limits<float>::min();

    struct Case
    {
        const char* attribute;
        juce::String text;
        bool matches;
    };
    // Values up to about one epsilon relative to 0.37 match while 3 epsilon does not; near zero,
    // an absolute floor accepts the smallest normal float but not 2.5 times it; text that does not
    // parse as a finite number never matches.
    const Case cases[] = {
        { "mix", text (std::nextafter (mix, 1.0f)), true },    // one step: within epsilon of 0.37
        { "mix", text (mix * (1.0 + 0.9 * eps)), true },
        { "mix", text (mix * (1.0 + 3.0 * eps)), false },
        { "mix", "0.38", false },
        { "bypass", text (tiny), true },                        // 0 against the smallest normal float
        { "bypass", text (2.5 * tiny), false },
        { "mix", "nan", false },
        { "mix", "inf", false },
        { "mix", "zero", false },
        { "mix", "", false },
    };
    for (const auto& c : cases)
    {
        // Each case starts from the written copy, so only its one attribute differs.
        juce::XmlElement e (written);
        e.setAttribute (c.attribute, c.text);
        EXPECT_EQ (p.paramsMatchXml (e), c.matches) << c.attribute << " = " << c.text;
    }

    // A missing parameter attribute fails the match.
    juce::XmlElement missing (written);
    missing.removeAttribute ("pan");
    EXPECT_FALSE (p.paramsMatchXml (missing));

    // Unknown extra attributes are ignored.
    juce::XmlElement extra (written);
    extra.setAttribute ("something_else", "1");
    EXPECT_TRUE (p.paramsMatchXml (extra));
}
