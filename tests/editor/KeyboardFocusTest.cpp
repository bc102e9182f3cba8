// Which control has the keyboard focus, as a user sees it on the screen: Tab in the editor and in
// the Save As dialog rings the focused control in the highlight colour, the ring follows the
// focus, and the mouse puts it away. The keyboard stays inside an open dialog or main menu, a
// question opens ringed on its safe button, and the menu works with the arrows, Tab, Return and
// Escape. Driven by the X server's own keyboard and mouse events.

#include "EditorTestSupport.h"
#include "FakeXdgOpen.h"

#include "editor/PluginAboutBox.h"
#include "editor/PluginMainMenu.h"
#include "editor/PluginPresetDialogs.h"
#include "online/OnlineConfig.h"
#include "online/PluginLatestVersionChecker.h"
#include "online/UpdateDialogs.h"
#include "ui/KeyboardFocusIndicator.h"
#include "ui/ParamRotaryKnob.h"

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

    /** Presses Tab (or Shift+Tab) and waits until the focus has moved to `expected`, which must
        then wear the ring: the indicator outlines it, and (unless `lookAtScreen` is false, to save
        a picture of the screen) the screen shows it. */
    bool tabTo (juce::Component& expected, bool backwards = false, bool lookAtScreen = true)
    {
        if (! XInput::key (backwards ? "shift+Tab" : "Tab"))
            return false;
        if (! pumpUntil ([&] { return expected.hasKeyboardFocus (false) && indicator->getOutlinedComponent() == &expected; }, 5000))
        {
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            ADD_FAILURE() << "the focus went to " << (focused != nullptr ? focused->getName() + " " + focused->getScreenBounds().toString()
                                                                         : juce::String ("nothing"))
                          << ", not to " << expected.getName() << " " << expected.getScreenBounds().toString();
            return false;
        }
        return ! lookAtScreen || screenShowsRing (expected, true);
    }

    cmn::PluginSidePanel& panel() { return *editor->getSidePanel(); }
    cmn::PluginEditor::MainMenuContent::MainMenuList& menuList() { return editor->getMainMenuContent()->getList(); }

    int menuRow (const juce::String& text)
    {
        const auto& items = editor->getMainMenuItems();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].text == text)
                return (int) i;
        ADD_FAILURE() << "no menu entry " << text;
        return 0;
    }

    bool panelSettled (bool shown)
    {
        return pumpUntil ([&] { return panel().isPanelShowing() == shown && ! juce::Desktop::getInstance().getAnimator().isAnimating (&panel()); }, 3000);
    }

    /** Opens the menu with the mouse and clicks the entry. */
    void chooseWithTheMouse (const juce::String& text)
    {
        ASSERT_TRUE (XInput::click (editor->getToolbar()->getMenuButton()));
        ASSERT_TRUE (panelSettled (true));
        const int row = menuRow (text);
        ASSERT_TRUE (XInput::click (menuList().localPointToGlobal (menuList().getRowPosition (row, true).getCentre())));
    }

    /** The number of preset files, the current preset and A/B: what a key that acted would change. */
    juce::String presetState()
    {
        return juce::String (presets.findChildFiles (juce::File::findFiles, true, "*.sp_preset").size()) + " files, "
             + processor->getPresetUid() + (processor->bStateActive ? ", B" : ", A");
    }

    juce::SharedResourcePointer<cmn::KeyboardFocusIndicator> indicator;
};

