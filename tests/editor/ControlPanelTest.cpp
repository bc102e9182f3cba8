/*
 * Checks the product editor's control panel and the panels around it: the seasonal decoration
 * picked by date and painted only in its corner square, the layout of the LED and the seven knobs,
 * the LED and the enabled state of the controls following preparation and bypass changed from
 * other threads, a background rescaled once per size, touch and mouse handling of the movable
 * panel in a test editor, and the spectrum's curve styles. Host-side calls run on threads of their
 * own and reach the panel only while the message loop is pumped, so each check waits with
 * pumpUntil. The seasonal clock is a static hook shared by all panels, so ScopedSeasonalDate sets
 * it for one scope and empties it afterwards.
 */
#include "EditorTestSupport.h"

#include "editor/QuillCtrlPanel.h"
#include "editor/SpectrumView.h"
#include "ui/ParamRotaryKnob.h"

#include <ctime>
#include <thread>

using namespace quillet::test;

namespace
{
using Rect = juce::Rectangle<int>;

// Noon rather than midnight, so a daylight-saving or time-zone shift of a few hours cannot carry
// the date into the next or previous day; tm_isdst -1 lets mktime decide whether daylight saving
// applies. For example localNoon (2024, 12, 25) fills tm_year 124 and tm_mon 11.
std::time_t localNoon (int year, int month, int day)
{
    std::tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::mktime (&t);
}

/** Sets the seasonal clock for the test's lifetime. */
struct ScopedSeasonalDate
{
    ScopedSeasonalDate (int year, int month, int day)
    {
        const auto time = localNoon (year, month, day);
        // The clock hands every caller the same fixed time, captured by value, whatever the real
        // date is.
        cmn::PluginControlPanel::setSeasonalClock ([time] { return time; });
    }
    // Emptied on scope exit, so that later tests do not see this date.
    ~ScopedSeasonalDate() { cmn::PluginControlPanel::setSeasonalClock ({}); }
};

// Calls paint() directly into a cleared ARGB image, so only the panel's own drawing (background
// and decoration) appears, not its child controls, and any pixel it leaves untouched keeps alpha
// 0.
juce::Image paintOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paint (g);
    return image;
}

/** Sends one event of a given input type through the window's peer. */
void sendEvent (juce::Component& window, juce::MouseInputSource::InputSourceType type, juce::Point<int> p,
                juce::ModifierKeys mods, juce::int64 time)
{
    auto* peer = window.getPeer();
    // A failed ASSERT here leaves only this helper, not the test that called it.
    ASSERT_NE (peer, nullptr);
    peer->handleMouseEvent (type, p.toFloat(), mods, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, time, {}, 0);
}

class ControlPanelTest : public EditorTest
{
protected:
    // The product editor's control panel as its concrete class; a missing one is reported as a
    // test failure.
    QuillCtrlPanel& productPanel()
    {
        auto* panel = dynamic_cast<QuillCtrlPanel*> (editor->getControlPanel());
        EXPECT_NE (panel, nullptr);
        return *panel;
    }

    /** Runs f on a thread of its own, as a host or its audio thread would, and waits for it. */
    static void onOtherThread (std::function<void()> f)
    {
        // Joined before returning, so the call has finished on the other thread; whatever it
        // posted to the message thread only arrives once the test pumps.
        std::thread t (std::move (f));
        t.join();
    }

    void setBypass (bool on)
    {
        onOtherThread ([this, on] { processor->parameterState.getParameter ("bypass")->setValueNotifyingHost (on ? 1.0f : 0.0f); });
    }

    void setPrepared (bool prepared)
    {
        // Nothing is done when the processor is already in the wanted state, so releaseResources
        // is never called on an unprepared processor and each step changes only what differs.
        if (prepared == processor->isProcessingActive())
            return;
        onOtherThread ([this, prepared]
        {
            if (prepared)
            {
                // The channel layout and rate are set before prepareToPlay: two inputs, two
                // outputs, 48 kHz, blocks of 256.
                processor->setPlayConfigDetails (2, 2, 48000.0, 256);
                processor->prepareToPlay (48000.0, 256);
            }
            else
            {
                processor->releaseResources();
            }
        });
    }

    // True only when the LED shows frame 1 for lit or frame 0 for off and every control, the LED
    // included, is enabled exactly when lit.
    static bool ledShows (QuillCtrlPanel& panel, bool lit)
    {
        auto* led = panel.findControl ("PwrLed");
        if (led == nullptr || led->getCurrentFrame() != (lit ? 1 : 0))
            return false;
        for (auto* control : panel.getControls())
            if (control->isEnabled() != lit)
                return false;
        return true;
    }
};
} // namespace

