// Which control has the keyboard focus, as a user sees it on the screen: Tab in the editor and in
// the Save As dialog rings the focused control in the highlight colour, the ring follows the
// focus, and the mouse puts it away. Driven by the X server's own keyboard and mouse events.

#include "EditorTestSupport.h"

#include "editor/PluginPresetDialogs.h"
#include "ui/KeyboardFocusIndicator.h"

using namespace quillet::test;
using Manager = cmn::PluginPresetManager;
using LookAndFeel = cmn::PluginLookAndFeel;

namespace
{
/** The share of the pixels on the line through the middle of a focus ring along the inside of
    `control`'s edge (screen coordinates; the straight parts of its four sides) that show the
    ring's colour. */
double ringShare (const juce::Image& screen, juce::Rectangle<int> control)
{
    const auto colour = LookAndFeel::getInstance()->highlightColour;
    const auto line = control.reduced (juce::roundToInt (LookAndFeel::focusOutlineThickness) / 2);
    const int corner = 6;
    int on = 0, all = 0;
    auto check = [&] (int x, int y)
    {
        ++all;
        if (screen.getBounds().contains (x, y) && isColourNear (screen.getPixelAt (x, y), colour, 24))
            ++on;
    };
    for (int x = line.getX() + corner; x < line.getRight() - corner; ++x)
    {
        check (x, line.getY());
        check (x, line.getBottom() - 1);
    }
    for (int y = line.getY() + corner; y < line.getBottom() - corner; ++y)
    {
        check (line.getX(), y);
        check (line.getRight() - 1, y);
    }
    return all > 0 ? (double) on / all : 0.0;
}

class KeyboardFocusTest : public EditorWithPresetsTest
{
protected:
    cmn::PluginEditor& open()
    {
        auto& e = openProductEditor();
        showOnDesktop (e, { 20, 20, e.getWidth(), e.getHeight() });
        pumpFor (200);
        return e;
    }

    /** Waits until the screen shows the ring around `control` (or, shown false, shows none). */
    static bool screenShowsRing (juce::Component& control, bool shown)
    {
        double share = -1.0;
        const bool settled = pumpUntil ([&]
        {
            share = ringShare (captureScreen(), control.getScreenBounds());
            return shown ? share > 0.6 : share < 0.1;
        }, 5000);
        if (! settled)
            ADD_FAILURE() << "ring share " << share << " around " << control.getName() << " " << control.getScreenBounds().toString();
        return settled;
    }

    juce::SharedResourcePointer<cmn::KeyboardFocusIndicator> indicator;
};
} // namespace

TEST_F (KeyboardFocusTest, InSaveAsTabTabShowsCancelFocusedBeforeReturnPressesIt)
{
    auto& e = open();
    const int presetFiles = presets.findChildFiles (juce::File::findFiles, true, "*.sp_preset").size();

    // Opened with the mouse: the name box has the focus (its caret shows it), no ring.
    ASSERT_TRUE (XInput::click (e.getToolbar()->getSaveAsButton()));
    ASSERT_TRUE (pumpUntil ([&] { return findDialogContent<Manager::AskUserAboutPresetName> (e) != nullptr; }));
    auto& name = *findDialogContent<Manager::AskUserAboutPresetName> (e);
    ASSERT_TRUE (pumpUntil ([&] { return name.getNameEditor().hasKeyboardFocus (false); }));
    pumpFor (200);
    EXPECT_EQ (indicator->getOutlinedComponent(), nullptr);
    EXPECT_TRUE (screenShowsRing (name.getNameEditor(), false));

    // Tab: OK is ringed; Tab again: Cancel is, and OK no longer.
    ASSERT_TRUE (XInput::key ("Tab"));
    ASSERT_TRUE (pumpUntil ([&] { return indicator->getOutlinedComponent() == &name.getOkButton(); }));
    EXPECT_TRUE (screenShowsRing (name.getOkButton(), true));

    ASSERT_TRUE (XInput::key ("Tab"));
    ASSERT_TRUE (pumpUntil ([&] { return indicator->getOutlinedComponent() == &name.getCancelButton(); }));
    EXPECT_TRUE (name.getCancelButton().hasKeyboardFocus (false));
    EXPECT_TRUE (screenShowsRing (name.getCancelButton(), true));
    EXPECT_TRUE (screenShowsRing (name.getOkButton(), false));

    // Return presses what the ring shows: Cancel, and nothing is saved.
    ASSERT_TRUE (XInput::key ("Return"));
    ASSERT_TRUE (pumpUntil ([&] { return findDialog (e) == nullptr; }));
    EXPECT_EQ (presets.findChildFiles (juce::File::findFiles, true, "*.sp_preset").size(), presetFiles);
}

TEST_F (KeyboardFocusTest, TabInTheEditorRingsTheFocusedControlTheRingFollowsAndAClickPutsItAway)
{
    auto& e = open();
    auto& spectrum = *e.getMainPanel();
    const auto neutral = spectrum.getScreenBounds().getCentre().translated (0, spectrum.getHeight() / 3);
    ASSERT_TRUE (XInput::click (neutral));

    ASSERT_TRUE (XInput::key ("Tab"));
    juce::Component* first = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (first = indicator->getOutlinedComponent()) != nullptr; }));
    EXPECT_TRUE (e.isParentOf (first));
    EXPECT_TRUE (e.getLocalBounds().contains (e.getLocalArea (first, first->getLocalBounds()))) << "on the screen";
    EXPECT_TRUE (first->hasKeyboardFocus (false));
    EXPECT_TRUE (screenShowsRing (*first, true));

    ASSERT_TRUE (XInput::key ("Tab"));
    juce::Component* second = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (second = indicator->getOutlinedComponent()) != nullptr && second != first; }));
    EXPECT_TRUE (second->hasKeyboardFocus (false));
    EXPECT_TRUE (screenShowsRing (*second, true));
    EXPECT_TRUE (screenShowsRing (*first, false));

    // The mouse puts the ring away; the next Tab brings it back.
    ASSERT_TRUE (XInput::click (neutral));
    ASSERT_TRUE (pumpUntil ([&] { return indicator->getOutlinedComponent() == nullptr; }));
    EXPECT_TRUE (screenShowsRing (*second, false));

    ASSERT_TRUE (XInput::key ("Tab"));
    ASSERT_TRUE (pumpUntil ([&] { return indicator->getOutlinedComponent() != nullptr; }));
    EXPECT_TRUE (screenShowsRing (*indicator->getOutlinedComponent(), true));
}