/** An in-editor dialog as the user opens it, and where its keyboard focus starts. */
struct DialogCase
{
    const char* title;
    std::function<void (cmn::PluginEditor&)> open;
    std::function<juce::Component* (juce::Component& content)> startsOn;
    bool ringedAtOnce;   // the start shows the ring however the dialog was opened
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

TEST_F (KeyboardFocusTest, TabAndShiftTabGoRoundEveryDialogWhichStaysOpenUntilEscape)
{
    // A site that refuses every connection: the update check reports no internet at once.
    juce::StreamingSocket socket;
    ASSERT_TRUE (socket.createListener (0, "127.0.0.1"));
    const auto nowhere = "http://127.0.0.1:" + juce::String (socket.getBoundPort());
    socket.close();
    auto config = cmn::OnlineConfig::builtIn();
    config.probeSites = { nowhere + "/a", nowhere + "/b" };
    config.probeTimeoutMs = 300;
    cmn::OnlineConfig::set (config);
    struct RestoreConfig { ~RestoreConfig() { cmn::OnlineConfig::set (cmn::OnlineConfig::builtIn()); } } restoreConfig;

    const auto selectMine = [] (cmn::PluginEditor& e)
    {
        ASSERT_TRUE (e.getPresetManager()->loadPresetByItemId (itemIdOf (*e.getPresetManager(), "Mine")));
        ASSERT_TRUE (pumpUntil ([&] { return e.getToolbar()->getDeleteButton().isEnabled(); }));
    };

    const DialogCase cases[] = {
        { Manager::AskUserAboutPresetName::title,
          [] (cmn::PluginEditor& e) { ASSERT_TRUE (XInput::click (e.getToolbar()->getSaveAsButton())); },
          [] (juce::Component& c) -> juce::Component* { return &dynamic_cast<Manager::AskUserAboutPresetName&> (c).getNameEditor(); },
          false },
        { Manager::AskUserAboutDelete::title,
          [selectMine] (cmn::PluginEditor& e)
          {
              selectMine (e);
              ASSERT_TRUE (XInput::click (e.getToolbar()->getDeleteButton()));
          },
          [] (juce::Component& c) -> juce::Component* { return &dynamic_cast<Manager::AskUserAboutDelete&> (c).getCancelButton(); },
          true },
        { Manager::AskUserAboutSaveChanges::title,
          [this, selectMine] (cmn::PluginEditor& e)
          {
              selectMine (e);
              processor->parameterState.getParameter ("semitones")->setValueNotifyingHost (0.1f);
              ASSERT_TRUE (pumpUntil ([&] { return e.getToolbar()->getCombo().isPresetModified(); }));
              ASSERT_TRUE (XInput::click (e.getToolbar()->getPreviousButton()));
          },
          [] (juce::Component& c) -> juce::Component* { return &dynamic_cast<Manager::AskUserAboutSaveChanges&> (c).getCancelButton(); },
          true },
        { "About",
          [this] (cmn::PluginEditor&) { chooseWithTheMouse ("About..."); },
          [] (juce::Component& c) -> juce::Component* { return &dynamic_cast<cmn::PluginAboutBox&> (c).getLinkButton(); },
          true },
        { cmn::PluginLatestVersionChecker::dialogTitle,
          [this] (cmn::PluginEditor&) { chooseWithTheMouse ("Check for latest update..."); },
          [] (juce::Component& c) -> juce::Component* { return &dynamic_cast<cmn::VersionIsAppOfDateDialog&> (c).getOkButton(); },
          true },
        { "MV Quillet",
          [this] (cmn::PluginEditor&) { processor->showOkCancelMessageBoxAsync ("Go on?", nullptr, "OK"); },
          [] (juce::Component& c) -> juce::Component* { return dynamic_cast<cmn::FullClientDialog::MessageBox&> (c).getButton (1); },
          true },
    };

    auto& e = open();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        const auto before = presetState();

        c.open (e);
        ASSERT_TRUE (pumpUntil ([&] { return findDialog (e) != nullptr && findDialog (e)->getName() == c.title; }, 5000));
        juce::Component::SafePointer<cmn::FullClientDialog> dialog (findDialog (e));
        auto* start = c.startsOn (*dialog->getContent());
        ASSERT_NE (start, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return start->hasKeyboardFocus (false); }));
        if (c.ringedAtOnce)
            EXPECT_TRUE (screenShowsRing (*start, true)) << "ringed when it opens";
        else
            EXPECT_EQ (indicator->getOutlinedComponent(), nullptr);

        // Round the controls and past the first once more, each way; the dialog stays.
        const auto stops = juce::KeyboardFocusTraverser().getAllComponents (dialog.getComponent());
        const int count = (int) stops.size();
        int at = (int) (std::find (stops.begin(), stops.end(), start) - stops.begin());
        ASSERT_LT (at, count);
        for (const bool backwards : { false, true })
            for (int i = 0; i <= count; ++i)
            {
                at = (at + (backwards ? count - 1 : 1)) % count;
                ASSERT_TRUE (tabTo (*stops[(size_t) at], backwards, i == 0)) << (backwards ? "shift+Tab " : "Tab ") << i;
                ASSERT_NE (dialog.getComponent(), nullptr) << "closed by the keyboard";
                EXPECT_TRUE (dialog->getContent()->isShowing());
            }

        ASSERT_TRUE (XInput::key ("Escape"));
        ASSERT_TRUE (pumpUntil ([&] { return findDialog (e) == nullptr; }));
        EXPECT_EQ (presetState().upToFirstOccurrenceOf (",", false, false), before.upToFirstOccurrenceOf (",", false, false))
            << "no preset written or deleted";
    }
}

