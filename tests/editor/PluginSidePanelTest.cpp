// The side panel with the main menu in a real editor on a private display: its geometry, the
// slide and the dim layer, drag-to-close, Escape, the menu rows' drawing and clicks, and what the
// menu's entries do.

#include "EditorTestSupport.h"

#include "editor/PluginMainMenu.h"
#include "editor/PluginAboutBox.h"
#include "online/OnlineConfig.h"
#include "online/UpdateDialogs.h"
#include "platform/DesktopLauncher.h"

using namespace quillet::test;

namespace
{
using Rect = juce::Rectangle<int>;
using MainMenuContent = cmn::PluginEditor::MainMenuContent;

class PluginSidePanelTest : public EditorWithPresetsTest
{
protected:
    cmn::PluginEditor& open (bool animate)
    {
        auto& e = openProductEditor();
        showOnDesktop (e, { 20, 20, e.getWidth(), e.getHeight() });
        panel().animate = animate;
        return e;
    }

    cmn::PluginSidePanel& panel() { return *editor->getSidePanel(); }
    MainMenuContent& content() { return *editor->getMainMenuContent(); }
    MainMenuContent::MainMenuList& list() { return content().getList(); }
    juce::Component& dimLayer() { return *panel().getDismissComponent(); }

    bool sliding() { return juce::Desktop::getInstance().getAnimator().isAnimating (&panel()); }

    /** Waits for a slide to end (its end is reported asynchronously). */
    void waitForSlide()
    {
        ASSERT_TRUE (pumpUntil ([this] { return ! sliding(); }, 3000));
        pumpFor (50);
    }

    /** Opens the menu as a user does, with the toolbar's menu button. */
    void clickMenuButton (MouseDriver& mouse)
    {
        mouse.click (editor->getToolbar()->getMenuButton());
        ASSERT_TRUE (panel().isPanelShowing());
    }

    /** The centre of a menu row, in the editor. */
    juce::Point<int> rowCentre (int row)
    {
        return editor->getLocalPoint (&list(), list().getRowPosition (row, true).getCentre());
    }

    /** Replaces each menu entry's action by one that counts its runs. */
    std::vector<int>& recordActions()
    {
        auto& items = editor->getMainMenuItems();
        runs.assign (items.size(), 0);
        for (size_t i = 0; i < items.size(); ++i)
            items[i].action = [this, i] { ++runs[i]; };
        return runs;
    }

    std::vector<int> runs;
};

juce::Colour pixelAt (juce::Component& c, juce::Point<int> p)
{
    return c.createComponentSnapshot (c.getLocalBounds()).getPixelAt (p.x, p.y);
}
} // namespace

TEST_F (PluginSidePanelTest, SlidesInFromTheLeftOverADimLayerAndOutAgain)
{
    auto& e = open (true);

    // Hidden left of the window; the header, its close button and the menu stacked in the panel.
    EXPECT_EQ (panel().getBounds(), Rect (-250, 0, 250, 800));
    EXPECT_EQ (panel().getTitleBarComponent()->getBounds(), Rect (0, 0, 250, 60));
    EXPECT_EQ (panel().getDismissButton()->getBounds(), Rect (218, 6, 26, 26));
    EXPECT_EQ (content().getBounds(), Rect (0, 60, 250, 740));
    EXPECT_EQ (list().getBounds(), Rect (0, 0, 250, 680));
    EXPECT_EQ (content().getFooter().getBounds(), Rect (0, 680, 250, 60));
    EXPECT_EQ (dimLayer().getParentComponent(), &e);
    EXPECT_TRUE (dimLayer().getBounds().isEmpty());

    // The dim layer covers the window from the start of the slide.
    panel().showOrHide (true);
    EXPECT_TRUE (panel().isPanelShowing());
    EXPECT_TRUE (sliding());
    EXPECT_EQ (dimLayer().getBounds(), Rect (0, 0, 1024, 800));
    waitForSlide();
    EXPECT_EQ (panel().getBounds(), Rect (0, 0, 250, 800));
    EXPECT_TRUE (panel().isVisible());
    EXPECT_EQ (pixelAt (e, { 600, 400 }).getAlpha(), 255);

    // A resized window keeps the open panel at full height, without sliding.
    e.setSize (1100, 700);
    EXPECT_FALSE (sliding());
    EXPECT_EQ (panel().getBounds(), Rect (0, 0, 250, 700));
    EXPECT_EQ (dimLayer().getBounds(), Rect (0, 0, 1100, 700));

    // Sliding out, the layer stays until the panel has left the window.
    panel().showOrHide (false);
    EXPECT_FALSE (panel().isPanelShowing());
    EXPECT_EQ (dimLayer().getBounds(), Rect (0, 0, 1100, 700));
    waitForSlide();
    EXPECT_EQ (panel().getBounds(), Rect (-250, 0, 250, 700));
    EXPECT_TRUE (dimLayer().getBounds().isEmpty());
    EXPECT_FALSE (panel().isVisible());

    // Opened and closed at once: the same end.
    panel().showOrHide (true);
    panel().showOrHide (false);
    waitForSlide();
    EXPECT_TRUE (dimLayer().getBounds().isEmpty());
    EXPECT_FALSE (panel().isVisible());
}

