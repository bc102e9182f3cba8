// The toolbar in a real editor on a private display: its layout, its buttons' enabled and toggled
// states as history, presets and A/B states change, and what its buttons do.

#include "EditorTestSupport.h"

#include "editor/PluginPresetDialogs.h"

using namespace quillet::test;

namespace
{
using Rect = juce::Rectangle<int>;

// Opens the editor on the desktop, so that mouse clicks go through real component hit-testing.
class PluginToolbarTest : public EditorWithPresetsTest
{
protected:
    void SetUp() override
    {
        EditorWithPresetsTest::SetUp();
        // The base SetUp can skip the test, and then no editor may be opened.
        if (IsSkipped())
            return;

        auto& e = openProductEditor();
        showOnDesktop (e, { 20, 20, e.getWidth(), e.getHeight() });
        // Lets the toolbar reflect the initial history and preset state before any test reads it.
        refresh();
    }

    cmn::PluginToolbar& toolbar() { return *editor->getToolbar(); }
    cmn::PluginPresetManager& manager() { return *editor->getPresetManager(); }

    /** Lets the change messages arrive and the toolbar refresh its buttons. */
    void refresh() { pumpFor (30); }

    void click (juce::Component& c) { MouseDriver (*editor).click (c); }

    // Counts undo steps through the length of the undo description list.
    int undoSteps() { return processor->undoManager.getUndoDescriptions().size(); }

    // Takes a normalised 0..1 value, not semitones.
    void setSemitones (float normalised) { processor->parameterState.getParameter ("semitones")->setValueNotifyingHost (normalised); }
};
} // namespace

TEST_F (PluginToolbarTest, LaysOutItsButtonsAroundTheCentredCombo)
{
    auto& t = toolbar();
    EXPECT_EQ (t.getBounds(), Rect (0, 0, 1024, 30));
    EXPECT_TRUE (t.isOpaque());

    // At 1024 x 30, the square buttons are 26 px (the height minus 4) and start at y 2. The combo
    // is centred: 382 + 260 / 2 = 512, half of 1024.
    const struct { juce::Component* button; Rect bounds; const char* what; } expected[] = {
        { &t.getMenuButton(), { 6, 2, 30, 26 }, "menu" },
        { &t.getSaveButton(), { 55, 2, 26, 26 }, "save" },
        { &t.getSaveAsButton(), { 98, 2, 26, 26 }, "save as" },
        { &t.getUndoButton(), { 154, 2, 26, 26 }, "undo" },
        { &t.getRedoButton(), { 193, 2, 26, 26 }, "redo" },
        { t.getAButton(), { 244, 2, 26, 26 }, "A" },
        { t.getBButton(), { 270, 2, 26, 26 }, "B" },
        { t.getSyncButton(), { 309, 2, 26, 26 }, "sync" },
        { &t.getPreviousButton(), { 348, 2, 30, 26 }, "previous" },
        { &t.getCombo(), { 382, 2, 260, 26 }, "combo" },
        { &t.getNextButton(), { 646, 2, 30, 26 }, "next" },
        { &t.getDeleteButton(), { 702, 2, 26, 26 }, "delete" },
    };
    for (const auto& e : expected)
    {
        ASSERT_NE (e.button, nullptr) << e.what;
        EXPECT_EQ (e.button->getBounds(), e.bounds) << e.what;
        EXPECT_TRUE (e.button->isVisible()) << e.what;
    }

    EXPECT_FALSE (t.getInputMutedButton().isVisible()) << "only the standalone application shows it";
    EXPECT_EQ (t.getSaveButton().getTooltip(), "Save preset");
    EXPECT_EQ (t.getSyncButton()->getTooltip(), "Sync settings between two plug-in states");
    EXPECT_TRUE (t.getMenuButton().getTooltip().isEmpty());

    // Narrower than the buttons need: widths shrink to what is left, never below 0, and the
    // centred combo starts left of the toolbar.
    t.setSize (200, 30);
    // The combo keeps its 260 px and stays centred: 200 / 2 − 130 = −30.
    EXPECT_EQ (t.getCombo().getBounds(), Rect (-30, 2, 260, 26));
    for (auto* child : t.getChildren())
        EXPECT_GE (child->getWidth(), 0);
    EXPECT_EQ (t.getPreviousButton().getWidth(), 0);
}