TEST_F (KeyboardFocusTest, SaveAsKeepsTheTypedNameWhileTabGoesRoundAndReturnSavesIt)
{
    auto& e = open();
    ASSERT_TRUE (XInput::click (e.getToolbar()->getSaveAsButton()));
    ASSERT_TRUE (pumpUntil ([&] { return findDialogContent<Manager::AskUserAboutPresetName> (e) != nullptr; }));
    auto& name = *findDialogContent<Manager::AskUserAboutPresetName> (e);
    ASSERT_TRUE (pumpUntil ([&] { return name.getNameEditor().hasKeyboardFocus (false); }));

    ASSERT_TRUE (XInput::type ("Typed Lead"));
    ASSERT_TRUE (pumpUntil ([&] { return name.getNameEditor().getText() == "Typed Lead"; }));

    // Past the last control, past the first, and back into the name box.
    juce::Component* ok = &name.getOkButton();
    juce::Component* cancel = &name.getCancelButton();
    juce::Component* box = &name.getNameEditor();
    for (const auto& [stop, backwards] : { std::pair (ok, false), std::pair (cancel, false), std::pair (box, false),
                                           std::pair (cancel, true), std::pair (ok, true), std::pair (box, true) })
        ASSERT_TRUE (tabTo (*stop, backwards));
    EXPECT_EQ (name.getNameEditor().getText(), "Typed Lead");

    ASSERT_TRUE (XInput::key ("Return"));
    const auto saved = presets.getChildFile ("User/Typed Lead.sp_preset");
    ASSERT_TRUE (pumpUntil ([&] { return saved.existsAsFile() && findDialog (e) == nullptr; }, 5000));
    EXPECT_TRUE (saved.loadFileAsString().contains ("preset_name=\"Typed Lead\""));
}

TEST_F (KeyboardFocusTest, TheDeleteQuestionOpensOnCancelRingedAndDeletesOnlyThroughTheRingedOk)
{
    auto& e = open();
    ASSERT_TRUE (e.getPresetManager()->loadPresetByItemId (itemIdOf (*e.getPresetManager(), "Mine")));
    ASSERT_TRUE (pumpUntil ([&] { return e.getToolbar()->getDeleteButton().isEnabled(); }));

    const auto ask = [&]() -> Manager::AskUserAboutDelete*
    {
        if (! XInput::click (e.getToolbar()->getDeleteButton()))
            return nullptr;
        pumpUntil ([&] { return findDialogContent<Manager::AskUserAboutDelete> (e) != nullptr; });
        return findDialogContent<Manager::AskUserAboutDelete> (e);
    };

    // Opened with the mouse, Cancel shows the focus at once, and Return cancels.
    auto* question = ask();
    ASSERT_NE (question, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return question->getCancelButton().hasKeyboardFocus (false); }));
    EXPECT_TRUE (screenShowsRing (question->getCancelButton(), true));
    EXPECT_TRUE (screenShowsRing (question->getOkButton(), false));
    ASSERT_TRUE (XInput::key ("Return"));
    ASSERT_TRUE (pumpUntil ([&] { return findDialog (e) == nullptr; }));
    pumpFor (200);
    EXPECT_TRUE (mineFile.existsAsFile());

    // The focus on Ok, but its ring put away by a click on the question's text: Return does
    // nothing the user could not see coming.
    question = ask();
    ASSERT_NE (question, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return question->getCancelButton().hasKeyboardFocus (false); }));
    ASSERT_TRUE (tabTo (question->getOkButton()));
    ASSERT_TRUE (XInput::click (question->getScreenBounds().getTopLeft() + juce::Point<int> (question->getWidth() / 2, 40)));
    ASSERT_TRUE (pumpUntil ([&] { return indicator->getOutlinedComponent() == nullptr; }));
    ASSERT_TRUE (question->getOkButton().hasKeyboardFocus (false));
    EXPECT_TRUE (screenShowsRing (question->getOkButton(), false));
    ASSERT_TRUE (XInput::key ("Return"));
    pumpFor (300);
    EXPECT_TRUE (mineFile.existsAsFile());
    ASSERT_NE (findDialogContent<Manager::AskUserAboutDelete> (e), nullptr) << "still asking";

    // Ringed again with the keyboard, Ok deletes on Return.
    ASSERT_TRUE (tabTo (question->getCancelButton()));
    ASSERT_TRUE (tabTo (question->getOkButton(), true));
    ASSERT_TRUE (XInput::key ("Return"));
    ASSERT_TRUE (pumpUntil ([&] { return ! mineFile.exists(); }, 5000));
    EXPECT_TRUE (pumpUntil ([&] { return findDialog (e) == nullptr; }));
}