TEST_F (PluginSidePanelTest, TheDimLayerAndTheCloseButtonClose)
{
    auto& e = open (false);
    MouseDriver mouse (e);

    for (const bool viaCloseButton : { false, true })
    {
        SCOPED_TRACE (viaCloseButton ? "close button" : "dim layer");
        panel().showOrHide (true);
        ASSERT_EQ (dimLayer().getBounds(), Rect (0, 0, 1024, 800));

        if (viaCloseButton)
            mouse.click (*panel().getDismissButton());
        else
            mouse.click ({ 700, 400 });

        EXPECT_FALSE (panel().isPanelShowing());
        EXPECT_EQ (panel().getX(), -250);
        EXPECT_TRUE (dimLayer().getBounds().isEmpty());
    }
}

TEST_F (PluginSidePanelTest, AClickOnTheDimLayerClosesADragFromItOrThePanelFollowsTheHalfWidthRule)
{
    auto& e = open (false);
    const auto& counts = recordActions();
    MouseDriver mouse (e);

    // A press on the layer alone leaves the menu open (it may become a drag); the release closes it.
    clickMenuButton (mouse);
    mouse.press ({ 700, 400 });
    EXPECT_TRUE (panel().isPanelShowing());
    mouse.release ({ 700, 400 });
    EXPECT_FALSE (panel().isPanelShowing());

    const struct
    {
        const char* from;
        juce::Point<int> press;
        int pulled;   // how far left of where the drag took hold of the panel it is let go
        bool staysOpen;
    } cases[] = {
        { "the layer", { 600, 300 }, 124, true },
        { "the layer", { 600, 300 }, 125, false },
        { "the layer", { 600, 300 }, 300, false },
        { "the layer", { 600, 300 }, -40, true },
        { "the header", { 150, 30 }, 124, true },
        { "the header", { 150, 30 }, 125, false },
        { "the footer", { 200, 770 }, 180, false },
        { "a menu row", {}, 60, true },      // the row's centre, once the panel is open
        { "a menu row", {}, 200, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("from ") + c.from + ", pulled " + juce::String (c.pulled));
        clickMenuButton (mouse);
        ASSERT_EQ (panel().getBounds(), Rect (0, 0, 250, 800));

        const auto press = c.press.isOrigin() ? rowCentre (1) : c.press;
        mouse.time += 1000;
        mouse.press (press);
        int holdX = press.x;   // where the drag takes hold of the panel
        if (press.x >= 250)
        {
            // From outside, the panel is taken up as the pointer enters it at its right edge.
            mouse.drag ({ 400, press.y });
            EXPECT_FALSE (panel().isDraggingToCloseNow());
            holdX = 250;
            mouse.drag ({ 249, press.y });
            ASSERT_TRUE (panel().isDraggingToCloseNow());
            EXPECT_EQ (panel().getX(), -1);
        }
        else
        {
            // From inside, a move of a few pixels is not a drag yet.
            mouse.drag ({ press.x - 2, press.y });
            EXPECT_FALSE (panel().isDraggingToCloseNow());
        }

        // The panel follows the pointer to the left, never to the right of where it started.
        const juce::Point<int> end (holdX - c.pulled, press.y);
        mouse.drag (end);
        ASSERT_TRUE (panel().isDraggingToCloseNow());
        EXPECT_EQ (panel().getX(), -juce::jmax (c.pulled, 0));

        mouse.release (end);
        EXPECT_FALSE (panel().isDraggingToCloseNow());
        EXPECT_EQ (panel().isPanelShowing(), c.staysOpen);
        EXPECT_EQ (panel().getX(), c.staysOpen ? 0 : -250);
        EXPECT_EQ (dimLayer().getBounds().isEmpty(), ! c.staysOpen);

        if (panel().isPanelShowing())
            mouse.click ({ 700, 400 });
    }

    pumpFor (50);
    EXPECT_EQ (counts, (std::vector<int> { 0, 0, 0, 0 })) << "a drag that starts on a row chooses nothing";
}