//==============================================================================
TEST_F (ControlPanelTest, TheSeasonalDecorationFollowsTheDate)
{
    struct Case
    {
        int month, day;
        int expected;
    };

    // Cases sit on both sides of each season's edges: 20 December gives nothing, 21 to 31 December
    // one id, 1 January nothing again; 21 to 31 October another id, 1 November nothing. Only month
    // and day are filled in, so the year plays no part.
    const Case cases[] = {
        { 12, 20, 0 }, { 12, 21, 64031 }, { 12, 25, 64031 }, { 12, 31, 64031 }, { 1, 1, 0 },
        { 10, 20, 0 }, { 10, 21, 64032 }, { 10, 31, 64032 }, { 11, 1, 0 }, { 6, 15, 0 },
    };

    for (const auto& c : cases)
    {
        std::tm date {};
        date.tm_mon = c.month - 1;
        date.tm_mday = c.day;
        EXPECT_EQ (cmn::PluginControlPanel::seasonalDecorationIdFor (date), c.expected) << c.month << "/" << c.day;
    }

    std::tm failed {};   // a failed conversion: the all-zero date
    EXPECT_EQ (cmn::PluginControlPanel::seasonalDecorationIdFor (failed), 0);
}

TEST_F (ControlPanelTest, OnTheDaysOfTheYearThePanelPaintsItsDecorationInTheTopRightCorner)
{
    juce::Image plain, decorated;
    {
        // Each editor is opened under its own date; the first is reset before the second date
        // takes effect.
        ScopedSeasonalDate june (2024, 6, 1);
        openProductEditor();
        EXPECT_EQ (productPanel().getSeasonalDecoration(), nullptr);
        plain = paintOf (productPanel());
        editor.reset();
    }
    {
        ScopedSeasonalDate christmas (2024, 12, 25);
        openProductEditor();
        ASSERT_NE (productPanel().getSeasonalDecoration(), nullptr);
        decorated = paintOf (productPanel());
    }

    // The corner square for a 651-wide panel is 40 by 40 at x 609, y 2, so it ends at x 649, two
    // pixels short of the right edge.
    const auto corner = QuillCtrlPanel::decorationArea (651).getSmallestIntegerContainer();
    EXPECT_EQ (corner, Rect (609, 2, 40, 40));

    // Every pixel of the two paints is compared; a change counts inside or outside the square, and
    // more than 100 changed pixels inside stand for a drawn decoration.
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < plain.getHeight(); ++y)
        for (int x = 0; x < plain.getWidth(); ++x)
            if (plain.getPixelAt (x, y) != decorated.getPixelAt (x, y))
                ++(corner.contains (x, y) ? changedInside : changedOutside);

    EXPECT_GT (changedInside, 100) << "the decoration is drawn in its square";
    EXPECT_EQ (changedOutside, 0) << "and nowhere else";
}