TEST_F (KeyboardFocusTest, KeysAimedBehindAnOpenDialogGoToTheDialog)
{
    auto& e = open();
    ASSERT_TRUE (e.getPresetManager()->loadPresetByItemId (itemIdOf (*e.getPresetManager(), "Mine")));
    ASSERT_TRUE (pumpUntil ([&] { return e.getToolbar()->getDeleteButton().isEnabled(); }));
    const auto untouched = presetState();

    ASSERT_TRUE (XInput::click (e.getToolbar()->getDeleteButton()));
    ASSERT_TRUE (pumpUntil ([&] { return findDialogContent<Manager::AskUserAboutDelete> (e) != nullptr; }));
    auto& question = *findDialogContent<Manager::AskUserAboutDelete> (e);

    // Something gives the focus to the B switch behind the question, as a program might.
    auto* b = e.getToolbar()->getBButton();
    ASSERT_NE (b, nullptr);
    b->grabKeyboardFocus();
    ASSERT_TRUE (b->hasKeyboardFocus (false));

    ASSERT_TRUE (XInput::key ("Return"));
    pumpFor (300);
    EXPECT_EQ (presetState(), untouched) << "B took the key";
    EXPECT_NE (findDialog (e), nullptr);

    // Tab brings the focus back to the question's first control, ringed; the question stays.
    ASSERT_TRUE (tabTo (question.getOkButton()));
    ASSERT_TRUE (XInput::key ("Escape"));
    ASSERT_TRUE (pumpUntil ([&] { return findDialog (e) == nullptr; }));
    EXPECT_EQ (presetState(), untouched);
    EXPECT_TRUE (mineFile.existsAsFile());
}