TEST_F (PluginToolbarTest, AtTheWindowsMinimumEveryItemShowsAtFullSizeWithoutOverlap)
{
    auto& e = *editor;
    auto& t = toolbar();

    // The user drags the window's corner far up and left: the window stops at its minimum size.
    ASSERT_NE (e.resizableCorner, nullptr);
    auto& corner = *e.resizableCorner;
    // The grip point is converted into editor coordinates, because the mouse driver works on the
    // editor.
    const auto grip = e.getLocalPoint (&corner, corner.getLocalBounds().getCentre());
    MouseDriver mouse (e);
    mouse.press (grip);
    mouse.drag (grip - juce::Point<int> (300, 100));
    // A drag far past the limit shows that the constrainer clamps the size, rather than the test
    // stopping at an exact point.
    mouse.drag (grip - juce::Point<int> (900, 700));
    mouse.release (grip - juce::Point<int> (900, 700));
    ASSERT_EQ (e.getWidth(), e.getConstrainer()->getMinimumWidth());
    // The minimum must be narrower than 800, so the checks below run on a toolbar that is truly
    // cramped.
    ASSERT_LT (e.getWidth(), 800);

    auto checkLayout = [&t]
    {
        // The square buttons are the toolbar height minus 4, e.g. 26 px at a height of 30.
        const int ih = t.getHeight() - 4;
        std::vector<std::pair<juce::Component*, int>> items {
            { &t.getMenuButton(), 30 }, { &t.getSaveButton(), ih }, { &t.getSaveAsButton(), ih }, { &t.getUndoButton(), ih },
            { &t.getRedoButton(), ih }, { t.getAButton(), ih }, { t.getBButton(), ih }, { t.getSyncButton(), ih },
            { &t.getPreviousButton(), 30 }, { &t.getCombo(), cmn::PluginToolbar::comboWidth }, { &t.getNextButton(), 30 },
            { &t.getDeleteButton(), ih },
        };
        // The muted button joins the checks only when it is showing, so the same lambda serves
        // both modes.
        if (t.getInputMutedButton().isVisible())
            items.push_back ({ &t.getInputMutedButton(), ih });

        for (size_t i = 0; i < items.size(); ++i)
        {
            auto* item = items[i].first;
            ASSERT_NE (item, nullptr);
            SCOPED_TRACE (i);
            EXPECT_EQ (item->getWidth(), items[i].second) << "full size";
            EXPECT_TRUE (t.getLocalBounds().contains (item->getBounds())) << "inside the toolbar";
            // Each item is checked against every item before it, which covers every pair exactly
            // once.
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE (item->getBounds().intersects (items[j].first->getBounds())) << "overlaps item " << j;
        }
    };

    {
        SCOPED_TRACE ("plug-in");
        checkLayout();
    }
    {
        SCOPED_TRACE ("standalone application, input muted");
        e.setInputMuted (true);
        checkLayout();
        e.setInputMuted (false);
    }

    // The narrowest toolbar that fits them all lies below the editor's minimum, and fits them.
    EXPECT_LE (t.getMinimumWidth (30), e.getConstrainer()->getMinimumWidth());
    for (const bool muted : { false, true })
    {
        SCOPED_TRACE (muted ? "narrowest, muted" : "narrowest");
        e.setInputMuted (muted);
        // Sets the toolbar to exactly its reported minimum, so a layout that needs even one more
        // pixel would overlap or shrink a button.
        t.setSize (t.getMinimumWidth (30), 30);
        checkLayout();
    }
}

TEST_F (PluginToolbarTest, EnabledStatesFollowTheHistoryThePresetAndTheStates)
{
    auto& t = toolbar();
    auto load = [this] (const juce::String& name)
    {
        manager().selectPreset (itemIdOf (manager(), name));
        pumpFor (20);
        // The history is cleared after each load, so undo and redo in the expected strings come
        // only from the steps that follow.
        processor->clearUndoHistory();
    };

    const struct Step
    {
        const char* what;
        std::function<void()> action;
        const char* expected;   // undo redo save saveAs delete previous next sync: 1 enabled, 0 not
    } steps[] = {
        { "the default preset, nothing done yet", [] {}, "00010010" },
        { "a user preset just loaded (the last one); A now differs from B", [&] { load ("Mine"); }, "00011101" },
        { "one parameter change", [&] { setSemitones (0.625f); processor->flushParameterState(); }, "10111101" },
        { "undone: redo is left", [&] { processor->undo(); }, "01111101" },
        { "a factory preset", [&] { load ("Alpha"); }, "00010111" },
        { "switched to B, which holds the default preset", [&] { processor->switchToStateB(); }, "10010011" },
        { "synced: A and B equal", [&] { processor->copyActiveStateToOther(); }, "10010010" },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.action();
        refresh();

        juce::String states;
        // The button order must match the column order of the expected strings.
        for (auto* button : { &t.getUndoButton(), &t.getRedoButton(), &t.getSaveButton(), &t.getSaveAsButton(),
                              &t.getDeleteButton(), &t.getPreviousButton(), &t.getNextButton(), t.getSyncButton() })
            states << (button->isEnabled() ? "1" : "0");
        EXPECT_EQ (states, step.expected);

        // Exactly one of A and B is toggled, and it always names the active state.
        EXPECT_EQ (t.getAButton()->getToggleState(), ! processor->isBStateActive());
        EXPECT_EQ (t.getBButton()->getToggleState(), processor->isBStateActive());
    }
}