//==============================================================================
TEST_F (ControlPanelTest, TheProductPanelPlacesItsLedAndSevenKnobsInThe651By249Panel)
{
    openProductEditor();
    auto& panel = productPanel();
    ASSERT_EQ (panel.getWidth(), 651);
    ASSERT_EQ (panel.getHeight(), 249);
    EXPECT_EQ (panel.getBackgroundSize(), juce::Point<int> (1628, 623));

    struct Expected
    {
        const char* name;
        Rect bounds;
        const char* defaultText;
    };

    // Bounds are in panel coordinates; the order is the LED, then the knobs in parameter order,
    // and every knob but mix shows 0 at its default, mix 100.
    const Expected expected[] = {
        { "PwrLed", { 443, 20, 39, 38 }, "" },         { "semitones", { 85, 69, 41, 71 }, "0" },
        { "cents", { 90, 161, 33, 60 }, "0" },         { "bass", { 211, 143, 45, 77 }, "0" },
        { "mid", { 303, 143, 45, 77 }, "0" },          { "treble", { 396, 143, 45, 77 }, "0" },
        { "pan", { 528, 161, 33, 60 }, "0" },          { "mix", { 524, 69, 41, 71 }, "100" },
    };

    const auto& controls = panel.getControls();
    ASSERT_EQ (controls.size(), 8);
    for (int i = 0; i < controls.size(); ++i)
    {
        auto* control = controls[i];
        auto* knob = dynamic_cast<cmn::ParamRotaryKnob*> (control);
        // Knobs are named by their parameter ID, the LED by its controlName.
        const juce::String name = knob != nullptr ? knob->getParameterID() : control->controlName;
        SCOPED_TRACE (name);

        EXPECT_EQ (name, expected[i].name) << "LED first, then the knobs in the processor's parameter order";
        EXPECT_EQ (control->getBounds(), expected[i].bounds);
        EXPECT_EQ (control->getParentComponent(), &panel);
        EXPECT_TRUE (control->isVisible());

        if (knob == nullptr)
        {
            // The one control that is not a knob must be the LED, a ParamControlStatic.
            EXPECT_NE (dynamic_cast<cmn::ParamControlStatic*> (control), nullptr);
            continue;
        }

        EXPECT_EQ (knob->textColour, juce::Colour (0xff81b1ff));
        EXPECT_FLOAT_EQ (knob->textFontHeight, 14.0f);

        // Each knob starts at its parameter's default and shows its value.
        auto* parameter = processor->parameterState.getParameter (knob->getParameterID());
        auto& slider = knob->getSlider();
        // The parameter's default is normalised to 0..1; the knob's range converts it into the
        // slider's own units before comparing.
        EXPECT_DOUBLE_EQ (slider.getValue(), knob->getValueRange().convertFrom0to1 (parameter->getDefaultValue()));
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), expected[i].defaultText);
    }

    // The window leaves room around the panel.
    EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), 651 + 120);
    // Minimum window size is 771 by 449: the panel plus 120 across and 200 down.
    EXPECT_EQ (editor->getConstrainer()->getMinimumHeight(), 249 + 200);
}

TEST_F (ControlPanelTest, TheLedAndTheControlsFollowThePreparedStateAndBypass)
{
    // The editor opens before the host prepares; every change comes from another thread.
    openProductEditor();
    auto& panel = productPanel();
    EXPECT_TRUE (ledShows (panel, false)) << "not prepared yet: LED off, controls disabled";

    struct Step
    {
        bool prepared, bypass, lit;
    };

    // In each row lit equals prepared and not bypassed: for example row two, prepared with bypass
    // on, expects the LED off.
    const Step steps[] = {
        { true, false, true },    // prepared after the editor opened: on without user action
        { true, true, false },    // bypass on
        { true, false, true },    // and off again
        { false, false, false },  // released
        { false, true, false },
        { true, true, false },    // prepared while bypassed
        { true, false, true },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String ("prepared ") + (s.prepared ? "yes" : "no") + ", bypass " + (s.bypass ? "on" : "off"));
        // Preparation changes before bypass in each step, both from other threads.
        setPrepared (s.prepared);
        setBypass (s.bypass);
        // The panel learns of changes only through the message loop, so the test pumps until the
        // LED agrees or two seconds pass.
        EXPECT_TRUE (pumpUntil ([&] { return ledShows (panel, s.lit); }, 2000));
    }

    // The last step leaves the processor prepared, so it is released before the test ends.
    processor->releaseResources();
}