TEST_F (KeyboardFocusTest, TheMainMenuWorksFromTheKeyboardAndKeepsItUntilItCloses)
{
    FakeXdgOpen browser;
    auto& e = open();
    auto& menuButton = e.getToolbar()->getMenuButton();
    const auto untouched = presetState();

    // The keyboard alone, with the pointer resting on the window: Tab until the menu button.
    ASSERT_TRUE (XInput::moveTo (e.getScreenBounds().getCentre().translated (0, e.getHeight() / 3)));
    for (int i = 0; i < 40 && ! menuButton.hasKeyboardFocus (false); ++i)
        ASSERT_TRUE (XInput::key ("Tab"));
    ASSERT_TRUE (menuButton.hasKeyboardFocus (false));

    // Return opens the menu with its first entry ringed.
    ASSERT_TRUE (XInput::key ("Return"));
    ASSERT_TRUE (panelSettled (true));
    const int rows = menuList().getModel()->getNumRows();
    ASSERT_GE (rows, 4);
    auto row = [&] (int r) -> juce::Component& { return *menuList().getRowStop (r); };
    ASSERT_NE (menuList().getRowStop (0), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return indicator->getOutlinedComponent() == &row (0); }));
    EXPECT_TRUE (screenShowsRing (row (0), true));

    // The arrows move through the entries, round from one end to the other.
    for (const auto& [key, to] : { std::pair ("Down", 1), std::pair ("Up", 0), std::pair ("Up", rows - 1), std::pair ("Down", 0) })
    {
        ASSERT_TRUE (XInput::key (key));
        ASSERT_TRUE (pumpUntil ([&] { return indicator->getOutlinedComponent() == &row (to); })) << key << " to " << to;
        EXPECT_TRUE (screenShowsRing (row (to), true));
    }

    // Tab goes through the entries and the close button and round again, never behind the menu.
    juce::Array<juce::Component*> stops;
    for (int r = 1; r < rows; ++r)
        stops.add (&row (r));
    stops.add (panel().getDismissButton());
    stops.add (&row (0));
    stops.add (&row (1));
    for (auto* stop : stops)
        ASSERT_TRUE (tabTo (*stop));
    for (int i = stops.size() - 2; i >= 0; --i)
        ASSERT_TRUE (tabTo (*stops[i], true, false));
    EXPECT_TRUE (panel().isPanelShowing());
    EXPECT_EQ (presetState(), untouched) << "no control behind the menu took a key";

    // A control behind that takes the focus anyway (as a program might) gives it back.
    e.getToolbar()->getBButton()->grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return panel().hasKeyboardFocus (true); }));

    // Escape closes it after all those Tabs, and the focus is back on the menu button.
    ASSERT_TRUE (XInput::key ("Escape"));
    ASSERT_TRUE (panelSettled (false));
    ASSERT_TRUE (pumpUntil ([&] { return indicator->getOutlinedComponent() == &menuButton; }));
    EXPECT_TRUE (screenShowsRing (menuButton, true));

    // Return on an entry chooses it: About, its link ringed; Tab keeps the dialog, Return opens the site.
    ASSERT_TRUE (XInput::key ("Return"));
    ASSERT_TRUE (panelSettled (true));
    for (int r = 0; r < menuRow ("About..."); ++r)
        ASSERT_TRUE (XInput::key ("Down"));
    ASSERT_TRUE (pumpUntil ([&] { return row (menuRow ("About...")).hasKeyboardFocus (false); }));
    ASSERT_TRUE (XInput::key ("Return"));
    ASSERT_TRUE (pumpUntil ([&] { return findDialogContent<cmn::PluginAboutBox> (e) != nullptr; }));
    auto& link = findDialogContent<cmn::PluginAboutBox> (e)->getLinkButton();
    EXPECT_FALSE (panel().isPanelShowing());
    ASSERT_TRUE (tabTo (link));
    ASSERT_TRUE (tabTo (link, true));
    ASSERT_TRUE (XInput::key ("Return"));
    const auto launched = browser.waitForArguments();
    EXPECT_EQ (launched, juce::StringArray ("1", cmn::PluginAboutBox::makerSiteAddress()));
    EXPECT_NE (findDialogContent<cmn::PluginAboutBox> (e), nullptr);

    ASSERT_TRUE (XInput::key ("Escape"));
    ASSERT_TRUE (pumpUntil ([&] { return findDialog (e) == nullptr; }));
    EXPECT_TRUE (pumpUntil ([&] { return menuButton.hasKeyboardFocus (false); })) << "the focus is back where it was";
    EXPECT_EQ (presetState(), untouched);
    editor.reset();   // before the stand-in browser goes
}

TEST_F (KeyboardFocusTest, TheOverwriteQuestionOpensOnCancelRingedAndReplacesOnlyThroughTheRingedOk)
{
    auto& e = open();
    auto& manager = *e.getPresetManager();
    const auto before = mineFile.loadFileAsString();
    auto element = Manager::createPresetXml (*processor, "{NEW}", "Mine");

    const auto findQuestion = []() -> juce::AlertWindow*
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)); w != nullptr && w->isShowing())
                return w;
        return nullptr;
    };
    const auto button = [] (juce::Component& box, const juce::String& text) -> juce::Component&
    {
        auto* found = findComponent<juce::TextButton> (box, [&] (juce::TextButton& b) { return b.getButtonText() == text; });
        EXPECT_NE (found, nullptr) << text;
        return found != nullptr ? *found : box;
    };

    for (const bool replace : { false, true })
    {
        SCOPED_TRACE (replace ? "replace" : "keep");
        int answers = 0;
        bool written = false;
        manager.writePresetFile (mineFile, *element, false, [&] (bool w) { ++answers; written = w; });
        ASSERT_TRUE (pumpUntil ([&] { return findQuestion() != nullptr; }, 5000));
        auto& box = *findQuestion();
        auto& cancel = button (box, "Cancel");
        auto& ok = button (box, "OK");

        // Cancel wears the ring at once; OK has no key of its own.
        ASSERT_TRUE (pumpUntil ([&] { return indicator->getOutlinedComponent() == &cancel; }));
        EXPECT_TRUE (screenShowsRing (cancel, true));
        ASSERT_TRUE (XInput::key ("o"));
        pumpFor (300);
        EXPECT_EQ (answers, 0);

        if (replace)
            ASSERT_TRUE (tabTo (ok));
        ASSERT_TRUE (XInput::key ("Return"));
        ASSERT_TRUE (pumpUntil ([&] { return answers > 0; }, 5000));
        EXPECT_EQ (written, replace);
        EXPECT_EQ (mineFile.loadFileAsString() == before, ! replace);
        ASSERT_TRUE (pumpUntil ([&] { return findQuestion() == nullptr; }));
    }
}

