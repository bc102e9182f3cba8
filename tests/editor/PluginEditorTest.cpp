/*
 * Exercises the plugin editor as a host would use it: the size it opens at and which resizes it
 * stores, its resize limits, the layout of toolbar, status bar, right panel and main panel, where
 * the control panel is placed from two stored fractions and how dragging changes them, and what
 * closing does to parameter state, analysers and dialogs. AudioThread calls processBlock from a
 * thread of its own so that opening and closing can be checked while audio runs. Each test opens
 * its editor through the fixture and closes it by resetting the fixture's editor pointer.
 */
#include "EditorTestSupport.h"

#include "editor/PluginAboutBox.h"
#include "engine/FftAnalyser.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace quillet::test;

namespace
{
using Rect = juce::Rectangle<int>;

/** Runs a processor's blocks on a thread of its own, as a host's audio thread does. */
class AudioThread
{
public:
    // Starts producing blocks at once; the processor must outlive this object, since only the
    // destructor stops the calls.
    explicit AudioThread (cmn::PluginProcessor& p) : processor (p)
    {
        thread = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            for (int n = 0; running; ++n)
            {
                // The input is a sine of amplitude 0.5 stepping 0.05 radians per sample, its phase
                // running on across blocks because the sample index is n * 256 + i.
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    for (int c = 0; c < 2; ++c)
                        buffer.setSample (c, i, 0.5f * (float) std::sin (0.05 * (n * 256 + i)));
                processor.processBlock (buffer, midi);
                ++blocks;
                // The 2 ms pause limits the loop to at most 500 blocks per second.
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    ~AudioThread()
    {
        // Clearing the flag ends the loop after the current block and join waits for it, so
        // processBlock is not running once the destructor returns.
        running = false;
        thread.join();
    }

    // Read by the test thread while the audio thread increments it, hence atomic.
    std::atomic<int> blocks { 0 };

private:
    cmn::PluginProcessor& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};

class PluginEditorTest : public EditorTest
{
};
} // namespace

//==============================================================================
TEST_F (PluginEditorTest, OpensAtTheSavedSizeOrTheDefaultWithinTheLimits)
{
    struct Case
    {
        int savedWidth, savedHeight;
        int width, height;
        const char* what;
    };

    // The minimum 771 x 449 is a 651 x 249 control panel plus 120 in width and 200 in height, the
    // same margin the edge-case test shows for a 2000 x 900 panel; a saved size counts only when
    // both sides are positive.
    const Case cases[] = {
        { -1, -1, 1024, 800, "no saved size: the default" },
        { 1200, 900, 1200, 900, "a saved size" },
        { 700, 400, 771, 449, "too small both ways: the minimum around the control panel" },
        { 1100, 400, 1100, 449, "too low only: only the height grows" },
        { 0, 700, 1024, 800, "a zero side is no saved size" },
        { -1, 700, 1024, 800, "one side saved is no saved size" },
        { 700, -5, 1024, 800, "a negative side is no saved size" },
        { 12000, 16384, 10000, 10000, "too large: the maximum" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setSavedSize (c.savedWidth, c.savedHeight);

        auto& e = openProductEditor();
        EXPECT_EQ (e.getWidth(), c.width);
        EXPECT_EQ (e.getHeight(), c.height);
        EXPECT_TRUE (e.isTrackingSize());
        // Closing between cases lets the next case open a fresh editor that reads the newly saved
        // size.
        editor.reset();
    }
}

TEST_F (PluginEditorTest, OnlyResizesAfterInitialisationAreSaved)
{
    // Built directly instead of through the fixture so each step of initialisation can be
    // observed; -1, -1 is what savedSize gives when nothing is stored.
    QuillEditor e (*processor);
    e.setSize (1500, 900);
    EXPECT_EQ (savedSize(), std::make_pair (-1, -1));

    e.initialiseEditor();
    EXPECT_EQ (savedSize(), std::make_pair (-1, -1)) << "initialising alone stores nothing";

    e.setSize (1300, 700);
    EXPECT_EQ (savedSize(), std::make_pair (1300, 700));

    // A host resize that the limits correct is stored as corrected.
    e.setBoundsConstrained ({ 0, 0, 200, 100 });
    // 200 x 100 is below both minimums, so the constrainer raises it to 771 x 449 and that
    // corrected size is what gets written.
    EXPECT_EQ (savedSize(), std::make_pair (771, 449));
}

TEST_F (PluginEditorTest, TheProductEditorIsResizableAndNamesTheProcessorsLogo)
{
    auto& e = openProductEditor();
    EXPECT_TRUE (e.isResizable());
    EXPECT_NE (e.getConstrainer(), nullptr);
    EXPECT_EQ (e.getConstrainer()->getMinimumWidth(), 771);
    EXPECT_EQ (e.getConstrainer()->getMinimumHeight(), 449);
    EXPECT_EQ (e.getConstrainer()->getMaximumWidth(), 10000);
    EXPECT_EQ (e.getLogoImageId(), 6);
    EXPECT_NE (e.getControlPanel(), nullptr);
    ASSERT_NE (e.getMainPanel(), nullptr);
    EXPECT_FLOAT_EQ (e.getMenuFont().getHeight(), 17.6f);

    juce::StringArray texts;
    for (auto& item : e.getMainMenuItems())
        texts.add (item.text);
    EXPECT_EQ (texts, juce::StringArray ({ "Reset to defaults", "Open preset folder...", "Check for latest update...", "About..." }));

    // Drops go to the preset manager, which takes preset files only.
    EXPECT_TRUE (e.isInterestedInFileDrag ({ "/tmp/notes.txt", "/tmp/some.SP_PRESET" }));
    EXPECT_FALSE (e.isInterestedInFileDrag ({ "/tmp/notes.txt" }));
}

TEST_F (PluginEditorTest, LaysOutTheBarsTheRightPanelAndTheMainPanel)
{
    struct Case
    {
        int width, height;
        bool rightPanelShown;
        Rect statusBar, rightPanel, mainPanel;
    };

    // The toolbar takes the top 30 pixels and the status bar the bottom 30, each giving way when
    // the height runs out: at 45 the status bar gets the 15 left below the toolbar, at 30 or less
    // it gets none. The right panel is always 250 wide at width - 250, even at -50 for a 200-wide
    // editor, and the main panel loses that width only while the panel is shown, down to 0.
    const Case cases[] = {
        { 1024, 800, false, { 0, 770, 1024, 30 }, { 774, 30, 250, 740 }, { 0, 30, 1024, 740 } },
        { 1024, 800, true,  { 0, 770, 1024, 30 }, { 774, 30, 250, 740 }, { 0, 30, 774, 740 } },
        { 1024, 30,  false, { 0, 30, 1024, 0 },   { 774, 30, 250, 0 },   { 0, 30, 1024, 0 } },
        { 1024, 45,  false, { 0, 30, 1024, 15 },  { 774, 30, 250, 0 },   { 0, 30, 1024, 0 } },
        { 1024, 10,  false, { 0, 10, 1024, 0 },   { 774, 10, 250, 0 },   { 0, 10, 1024, 0 } },
        { 200, 600,  true,  { 0, 570, 200, 30 },  { -50, 30, 250, 540 }, { 0, 30, 0, 540 } },
    };

    auto& e = openProductEditor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + (c.rightPanelShown ? ", right panel" : ""));
        e.getRightPanel()->setVisible (c.rightPanelShown);
        e.setSize (c.width, c.height);
        e.resized();   // the same size again still lays out with the panel's current visibility

        EXPECT_EQ (e.getToolbar()->getBounds(), Rect (0, 0, c.width, std::min (30, c.height)));
        EXPECT_EQ (e.getStatusBar()->getBounds(), c.statusBar);
        EXPECT_EQ (e.getRightPanel()->getBounds(), c.rightPanel);
        EXPECT_EQ (e.getMainPanel()->getBounds(), c.mainPanel);
    }
}

TEST_F (PluginEditorTest, ShowingTheRightPanelWaitsForTheNextLayout)
{
    auto& e = openProductEditor();
    ASSERT_FALSE (e.getRightPanel()->isVisible());

    e.getRightPanel()->setVisible (true);
    // Making the panel visible does not lay out again, so the main panel keeps the full 1024 until
    // a resize.
    EXPECT_EQ (e.getMainPanel()->getWidth(), 1024);

    e.setSize (1100, 800);
    // The resize lays out with the panel shown: 1100 - 250 = 850.
    EXPECT_EQ (e.getMainPanel()->getWidth(), 850);

    // Its close button hides it; the main panel regains the width at the next layout.
    ASSERT_NE (e.getRightPanel()->getCloseButton(), nullptr);
    // A 26-pixel button 2 pixels in from the panel's top and right edges: 250 - 2 - 26 = 222.
    EXPECT_EQ (e.getRightPanel()->getCloseButton()->getBounds(), Rect (222, 2, 26, 26));
    e.getRightPanel()->getCloseButton()->triggerClick();
    // The close button hides the panel through the message loop, so the test pumps until it is
    // hidden.
    pumpUntil ([&] { return ! e.getRightPanel()->isVisible(); });
    EXPECT_FALSE (e.getRightPanel()->isVisible());
    EXPECT_EQ (e.getMainPanel()->getWidth(), 850);
    // A one-pixel height change forces a real layout, since setting the current size again would
    // not run one.
    e.setSize (1100, 801);
    EXPECT_EQ (e.getMainPanel()->getWidth(), 1100);
}

//==============================================================================
TEST_F (PluginEditorTest, PlacesTheControlPanelFromItsFractionsInsideTheMainPanel)
{
    // The main panel of a 1024 x 800 editor is (0, 30, 1024, 740); the control panel is 651 x 249.
    struct Case
    {
        float x, y;
        juce::Point<int> position;
        const char* what;
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each expected position puts the panel's centre at the fraction's point in the main panel,
    // minus half the panel (325 across, 124 down), clamped so x runs from 0 to 1024 - 651 = 373
    // and y from 30 to 30 + 740 - 249 = 521; for 0.6, 0.4 the centre (614, 30 + 296) needs no
    // clamping.
    const Case cases[] = {
        { 0.5f, 0.0f, { 187, 30 }, "the default: centred, at the top edge" },
        { 0.5f, 0.5f, { 187, 276 }, "centred" },
        { 0.0f, 1.0f, { 0, 521 }, "corners clamp into the main panel" },
        { 1.0f, 0.0f, { 373, 30 }, "the right edge" },
        { 0.6f, 0.4f, { 614 - 325, 30 + 296 - 124 }, "inside, unclamped" },
        { nan, nan, { 187, 30 }, "not a number: the defaults" },
        { -3.0f, 7.0f, { 0, 521 }, "out of range: clamped" },
    };

    setSavedSize (1024, 800);
    auto& e = openTestEditor ({ 651, 249 });
    ASSERT_NE (e.getControlPanel(), nullptr);
    ASSERT_EQ (e.getMainPanel()->getBounds(), Rect (0, 30, 1024, 740));
    // The control panel's controls are created exactly once while the editor opens.
    EXPECT_EQ (static_cast<FixedControlPanel*> (e.getControlPanel())->controlsCreated, 1);
    EXPECT_EQ (e.getIndexOfChildComponent (e.getControlPanel()), e.getIndexOfChildComponent (e.getMainPanel()) + 1)
        << "the control panel lies in front of the main panel";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setControlPanelFractions (c.x, c.y);
        e.updateControlPanelPosition();
        EXPECT_EQ (e.getControlPanel()->getPosition(), c.position);
        EXPECT_EQ (e.getControlPanel()->getWidth(), 651);
    }
}

TEST_F (PluginEditorTest, ControlPanelPlacementEdgeCases)
{
    // Products are taken to the nearest integer with ties to even: 0.5 of 1001 is 500.
    setSavedSize (1001, 800);
    auto& e = openTestEditor ({ 101, 49 });
    e.updateControlPanelPosition();
    // With a 101-wide panel the half width is 50, so the product 500 gives x = 450.
    EXPECT_EQ (e.getControlPanel()->getX(), 500 - 50);

    // A panel larger than the main panel starts before its left and top edges.
    editor.reset();
    setSavedSize (1024, 800);
    auto& big = openTestEditor ({ 2000, 900 });
    // The minimum adds 120 by 200 to the panel, so the saved 1024 x 800 is raised to 2120 x 1100.
    EXPECT_EQ (big.getWidth(), 2120) << "the minimum leaves room around the control panel";
    EXPECT_EQ (big.getHeight(), 1100);
    big.setSize (1024, 800);
    // A panel larger than the main panel has its right and bottom edges on the main panel's, which
    // puts its left and top edges outside at 1024 - 2000 and 30 + 740 - 900.
    EXPECT_EQ (big.getControlPanel()->getPosition(), juce::Point<int> (1024 - 2000, 30 + 740 - 900));

    // Without a main panel the whole editor is the reference.
    editor.reset();
    auto& bare = openTestEditor ({ 200, 100, false });
    setControlPanelFractions (1.0f, 1.0f);
    bare.updateControlPanelPosition();
    // At fractions 1, 1 the panel's bottom-right corner meets the editor's own.
    EXPECT_EQ (bare.getControlPanel()->getPosition(), juce::Point<int> (bare.getWidth() - 200, bare.getHeight() - 100));
}

TEST_F (PluginEditorTest, DraggingKeepsTheCentreAsClampedFractionsOfTheMainPanel)
{
    setSavedSize (1024, 800);
    auto& e = openTestEditor ({ 651, 249 });
    auto& main = *e.getMainPanel();
    auto screenAt = [&main] (int x, int y) { return main.localPointToGlobal (juce::Point<int> (x, y)); };

    e.moveControlPanelTo (screenAt (256, 185));
    // The drop point is converted into main-panel coordinates and divided by its size: 256 / 1024
    // and 185 / 740 both give 0.25; the panel's x of 256 - 325 clamps to 0, while y is 30 + 185 -
    // 124 = 91.
    EXPECT_EQ (storedFractions(), std::make_pair (0.25f, 0.25f));
    EXPECT_EQ (e.getControlPanel()->getPosition(), juce::Point<int> (0, 30 + 185 - 124));

    e.moveControlPanelTo (screenAt (-500, 5000));
    // Points outside the main panel clamp to its edges, 0 across and 1 down.
    EXPECT_EQ (storedFractions(), std::make_pair (0.0f, 1.0f));

    // Along an axis on which the main panel has no size the old fraction stays.
    setControlPanelFractions (0.75f, 0.25f);
    // At height 60 the toolbar and status bar take all 60 pixels, leaving the main panel 0 tall.
    e.setSize (1024, 60);
    ASSERT_EQ (main.getHeight(), 0);
    e.moveControlPanelTo (screenAt (512, 40));
    // x becomes 512 / 1024 = 0.5, while y keeps the 0.25 set just before rather than dividing by
    // the zero height.
    EXPECT_EQ (storedFractions(), std::make_pair (0.5f, 0.25f));

    // Without a control panel there is nothing to place, and the window is at least 1024 x 600.
    editor.reset();
    auto& plain = openTestEditor ({});
    EXPECT_EQ (plain.controlPanelFractionAt ({ 100, 100 }), std::make_pair (0.0f, 0.0f));
    EXPECT_EQ (plain.getConstrainer()->getMinimumWidth(), 1024);
    EXPECT_EQ (plain.getConstrainer()->getMinimumHeight(), 600);
    // Called only to show that it returns when there is no control panel.
    plain.updateControlPanelPosition();
}

//==============================================================================
TEST_F (PluginEditorTest, ClosingWritesTheCurrentParametersIntoTheActiveSlot)
{
    for (const bool bActive : { false, true })
    {
        SCOPED_TRACE (bActive ? "B active" : "A active");
        if (bActive)
            processor->switchToStateB();
        // Pumping lets queued work from the switch finish before the editor opens.
        pumpFor (10);

        openProductEditor();
        auto* semitones = processor->parameterState.getParameter ("semitones");
        const float value = bActive ? 0.25f : 0.75f;
        semitones->setValueNotifyingHost (value);   // its asynchronous update has not run yet
        // Closing right after the change, before its asynchronous update runs, shows that the slot
        // is written from the parameter's current value.
        editor.reset();

        // The lock guards the two state trees, which the processor also uses.
        const juce::ScopedLock sl (processor->stateLock);
        auto& active = bActive ? processor->stateB : processor->stateA;
        auto& other = bActive ? processor->stateA : processor->stateB;
        EXPECT_FLOAT_EQ ((float) active.getDoubleAttribute ("semitones"), value);
        // The -1 default makes a missing attribute count as different as well.
        EXPECT_NE ((float) other.getDoubleAttribute ("semitones", -1.0), value);
    }
}

TEST_F (PluginEditorTest, TheAnalysersRunWhileTheEditorIsOpen)
{
    processor->setPlayConfigDetails (2, 2, 48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    EXPECT_FALSE (processor->areAnalysersRunning()); // prepared, but nobody reads them yet

    openProductEditor();
    EXPECT_TRUE (processor->areAnalysersRunning());
    EXPECT_NE (processor->getAnalyser (true), nullptr);
    EXPECT_NE (processor->getAnalyser (false), nullptr);

    editor.reset();
    // Closing the only editor stops the analysers; releaseResources then frees them, so
    // getAnalyser returns null.
    EXPECT_FALSE (processor->areAnalysersRunning());
    processor->releaseResources();
    EXPECT_EQ (processor->getAnalyser (true), nullptr);
}

TEST_F (PluginEditorTest, ClosingCancelsOnlyTheDialogsInsideThisEditor)
{
    // A second processor with its own editor acts as another plugin instance in the same process.
    auto otherProcessor = std::make_unique<QuillProcessor>();
    std::unique_ptr<juce::AudioProcessorEditor> other (otherProcessor->createEditorIfNeeded());

    auto& e = openProductEditor();
    showOnDesktop (e, { 20, 20, 1024, 800 });
    showOnDesktop (*other, { 60, 60, 1024, 800 });

    // Both OpenGL contexts are running before either editor closes.
    auto& otherEditor = static_cast<cmn::PluginEditor&> (*other);
    // Waiting up to 5 s for both render contexts makes sure the close happens while both are live.
    ASSERT_TRUE (pumpUntil ([&] { return e.getRenderManager()->isContextAlive()
                                         && otherEditor.getRenderManager()->isContextAlive(); }, 5000));

    // The last menu entry opens the about box in this editor; the second editor opens its own
    // directly.
    e.getMainMenuItems().back().action();   // "About..."
    otherEditor.showAboutBox();

    auto* mine = findDialog (e);
    auto* theirs = findDialog (*other);
    ASSERT_NE (mine, nullptr);
    ASSERT_NE (theirs, nullptr);
    EXPECT_EQ (mine->getName(), "About");
    EXPECT_NE (dynamic_cast<cmn::PluginAboutBox*> (mine->getContent()), nullptr);
    EXPECT_TRUE (mine->isDimming());
    EXPECT_TRUE (mine->closesOnOutsideClick());

    // A SafePointer turns null when its component is deleted, so it shows whether the dialog
    // outlived its editor.
    juce::Component::SafePointer<cmn::FullClientDialog> mineLeft (mine);
    editor.reset();
    // Pumping lets deletions posted during the close run.
    pumpFor (50);

    EXPECT_EQ (mineLeft, nullptr) << "the closed editor's dialog is gone";
    ASSERT_EQ (findDialog (*other), theirs);
    EXPECT_TRUE (theirs->isCurrentlyModal (false)) << "another instance's dialog stays open";

    // Closing the second editor too and pumping lets its dialog go before the test ends.
    other.reset();
    pumpFor (50);
}

TEST_F (PluginEditorTest, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    processor->setPlayConfigDetails (2, 2, 48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    AudioThread audio (*processor);

    for (int cycle = 0; cycle < 20; ++cycle)
    {
        SCOPED_TRACE (cycle);
        auto& e = openProductEditor();
        showOnDesktop (e, { 20, 20, e.getWidth(), e.getHeight() });
        EXPECT_TRUE (pumpUntil ([&] { return e.getRenderManager()->isContextAlive(); }, 5000));

        // Cycles rotate between opening alone, opening with the about box and opening with a
        // resize; 1100 + cycle makes each resize differ from the last.
        if (cycle % 4 == 1)
            e.showAboutBox();
        if (cycle % 4 == 2)
            e.setSize (1100 + cycle, 700);

        // The audio thread keeps going while the editor is open.
        const int before = audio.blocks.load();
        // Three more blocks within 5 s show the audio thread keeps running while the editor works
        // on the message thread.
        EXPECT_TRUE (pumpUntil ([&] { return audio.blocks.load() >= before + 3; }, 5000));

        editor.reset();
    }

    // After the last close the analysers are off, and the audio thread still processes blocks with
    // no editor open.
    EXPECT_FALSE (processor->areAnalysersRunning());
    const int before = audio.blocks.load();
    EXPECT_TRUE (pumpUntil ([&] { return audio.blocks.load() >= before + 3; }, 5000));
}