TEST_F (ControlPanelTest, BypassAutomationOnTheAudioThreadReachesTheLedWhileItUpdates)
{
    openProductEditor();
    auto& panel = productPanel();
    setPrepared (true);

    // The audio thread writes the pending flags while the message thread takes them.
    std::atomic<bool> done { false };
    // 2000 alternating writes: even i sets bypass on, odd i off, so the last write (i = 1999)
    // turns bypass off. A 200 µs pause every 50 writes lets the message thread take pending flags
    // in between.
    std::thread automation ([&]
    {
        auto* bypass = processor->parameterState.getParameter ("bypass");
        for (int i = 0; i < 2000; ++i)
        {
            bypass->setValueNotifyingHost ((i % 2) == 0 ? 1.0f : 0.0f);
            if (i % 50 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        done = true;
    });
    // Pumping while the thread runs makes the message thread read the flags at the same time as
    // the writes, for up to 20 s.
    pumpUntil ([&] { return done.load(); }, 20000);
    automation.join();

    EXPECT_TRUE (pumpUntil ([&] { return ledShows (panel, true); }, 2000)) << "the last value (bypass off) wins";
    processor->releaseResources();
}

TEST_F (ControlPanelTest, TheBackgroundIsRescaledOncePerSize)
{
    openProductEditor();
    auto& panel = productPanel();

    // The counter shows the background is rescaled lazily on paint and cached: 0 before painting,
    // 1 after two paints at one size, 2 once the size changes.
    ASSERT_EQ (panel.getBackgroundRescaleCount(), 0) << "nothing before the first paint";
    paintOf (panel);
    paintOf (panel);
    EXPECT_EQ (panel.getBackgroundRescaleCount(), 1) << "two paints at one size: one rescale";

    panel.setSize (500, 200);
    paintOf (panel);
    paintOf (panel);
    EXPECT_EQ (panel.getBackgroundRescaleCount(), 2);

    // The picture fills the panel at its new size.
    const auto image = paintOf (panel);
    // paintOf starts from a transparent image, so a visible pixel at x 499 of a 500-wide panel
    // shows the picture was stretched to the new width.
    EXPECT_GT (image.getPixelAt (250, 100).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (499, 100).getAlpha(), 0);
}

//==============================================================================
class ControlPanelMouseTest : public ControlPanelTest
{
protected:
    void SetUp() override
    {
        ControlPanelTest::SetUp();
        // A skipped base setup, for example without a display, leaves nothing to show.
        if (IsSkipped())
            return;
        setSavedSize (1024, 800);
        auto& e = openTestEditor ({ 651, 249 });
        showOnDesktop (e, { 20, 20, 1024, 800 });
        panel = static_cast<FixedControlPanel*> (e.getControlPanel());
        // In a 1024-wide editor the 651-wide panel starts at x 187, which is (1024 - 651) / 2 =
        // 186.5 rounded up.
        ASSERT_EQ (panel->getPosition(), juce::Point<int> (187, 30));
    }

    // Editor coordinates, because sendEvent hands points to the editor's peer.
    juce::Point<int> panelCentre() const { return editor->getLocalPoint (panel, panel->getLocalBounds().getCentre()); }

    /** A finger down, moving or lifting on a touch screen, handed to the panel directly: JUCE's
        Linux windowing makes no touch sources, and the X server's real pointer state would lift a
        press sent through the window as soon as the message loop runs. The panel is told that its
        input is touch input. */
    void touch (juce::Point<float> position, juce::Point<float> downPosition, bool down)
    {
        // Same position as the press means a press, a different one while down a drag, and down
        // false a lift; the drag flag is set whenever the point differs from where the finger went
        // down.
        panel->touchScreen = true;
        const auto now = juce::Time::getCurrentTime();
        const juce::ModifierKeys mods (down ? juce::ModifierKeys::leftButtonModifier : 0);
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                      juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                      juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                      juce::MouseInputSource::defaultTiltY, panel, panel, now, downPosition, now, 1,
                                      position != downPosition);
        if (! down)
            panel->mouseUp (event);
        else if (position == downPosition)
            panel->mouseDown (event);
        else
            panel->mouseDrag (event);
    }

    void mouse (juce::Point<int> p, juce::ModifierKeys mods)
    {
        // Each event is 10 ms later than the one before, so the peer never sees two events with
        // the same time.
        time += 10;
        sendEvent (*editor, juce::MouseInputSource::InputSourceType::mouse, p, mods, time);
    }

    FixedControlPanel* panel = nullptr;
    juce::int64 time = juce::Time::currentTimeMillis();
};

TEST_F (ControlPanelMouseTest, ATouchHeldFor750MsIsALongPressUnlessItMovesMoreThan5Px)
{
    struct Case
    {
        juce::Point<int> move;
        bool fires;
    };

    // The 5-pixel limit is inclusive: a move of (5, 0) or (3, 4), both at distance 5, still fires,
    // while 6 pixels along either axis cancel it.
    const Case cases[] = { { { 0, 0 }, true }, { { 3, 4 }, true }, { { 5, 0 }, true }, { { 6, 0 }, false }, { { 0, -6 }, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.move.toString());
        // The panel is re-centred and the counter cleared in each case, so one case's touches
        // cannot affect the next.
        setControlPanelFractions (0.5f, 0.5f);
        editor->updateControlPanelPosition();
        panel->longPresses = 0;

        const auto start = panel->getLocalBounds().getCentre().toFloat();
        const auto moved = start + c.move.toFloat();
        // Taken before the press, so the measured time can only be longer than the real hold.
        const auto pressedAt = juce::Time::getMillisecondCounterHiRes();
        touch (start, start, true);
        if (c.move != juce::Point<int>())
            touch (moved, start, true);

        // Once it fires, or once the finger moved too far, nothing more is pending.
        EXPECT_EQ (panel->isLongPressPending(), c.fires);
        if (c.fires)
        {
            ASSERT_TRUE (pumpUntil ([&] { return panel->longPresses > 0; }, 3000));
            EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - pressedAt, 750.0);
        }
        EXPECT_FALSE (panel->isLongPressPending());
        pumpFor (20);
        // Twenty more milliseconds after firing show that a held finger does not fire a second
        // time.
        EXPECT_EQ (panel->longPresses, c.fires ? 1 : 0) << "once, or never";

        // Each case lifts its finger, so the next one starts from no touch.
        touch (moved, start, false);
        pumpFor (20);
    }

    // Lifting the finger before 750 ms: no long press.
    panel->longPresses = 0;
    const auto centre = panel->getLocalBounds().getCentre().toFloat();
    touch (centre, centre, true);
    // A 100 ms hold, well under the 750 ms a long press needs.
    pumpFor (100);
    touch (centre, centre, false);
    EXPECT_FALSE (panel->isLongPressPending());
    EXPECT_EQ (panel->longPresses, 0);
}