TEST_F (PluginToolbarTest, ABAndSyncActOnlyWhenThereIsSomethingToDo)
{
    auto& t = toolbar();
    ASSERT_TRUE (t.getAButton()->getToggleState());

    // The active state's button does nothing and adds no undo step.
    const int before = undoSteps();
    // Clicks the already active A to show that it neither switches nor adds history.
    click (*t.getAButton());
    refresh();
    EXPECT_FALSE (processor->isBStateActive());
    EXPECT_EQ (undoSteps(), before);

    click (*t.getBButton());
    refresh();
    EXPECT_TRUE (processor->isBStateActive());
    EXPECT_TRUE (t.getBButton()->getToggleState());
    EXPECT_FALSE (t.getAButton()->getToggleState());
    const int afterSwitch = undoSteps();
    EXPECT_GT (afterSwitch, before);

    // Twice at once, before any refresh: still one switch.
    t.getAButton()->onClick();
    t.getAButton()->onClick();
    EXPECT_FALSE (processor->isBStateActive());
    click (*t.getBButton());
    refresh();

    // Sync of equal states does nothing; of different states copies the active one over.
    ASSERT_TRUE (processor->abStatesEqual());
    const int beforeSync = undoSteps();
    // onClick is called directly so the undo count is read before any posted work could run.
    t.getSyncButton()->onClick();
    EXPECT_EQ (undoSteps(), beforeSync);

    setSemitones (0.9f);
    processor->flushParameterState();
    refresh();
    ASSERT_TRUE (t.getSyncButton()->isEnabled());
    click (*t.getSyncButton());
    refresh();
    EXPECT_TRUE (processor->abStatesEqual());
    EXPECT_FALSE (t.getSyncButton()->isEnabled());

    // Undo takes the sync back; redo repeats it.
    click (t.getUndoButton());
    refresh();
    EXPECT_FALSE (processor->abStatesEqual());
    click (t.getRedoButton());
    refresh();
    EXPECT_TRUE (processor->abStatesEqual());
}

TEST_F (PluginToolbarTest, PresetButtonsAndTheMenuButtonAct)
{
    auto& t = toolbar();

    click (t.getNextButton());
    refresh();
    // Next moves from the first preset to the second child of the preset tree, compared by uid.
    EXPECT_EQ (processor->getPresetUid(), manager().getPresetTree().getChildElement (1)->getStringAttribute ("uid"));
    click (t.getPreviousButton());
    refresh();
    EXPECT_EQ (t.getCombo().getText(), "default");

    // Save as and Delete ask first (posted after the click).
    click (t.getSaveAsButton());
    // The dialog is posted after the click, so the test polls until it appears.
    ASSERT_TRUE (pumpUntil ([this] { return findDialogContent<cmn::PluginPresetManager::AskUserAboutPresetName> (*editor) != nullptr; }));
    // Cancelling closes the dialog without saving or deleting anything.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    ASSERT_TRUE (pumpUntil ([this] { return findDialog (*editor) == nullptr; }));

    manager().selectPreset (itemIdOf (manager(), "Mine"));
    refresh();
    click (t.getDeleteButton());
    ASSERT_TRUE (pumpUntil ([this] { return findDialogContent<cmn::PluginPresetManager::AskUserAboutDelete> (*editor) != nullptr; }));
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    ASSERT_TRUE (pumpUntil ([this] { return findDialog (*editor) == nullptr; }));

    // Save writes the user preset.
    setSemitones (0.5f);
    processor->flushParameterState();
    refresh();
    ASSERT_TRUE (t.getSaveButton().isEnabled());
    click (t.getSaveButton());
    // The file is parsed again on each poll until the saved value appears, because the write
    // happens after the click returns.
    ASSERT_TRUE (pumpUntil ([this] { return juce::XmlDocument::parse (mineFile)->getDoubleAttribute ("semitones") == 0.5; }));

    click (t.getMenuButton());
    // The menu button opens the side panel at once, with no pumping needed.
    EXPECT_TRUE (editor->getSidePanel()->isPanelShowing());
}

TEST_F (PluginToolbarTest, APostedPresetActionDoesNothingOnceTheEditorIsGone)
{
    manager().selectPreset (itemIdOf (manager(), "Mine"));
    setSemitones (0.5f);
    refresh();

    toolbar().getSaveButton().onClick();   // posted
    // The editor is destroyed while the posted save is still queued.
    editor.reset();
    pumpFor (50);
    // The file still holds 0.75 and not the 0.5 set above, so the queued save wrote nothing.
    EXPECT_EQ (juce::XmlDocument::parse (mineFile)->getDoubleAttribute ("semitones"), 0.75);
}