TEST_F (PluginSidePanelTest, TheDimLayerCoversTheWindowAfterAnyResize)
{
    auto& e = open (false);
    MouseDriver mouse (e);

    const struct { int width, height; } sizes[] = { { 1300, 800 }, { 1024, 650 }, { 1300, 650 }, { 900, 800 } };
    for (const auto& size : sizes)
    {
        SCOPED_TRACE (juce::String (size.width) + " x " + juce::String (size.height));
        e.setSize (1024, 800);
        clickMenuButton (mouse);
        waitForSlide();

        // As a host resizes the window, with the menu open.
        e.setSize (size.width, size.height);
        EXPECT_EQ (panel().getBounds(), Rect (0, 0, 250, size.height));
        EXPECT_EQ (dimLayer().getBounds(), Rect (0, 0, size.width, size.height));

        // A click near the right edge lands on the layer and closes the menu; the editor there
        // does not get it.
        const juce::Point<int> nearRight (size.width - 60, size.height / 2);
        EXPECT_EQ (e.getComponentAt (nearRight), &dimLayer());
        mouse.click (nearRight);
        EXPECT_FALSE (panel().isPanelShowing());
        waitForSlide();
        EXPECT_TRUE (dimLayer().getBounds().isEmpty());
    }
}

TEST_F (PluginSidePanelTest, AResizeDuringTheSlideEndsItAtTheNewSize)
{
    auto& e = open (true);
    MouseDriver mouse (e);

    // Sliding in: the panel lands at the new height, with its footer at the window's bottom.
    clickMenuButton (mouse);
    ASSERT_TRUE (sliding());
    e.setSize (1024, 650);
    waitForSlide();
    EXPECT_EQ (panel().getBounds(), Rect (0, 0, 250, 650));
    EXPECT_TRUE (panel().isVisible());
    auto& footer = content().getFooter();
    EXPECT_EQ (e.getLocalArea (&footer, footer.getLocalBounds()), Rect (0, 590, 250, 60));
    EXPECT_EQ (dimLayer().getBounds(), Rect (0, 0, 1024, 650));
    EXPECT_TRUE (panel().isPanelShowing());

    // Sliding out: it leaves at the new size and the layer goes.
    mouse.click ({ 700, 300 });
    ASSERT_TRUE (sliding());
    e.setSize (1200, 700);
    waitForSlide();
    EXPECT_EQ (panel().getBounds(), Rect (-250, 0, 250, 700));
    EXPECT_FALSE (panel().isVisible());
    EXPECT_TRUE (dimLayer().getBounds().isEmpty());

    clickMenuButton (mouse);
    waitForSlide();
    EXPECT_EQ (panel().getBounds(), Rect (0, 0, 250, 700));
}