TEST_F (KeyboardFocusTest, AMenuOpenedWithTheMouseChoosesNothingOnReturnUntilAnArrowShowsTheFocus)
{
    auto& e = open();
    const auto untouched = presetState();
    ASSERT_TRUE (XInput::click (e.getToolbar()->getMenuButton()));
    ASSERT_TRUE (panelSettled (true));
    auto& first = *menuList().getRowStop (0);
    ASSERT_TRUE (pumpUntil ([&] { return first.hasKeyboardFocus (false); }));
    EXPECT_EQ (indicator->getOutlinedComponent(), nullptr);

    // Nothing shows the focus: Return chooses nothing.
    ASSERT_TRUE (XInput::key ("Return"));
    pumpFor (300);
    EXPECT_TRUE (panel().isPanelShowing());
    EXPECT_EQ (presetState(), untouched);

    // An arrow rings the next entry, and Return then chooses it.
    const int about = menuRow ("About...");
    for (int r = 0; r < about; ++r)
        ASSERT_TRUE (XInput::key ("Down"));
    auto& entry = *menuList().getRowStop (about);
    ASSERT_TRUE (pumpUntil ([&] { return indicator->getOutlinedComponent() == &entry; }));
    EXPECT_TRUE (screenShowsRing (entry, true));
    ASSERT_TRUE (XInput::key ("Return"));
    ASSERT_TRUE (pumpUntil ([&] { return findDialogContent<cmn::PluginAboutBox> (e) != nullptr; }));
    EXPECT_EQ (presetState(), untouched);
}

TEST_F (KeyboardFocusTest, TheSpaceBarPressesTheRingedButtonAsReturnDoesAndLeavesAnUnringedOneAlone)
{
    auto& e = open();
    auto& toolbar = *e.getToolbar();
    auto* b = toolbar.getBButton();
    ASSERT_NE (b, nullptr);

    // The keyboard alone: Tab to B, ringed; the space bar switches to B.
    ASSERT_TRUE (XInput::moveTo (e.getScreenBounds().getCentre().translated (0, e.getHeight() / 3)));
    for (int i = 0; i < 40 && ! b->hasKeyboardFocus (false); ++i)
        ASSERT_TRUE (XInput::key ("Tab"));
    ASSERT_TRUE (pumpUntil ([&] { return indicator->getOutlinedComponent() == b; }));
    ASSERT_TRUE (XInput::key ("space"));
    EXPECT_TRUE (pumpUntil ([&] { return processor->bStateActive; }));

    // Back to the menu button: the space bar opens the menu; Escape closes it.
    auto& menuButton = toolbar.getMenuButton();
    for (int i = 0; i < 40 && ! menuButton.hasKeyboardFocus (false); ++i)
        ASSERT_TRUE (XInput::key ("shift+Tab"));
    ASSERT_TRUE (pumpUntil ([&] { return indicator->getOutlinedComponent() == &menuButton; }));
    ASSERT_TRUE (XInput::key ("space"));
    ASSERT_TRUE (panelSettled (true));
    ASSERT_TRUE (XInput::key ("Escape"));
    ASSERT_TRUE (panelSettled (false));

    // A question opened with the mouse rings Cancel at once: the space bar cancels.
    ASSERT_TRUE (e.getPresetManager()->loadPresetByItemId (itemIdOf (*e.getPresetManager(), "Mine")));
    ASSERT_TRUE (pumpUntil ([&] { return toolbar.getDeleteButton().isEnabled(); }));
    ASSERT_TRUE (XInput::click (toolbar.getDeleteButton()));
    ASSERT_TRUE (pumpUntil ([&] { return findDialogContent<Manager::AskUserAboutDelete> (e) != nullptr; }));
    auto& cancel = findDialogContent<Manager::AskUserAboutDelete> (e)->getCancelButton();
    ASSERT_TRUE (pumpUntil ([&] { return indicator->getOutlinedComponent() == &cancel; }));
    ASSERT_TRUE (XInput::key ("space"));
    ASSERT_TRUE (pumpUntil ([&] { return findDialog (e) == nullptr; }));
    EXPECT_TRUE (mineFile.existsAsFile());

    // The focus on A, but no ring since the mouse was used: the space bar does nothing.
    auto* a = toolbar.getAButton();
    ASSERT_NE (a, nullptr);
    ASSERT_TRUE (XInput::click (e.getMainPanel()->getScreenBounds().getCentre().translated (0, e.getMainPanel()->getHeight() / 3)));
    a->grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return a->hasKeyboardFocus (false) && indicator->getOutlinedComponent() == nullptr; }));
    ASSERT_TRUE (XInput::key ("space"));
    pumpFor (300);
    EXPECT_TRUE (processor->bStateActive);
}