TEST_F (ControlPanelMouseTest, DraggingMovesThePanelAndARightClickCallsTheHookOnce)
{
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier), right (juce::ModifierKeys::rightButtonModifier);
    setControlPanelFractions (0.5f, 0.5f);
    editor->updateControlPanelPosition();
    const auto startPosition = panel->getPosition();
    const auto start = panelCentre();

    // A left drag moves the panel by the whole offset since the press, in steps.
    mouse (start, left);
    // The panel follows the whole offset from the press, not the sum of steps: it ends at (-60,
    // 40), not (-30, 50).
    mouse (start + juce::Point<int> (30, 10), left);
    mouse (start + juce::Point<int> (-60, 40), left);
    mouse (start + juce::Point<int> (-60, 40), {});
    EXPECT_EQ (panel->getPosition(), startPosition + juce::Point<int> (-60, 40));
    EXPECT_EQ (panel->longPresses, 0);
    const auto fractions = storedFractions();
    // The stored fractions follow the new centre: (512 - 60) / 1024 = 0.4414 across and (370 + 40)
    // / 740 ≈ 0.554 down.
    EXPECT_NEAR (fractions.first, (512.0f - 60.0f) / 1024.0f, 1.0e-6f);
    EXPECT_NEAR (fractions.second, (370.0f + 40.0f) / 740.0f, 1.0e-6f);

    // A right press calls the hook once; dragging with it does not move the panel.
    const auto before = panel->getPosition();
    const auto centre = panelCentre();
    // A right press counts at once, without the 750 ms wait a touch needs.
    mouse (centre, right);
    EXPECT_EQ (panel->longPresses, 1);
    mouse (centre + juce::Point<int> (50, 50), right);
    mouse (centre + juce::Point<int> (50, 50), {});
    EXPECT_EQ (panel->getPosition(), before);
    EXPECT_EQ (panel->longPresses, 1);
    EXPECT_FALSE (panel->isLongPressPending()) << "a mouse never starts the long press";
}

//==============================================================================
TEST_F (ControlPanelTest, TheProductEditorShowsTheSpectrumWithTheProductsCurves)
{
    openProductEditor();
    auto* spectrum = dynamic_cast<cmn::SpectrumPanel*> (editor->getMainPanel());
    ASSERT_NE (spectrum, nullptr);
    auto* view = spectrum->getSpectrumComp();
    ASSERT_NE (view, nullptr);

    EXPECT_TRUE (view->showsInputSpectrum());
    EXPECT_TRUE (view->showsOutputSpectrum());
    EXPECT_FALSE (view->hasTimelines());

    // true asks for the input curve, false for the output curve; each fill is its line colour at
    // alpha 0xbf.
    const auto input = view->getCurveStyle (true), output = view->getCurveStyle (false);
    EXPECT_EQ (input.lineColour, juce::Colour (0xff3e82a6));
    EXPECT_EQ (input.fillColour, juce::Colour (0xbf3e82a6));
    EXPECT_FLOAT_EQ (input.lineWidth, 1.0f);
    EXPECT_EQ (input.fillFlags, 10);
    EXPECT_EQ (output.lineColour, juce::Colour (0xffffcc02));
    EXPECT_EQ (output.fillColour, juce::Colour (0xbfffcc02));
    EXPECT_FLOAT_EQ (output.lineWidth, 2.0f);
    EXPECT_EQ (output.fillFlags, 0);

    // The control panel is the child right after the spectrum, so JUCE paints it above the
    // spectrum.
    EXPECT_EQ (editor->getIndexOfChildComponent (editor->getControlPanel()), editor->getIndexOfChildComponent (spectrum) + 1);
}