TEST_F (PluginSidePanelTest, EscapeClosesTheMenuAndStillReachesOtherKeyListeners)
{
    auto& e = open (false);

    struct Recorder : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            keys.add (key);
            return false;
        }
        juce::Array<juce::KeyPress> keys;
    } recorder;
    e.addKeyListener (&recorder);

    e.removeFromDesktop();
    e.addToDesktop (0);   // a window that can take the keyboard focus
    e.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return e.isShowing(); }));

    // The panel takes the focus when it opens; the window only gets it from the X server a little
    // later, so the panel asks again until it has it.
    panel().showOrHide (true);
    ASSERT_TRUE (pumpUntil ([this]
    {
        panel().grabKeyboardFocus();
        return panel().hasKeyboardFocus (true);
    }));

    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    e.getPeer()->handleKeyPress (escape);
    EXPECT_TRUE (recorder.keys.contains (escape)) << "not consumed by the panel";
    EXPECT_TRUE (panel().isPanelShowing()) << "closed by a posted call";
    ASSERT_TRUE (pumpUntil ([this] { return ! panel().isPanelShowing(); }));

    // With a modifier held, Escape leaves the panel open.
    panel().showOrHide (true);
    panel().grabKeyboardFocus();
    e.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0));
    pumpFor (50);
    EXPECT_TRUE (panel().isPanelShowing());

    e.removeKeyListener (&recorder);
}