TEST_F (KeyboardFocusTest, ReturnInAValueBoxOrOnAButtonThatDisablesItselfKeepsTheFocusRinged)
{
    // The knobs take values only while the processor is prepared.
    processor->prepareToPlay (48000.0, 512);
    struct Release { cmn::PluginProcessor& p; ~Release() { p.releaseResources(); } } release { *processor };
    auto& e = open();
    auto* mix = findComponent<cmn::ParamRotaryKnob> (e, [] (cmn::ParamRotaryKnob& k) { return k.getParameterID() == "mix"; });
    ASSERT_NE (mix, nullptr);
    auto* box = findComponent<juce::Label> (mix->getSlider());
    ASSERT_NE (box, nullptr);

    // Tab to the Mix box opens its editor; 90 and Return set the value.
    ASSERT_TRUE (XInput::moveTo (e.getScreenBounds().getCentre().translated (0, e.getHeight() / 3)));
    for (int i = 0; i < 40 && ! box->isBeingEdited(); ++i)
        ASSERT_TRUE (XInput::key ("Tab"));
    ASSERT_TRUE (pumpUntil ([&] { return box->getCurrentTextEditor() != nullptr && box->getCurrentTextEditor()->hasKeyboardFocus (false); }));
    ASSERT_TRUE (XInput::key ("ctrl+a"));
    ASSERT_TRUE (XInput::type ("90"));
    ASSERT_TRUE (XInput::key ("Return"));
    ASSERT_TRUE (pumpUntil ([&] { return processor->parameterState.getRawParameterValue ("mix")->load() == 90.0f; }));

    // The box keeps the focus, ringed; Tab goes on from there to the next control, not back to
    // the window's first one.
    ASSERT_TRUE (pumpUntil ([&] { return box->hasKeyboardFocus (false) && indicator->getOutlinedComponent() == box; }));
    EXPECT_TRUE (screenShowsRing (*box, true));
    const auto stops = juce::KeyboardFocusTraverser().getAllComponents (&e);
    const auto at = std::find (stops.begin(), stops.end(), box);
    ASSERT_NE (at, stops.end());
    ASSERT_NE (at + 1, stops.end());
    ASSERT_TRUE (XInput::key ("Tab"));
    ASSERT_TRUE (pumpUntil ([&] { return (*(at + 1))->hasKeyboardFocus (true); }));   // a box opens its editor

    // Next pressed with Return on the second last preset disables itself: its neighbour takes the
    // focus and the ring.
    auto& manager = *e.getPresetManager();
    auto& next = e.getToolbar()->getNextButton();
    ASSERT_TRUE (pumpUntil ([&] { return itemIdOf (manager, "Mine") > 0; }));
    ASSERT_TRUE (manager.loadPresetByItemId (itemIdOf (manager, "Mine") - 1));
    ASSERT_TRUE (pumpUntil ([&] { return next.isEnabled(); }));
    for (int i = 0; i < 60 && ! next.hasKeyboardFocus (false); ++i)
        ASSERT_TRUE (XInput::key ("Tab"));
    ASSERT_TRUE (pumpUntil ([&] { return indicator->getOutlinedComponent() == &next; }));
    ASSERT_TRUE (XInput::key ("Return"));
    ASSERT_TRUE (pumpUntil ([&] { return ! next.isEnabled(); }));
    juce::Component* ringed = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (ringed = indicator->getOutlinedComponent()) != nullptr; }));
    EXPECT_TRUE (e.getToolbar()->isParentOf (ringed)) << ringed->getName();
    EXPECT_TRUE (ringed->hasKeyboardFocus (false));
    EXPECT_TRUE (screenShowsRing (*ringed, true));
}