TEST_F (PluginSidePanelTest, ARowClickClosesTheMenuThenRunsItsAction)
{
    auto& e = open (false);
    const auto& counts = recordActions();
    MouseDriver mouse (e);

    panel().showOrHide (true);
    EXPECT_EQ (list().getRowPosition (2, true), Rect (0, 88, 250, 44));
    EXPECT_EQ (e.getMouseCursorForRow (2), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    mouse.click (rowCentre (2));
    EXPECT_FALSE (panel().isPanelShowing());
    EXPECT_EQ (counts[2], 0) << "runs after the click has been handled";
    EXPECT_EQ (list().getNumSelectedRows(), 0);
    ASSERT_TRUE (pumpUntil ([&] { return counts[2] == 1; }));
    pumpFor (20);
    EXPECT_EQ (counts, (std::vector<int> { 0, 0, 1, 0 }));

    // A click while the editor is closing runs nothing.
    panel().showOrHide (true);
    mouse.click (rowCentre (0));
    editor.reset();
    pumpFor (50);
    EXPECT_EQ (counts, (std::vector<int> { 0, 0, 1, 0 }));
}

TEST_F (PluginSidePanelTest, RowsAreReadableAndTheRowUnderThePointerIsHighlighted)
{
    auto& e = open (false);
    panel().showOrHide (true);
    pumpFor (20);

    auto& lf = *cmn::PluginLookAndFeel::getInstance();
    EXPECT_EQ (list().findColour (juce::ListBox::backgroundColourId), lf.menuBackgroundColour);

    // Below the rows the list shows its own background colour, on which the text is readable.
    EXPECT_EQ (pixelAt (list(), { 125, 600 }), lf.menuBackgroundColour);
    EXPECT_EQ (pixelAt (list(), { 240, 44 + 22 }), lf.menuBackgroundColour);

    MouseDriver mouse (e);
    mouse.move (rowCentre (1));
    ASSERT_TRUE (pumpUntil ([this] { return list().getHoveredRow() == 1; }));
    EXPECT_EQ (pixelAt (list(), { 240, 44 + 22 }), lf.menuHighlightColour);
    EXPECT_EQ (pixelAt (list(), { 240, 22 }), lf.menuBackgroundColour);

    mouse.move (e.getLocalPoint (&list(), juce::Point<int> (125, 600)));
    ASSERT_TRUE (pumpUntil ([this] { return list().getHoveredRow() == -1; }));
    EXPECT_EQ (pixelAt (list(), { 240, 44 + 22 }), lf.menuBackgroundColour);

    // The header shows the logo, rescaled once to 30 x 30 at (15, 15), on the accent colour.
    auto& header = dynamic_cast<cmn::PluginEditor::MainMenuHeader&> (*panel().getTitleBarComponent());
    EXPECT_EQ (cmn::PluginEditor::MainMenuHeader::getLogoArea (250, 60), Rect (15, 15, 30, 30));
    EXPECT_EQ (pixelAt (header, { 100, 30 }), lf.accentColour);
    EXPECT_EQ (header.getLogo().getBounds(), Rect (0, 0, 30, 30));
}

TEST_F (PluginSidePanelTest, MenuEntriesReachThePresetsTheLauncherTheUpdateCheckAndTheAboutBox)
{
    auto& e = open (false);
    auto& items = e.getMainMenuItems();

    // Reset to defaults.
    e.getPresetManager()->selectPreset (itemIdOf (*e.getPresetManager(), "Mine"));
    ASSERT_TRUE (pumpUntil ([&] { return e.getToolbar()->getCombo().getText() == "Mine"; }));
    items[0].action();
    ASSERT_TRUE (pumpUntil ([&] { return e.getToolbar()->getCombo().getText() == "default"; }));

    // Open preset folder, through our launcher (an argument list, no shell).
    std::vector<std::vector<std::string>> launched;
    const auto previous = quillet::platform::DesktopLauncher::setRunner ([&launched] (const std::vector<std::string>& argv)
    {
        launched.push_back (argv);
        return true;
    });
    items[1].action();
    quillet::platform::DesktopLauncher::setRunner (previous);
    ASSERT_EQ (launched.size(), 1u);
    EXPECT_EQ (launched[0], (std::vector<std::string> { "xdg-open", cmn::PluginProcessor::getPresetsFolder().getFullPathName().toStdString() }));

    // Check for latest update: with no site reachable, the editor shows the no-internet message.
    juce::StreamingSocket socket;
    ASSERT_TRUE (socket.createListener (0, "127.0.0.1"));
    const auto nowhere = "http://127.0.0.1:" + juce::String (socket.getBoundPort());
    socket.close();   // connections to it are refused from now on

    auto config = cmn::OnlineConfig::builtIn();
    config.probeSites = { nowhere + "/a", nowhere + "/b", nowhere + "/c", nowhere + "/d" };
    config.probeTimeoutMs = 300;
    cmn::OnlineConfig::set (config);
    ASSERT_NE (e.getLatestVersionChecker(), nullptr);
    items[2].action();
    const bool reported = pumpUntil ([&] { return findDialogContent<cmn::VersionIsAppOfDateDialog> (e) != nullptr; }, 5000);
    cmn::OnlineConfig::set (cmn::OnlineConfig::builtIn());
    ASSERT_TRUE (reported);
    EXPECT_EQ (findDialogContent<cmn::VersionIsAppOfDateDialog> (e)->getMessage(), cmn::PluginLatestVersionChecker::noInternetMessage);
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    ASSERT_TRUE (pumpUntil ([&] { return findDialog (e) == nullptr; }));

    // About.
    items[3].action();
    ASSERT_NE (findDialogContent<cmn::PluginAboutBox> (e), nullptr);
    EXPECT_EQ (findDialog (e)->getName(), "About");
}

TEST_F (PluginSidePanelTest, OpenPresetFolderSaysWhereTheFolderIsWhenNoFileManagerStarts)
{
    for (const auto& c : launcherCases)
    {
        SCOPED_TRACE (c.script);
        const ScopedXdgOpen launcher (c.script);
        auto& e = open (false);
        MouseDriver mouse (e);

        clickMenuButton (mouse);
        ASSERT_EQ (e.getMainMenuItems()[1].text, "Open preset folder...");
        mouse.click (rowCentre (1));

        const auto expected = cmn::PluginEditor::presetsFolderFailureText (presets);
        EXPECT_TRUE (expected.endsWith ("\n" + presets.getFullPathName())) << expected;
        expectLaunchFailureReported (e, mouse, expected, c);

        editor.reset();   // before PATH goes back
    }
}
