// The standalone windows under Xvfb, with a fake audio device: the editor under the feedback
// banner, the audio settings, reset to the default state, the saved window position, what an
// editor with standalone controls is told, and, driven by the X server's own mouse and keyboard
// events, the audio settings over the editor's OpenGL surface, resizing the window and loading a
// state file through the chooser.

#include "StandaloneWindowTest.h"

#include "editor/PluginEditor.h"
#include "engine/QuillParameters.h"
#include "standalone/StndlPluginClientWnd.h"
#include "standalone/StndlPluginFrameWnd.h"
#include "standalone/StndlPluginHolderSettings.h"
#include "ui/FullClientDialog.h"
#include "ui/KeyboardFocusIndicator.h"
#include "ui/StandaloneControls.h"

#include <tuple>

using namespace quillet::test;

namespace
{
/** An editor with the standalone controls, recording what the shell tells it. */
class ControlsEditor : public juce::AudioProcessorEditor, public cmn::StandaloneControls
{
public:
    explicit ControlsEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
    {
        setResizable (true, false);
        setResizeLimits (300, 200, 900, 700);
        setSize (640, 480);
    }

    void addStandaloneMenuItems (const Actions& a) override
    {
        ++menuCalls;
        actions = a;
    }

    void setInputMuted (bool muted) override { mutedStates.push_back (muted); }

    int menuCalls = 0;
    Actions actions;
    std::vector<bool> mutedStates;
};

/** A recording processor whose editor is a ControlsEditor. */
class ProcessorWithControlsEditor : public RecordingProcessor
{
public:
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new ControlsEditor (*this); }
    void getStateInformation (juce::MemoryBlock& data) override { data.append ("state", 5); }
};

cmn::FullClientDialog* findDialog (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* dialog = dynamic_cast<cmn::FullClientDialog*> (child))
            return dialog;
    return nullptr;
}
} // namespace

class StndlPluginWindows : public StandaloneWindowTest
{
protected:
    /** Opens the options menu with the mouse and clicks one of its entries, until `done` holds.
        Without a window manager the keyboard focus follows the pointer, and a menu that sees the
        focus leave the application's windows for a moment closes, as any JUCE menu does when the
        user switches applications; the user then opens it again, and so does this, up to three
        times. */
    bool chooseFromOptionsMenu (const juce::String& entry, const std::function<bool()>& done)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            // A menu ignores a release in its first quarter second (the end of the click that
            // opened it); a hand takes longer than that to reach an item, so the test waits too.
            juce::Component* item = nullptr;
            if (XInput::click (frame->getOptionsButton())
                && pumpUntil ([&] { return (item = findMenuItem (entry)) != nullptr; }, 3000)
                && (pumpFor (300), XInput::click (*item)) && pumpUntil (done, 3000))
                return true;
            XInput::key ("Escape");
        }
        return false;
    }

    void clickBanner()
    {
        MouseDriver mouse (*frame);
        mouse.click (client().getNotificationArea().getButton());
    }
};

TEST_F (StndlPluginWindows, EditorSitsUnderTheFeedbackBannerWhileTheInputIsMuted)
{
    open();
    auto* editor = client().getEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getParentComponent(), &client());
    EXPECT_EQ (editor->getAudioProcessor(), holder().processor.get());
    EXPECT_EQ (frame->getContentComponent(), &client());
    EXPECT_TRUE (frame->getOptionsButton().isShowing());
    EXPECT_GT (frame->getOptionsButton().getHeight(), 10);

    // Muted from the start: the banner takes the top 30 pixels, the editor the rest.
    ASSERT_TRUE (client().isNotificationShowing());
    EXPECT_EQ (client().getNotificationArea().getButton().getButtonText(), cmn::StndlPluginClientWnd::inputMutedText);
    EXPECT_EQ (client().getNotificationArea().getBounds(), juce::Rectangle<int> (0, 0, client().getWidth(), 30));
    EXPECT_EQ (editor->getBounds(), client().getLocalBounds().withTrimmedTop (30));

    // Unmuted, the banner hides and its row stays, in the colour of the title bar and toolbar
    // around it: nothing moves or changes size, and muted again it shows in the same place.
    const auto clientBounds = client().getBounds(), editorBounds = editor->getBounds(), frameBounds = frame->getBounds();
    const auto rowSpot = client().getScreenPosition() + juce::Point<int> (2, 2);
    const auto& lf = *cmn::PluginLookAndFeel::getInstance();
    for (const bool muted : { false, true })
    {
        SCOPED_TRACE (muted ? "muted" : "unmuted");
        holder().shouldMuteInput = muted;
        ASSERT_TRUE (pumpUntil ([&] { return client().isNotificationShowing() == muted; }));
        pumpFor (100);
        EXPECT_EQ (editor->getBounds(), editorBounds);
        EXPECT_EQ (client().getBounds(), clientBounds);
        EXPECT_EQ (frame->getBounds(), frameBounds);
        EXPECT_EQ (client().getNotificationArea().getBounds(), juce::Rectangle<int> (0, 0, client().getWidth(), 30));
        const auto rowColour = muted ? lf.accentColour : lf.baseColour;
        EXPECT_TRUE (pumpUntil ([&] { return isColourNear (captureScreen().getPixelAt (rowSpot.x, rowSpot.y), rowColour, 3); }, 5000))
            << captureScreen().getPixelAt (rowSpot.x, rowSpot.y).toDisplayString (false);
    }
}

TEST_F (StndlPluginWindows, TheBannerUnmutesAnEditorOtherThanTheFrameworks)
{
    open (fakeDevices ({ "Fake A" }, [] { return std::make_unique<RecordingProcessor>(); }));
    ASSERT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (client().getEditor()), nullptr);
    ASSERT_TRUE (client().isNotificationShowing());

    clickBanner();
    ASSERT_TRUE (pumpUntil ([this] { return ! client().isNotificationShowing(); }));
    EXPECT_FALSE ((bool) holder().shouldMuteInput.getValue());
    EXPECT_EQ (findDialog (client()), nullptr);
}

TEST_F (StndlPluginWindows, WithoutAnAudioDeviceTheWindowOpensAndSaysSo)
{
    open (fakeDevices ({}));
    EXPECT_FALSE (holder().hasOpenDevice());
    ASSERT_NE (client().getEditor(), nullptr);
    ASSERT_TRUE (client().isNotificationShowing());
    EXPECT_EQ (client().getNotificationArea().getButton().getButtonText(), cmn::StndlPluginClientWnd::noDeviceText);

    // The banner leads to the audio settings over the editor, whatever the editor.
    clickBanner();
    ASSERT_TRUE (pumpUntil ([this] { return findDialog (*client().getEditor()) != nullptr; }));
    auto* dialog = findDialog (*client().getEditor());
    EXPECT_EQ (dialog->getName(), "Audio setup");
    EXPECT_NE (dynamic_cast<cmn::StndlPluginHolder::SettingsComponent*> (dialog->getContent()), nullptr);
}

TEST_F (StndlPluginWindows, AudioSettingsFromTheOptionsMenuCarryTheMuteToggle)
{
    open();
    frame->handleMenuResult (cmn::StndlPluginFrameWnd::audioSettingsItem);
    auto* dialog = findDialog (*client().getEditor());
    ASSERT_NE (dialog, nullptr);
    auto* panel = dynamic_cast<cmn::StndlPluginHolder::SettingsComponent*> (dialog->getContent());
    ASSERT_NE (panel, nullptr);

    // The panel is as tall as the selector plus the feedback row.
    auto* selector = panel->getDeviceSelector();
    ASSERT_NE (selector, nullptr);
    const int itemHeight = selector->getItemHeight();
    EXPECT_EQ (panel->getHeight(), selector->getHeight() + itemHeight + itemHeight / 2);
    EXPECT_EQ (selector->getY(), itemHeight + itemHeight / 2);

    auto& toggle = panel->getMuteButton();
    EXPECT_TRUE (toggle.isShowing());
    EXPECT_TRUE (toggle.getToggleState());

    MouseDriver mouse (*frame);
    mouse.click (toggle);
    ASSERT_TRUE (pumpUntil ([this] { return ! client().isNotificationShowing(); }));
    EXPECT_FALSE ((bool) holder().shouldMuteInput.getValue());
    EXPECT_FALSE (holder().muteInput.load());
}

TEST_F (StndlPluginWindows, ClosingWhileTheAudioSettingsAreOpenLeavesNothingBehind)
{
    open();
    frame->handleMenuResult (cmn::StndlPluginFrameWnd::audioSettingsItem);
    ASSERT_NE (findDialog (*client().getEditor()), nullptr);

    // The dialog is deleted by the modal manager after the window and its device manager.
    frame = nullptr;
    pumpFor (50);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (StndlPluginWindows, ResetToDefaultStateStartsAFreshProcessorAndForgetsTheSavedOne)
{
    open();
    setParameterValue (*holder().processor, quill::paramIds::semitones, 7.0f);
    holder().savePluginState();
    ASSERT_TRUE (settings.containsKey (cmn::StndlPluginHolder::filterStateKey));

    frame->resetToDefaultState();

    auto* processor = dynamic_cast<cmn::PluginProcessor*> (holder().processor.get());
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (parameterValue (*processor, quill::paramIds::semitones), 0.0f);
    EXPECT_FALSE (settings.containsKey (cmn::StndlPluginHolder::filterStateKey));
    EXPECT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    ASSERT_NE (frame->getClientWindow(), nullptr);
    ASSERT_NE (client().getEditor(), nullptr);
    EXPECT_EQ (client().getEditor()->getAudioProcessor(), processor);
    EXPECT_TRUE (client().isNotificationShowing());

    // The device plays the new processor.
    EXPECT_TRUE (processor->isProcessingActive());
    juce::AudioBuffer<float> outputs;
    ASSERT_TRUE (currentFakeDevice (holder())->deliver (2048, 0.0f, outputs));
}

TEST_F (StndlPluginWindows, WindowComesBackWhereItWasClosedAndInsideTheDisplay)
{
    open();
    frame->setTopLeftPosition (123, 77);
    ASSERT_TRUE (pumpUntil ([this] { return frame->getPosition() == juce::Point<int> (123, 77); }));
    frame = nullptr;
    EXPECT_EQ (settings.getIntValue (cmn::StndlPluginFrameWnd::posXKey), 123);
    EXPECT_EQ (settings.getIntValue (cmn::StndlPluginFrameWnd::posYKey), 77);

    open();
    EXPECT_EQ (frame->getPosition(), juce::Point<int> (123, 77));
    const auto size = frame->getBounds().withZeroOrigin();
    frame = nullptr;

    const auto display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    // Off the display: kept inside it.
    settings.setValue (cmn::StndlPluginFrameWnd::posXKey, 5000);
    settings.setValue (cmn::StndlPluginFrameWnd::posYKey, 5000);
    open();
    EXPECT_TRUE (display.contains (frame->getBounds())) << frame->getBounds().toString();
    frame = nullptr;

    // -100 stands for centred.
    settings.setValue (cmn::StndlPluginFrameWnd::posXKey, -100);
    settings.setValue (cmn::StndlPluginFrameWnd::posYKey, 40);
    open();
    EXPECT_EQ (frame->getBounds().getCentre(), size.withCentre (display.getCentre()).getCentre());
}

TEST_F (StndlPluginWindows, EditorWithStandaloneControlsGetsTheMenuEntriesAndTheMutedState)
{
    open (fakeDevices ({ "Fake A" }, [] { return std::make_unique<ProcessorWithControlsEditor>(); }));
    auto* editor = dynamic_cast<ControlsEditor*> (client().getEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->menuCalls, 1);
    ASSERT_TRUE (editor->actions.showAudioSettings && editor->actions.quit);
    ASSERT_FALSE (editor->mutedStates.empty());
    EXPECT_TRUE (editor->mutedStates.back());

    // The banner's button opens the audio settings over the framework's editor.
    clickBanner();
    ASSERT_TRUE (pumpUntil ([editor] { return findDialog (*editor) != nullptr; }));
    EXPECT_TRUE ((bool) holder().shouldMuteInput.getValue());
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    ASSERT_TRUE (pumpUntil ([editor] { return findDialog (*editor) == nullptr; }));

    holder().shouldMuteInput = false;
    EXPECT_TRUE (pumpUntil ([editor] { return ! editor->mutedStates.back(); }));

    editor->actions.showAudioSettings();
    EXPECT_NE (findDialog (*editor), nullptr);

    // Quit saves the state first.
    editor->actions.quit();
    EXPECT_EQ (quits, 1);
    EXPECT_TRUE (settings.containsKey (cmn::StndlPluginHolder::filterStateKey));
}

TEST_F (StndlPluginWindows, TheProductEditorHasTheStandaloneMenuEntriesAndTheMutedButton)
{
    open();
    auto* editor = dynamic_cast<cmn::PluginEditor*> (client().getEditor());
    ASSERT_NE (editor, nullptr) << "the application shows the product's own editor";

    juce::StringArray texts;
    for (const auto& item : editor->getMainMenuItems())
        texts.add (item.text);
    EXPECT_EQ (texts, juce::StringArray ({ "Audio/MIDI Settings...", "Reset to defaults", "Open preset folder...",
                                           "Check for latest update...", "About...", "Quit" }));
    EXPECT_EQ (editor->getNumRows(), 6);

    auto closeDialogs = [editor]
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        return pumpUntil ([editor] { return findDialog (*editor) == nullptr; });
    };

    // Muted from the start: the toolbar's button shows, and leads to the audio settings; so do
    // the banner and the first menu entry.
    auto& muted = editor->getToolbar()->getInputMutedButton();
    ASSERT_TRUE (muted.isVisible());
    EXPECT_GT (muted.getWidth(), 0);
    EXPECT_EQ (muted.getTooltip(), "Audio input is muted to avoid feedback loop...");

    MouseDriver mouse (*frame);
    const std::function<void()> opens[] = {
        [&] { mouse.click (muted); },
        [&] { clickBanner(); },
        [&] { editor->getMainMenuItems().front().action(); },
    };
    for (const auto& openSettings : opens)
    {
        openSettings();
        ASSERT_TRUE (pumpUntil ([editor] { return findDialog (*editor) != nullptr; }));
        EXPECT_EQ (findDialog (*editor)->getName(), "Audio setup");
        EXPECT_TRUE ((bool) holder().shouldMuteInput.getValue());
        ASSERT_TRUE (closeDialogs());
    }

    holder().shouldMuteInput = false;
    EXPECT_TRUE (pumpUntil ([&muted] { return ! muted.isVisible(); }));

    // The last entry quits, saving the state first.
    editor->getMainMenuItems().back().action();
    EXPECT_EQ (quits, 1);
    EXPECT_TRUE (settings.containsKey (cmn::StndlPluginHolder::filterStateKey));
}

TEST_F (StndlPluginWindows, WindowFollowsTheEditorsSizeAndTakesItsLimits)
{
    open (fakeDevices ({ "Fake A" }, [] { return std::make_unique<ProcessorWithControlsEditor>(); }));
    auto* editor = client().getEditor();
    ASSERT_NE (editor, nullptr);
    const auto border = frame->getContentComponentBorder();

    EXPECT_TRUE (frame->isResizable());
    auto* limits = frame->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 300 + border.getLeftAndRight());
    EXPECT_EQ (limits->getMinimumHeight(), 200 + 30 + border.getTopAndBottom());
    EXPECT_EQ (limits->getMaximumHeight(), 700 + 30 + border.getTopAndBottom());

    editor->setSize (700, 500);
    EXPECT_EQ (client().getBounds().withZeroOrigin(), juce::Rectangle<int> (700, 530));
    EXPECT_EQ (frame->getHeight(), 530 + border.getTopAndBottom());

    // Resizing the window resizes the editor.
    frame->setSize (800 + border.getLeftAndRight(), 630 + border.getTopAndBottom());
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 30, 800, 600));
}

//==============================================================================
// Driven through the X server, as a user's mouse and keyboard drive it.

TEST_F (StndlPluginWindows, AudioSettingsShowOverTheEditorsOpenGLSurfaceAndTakeClicks)
{
    struct Case
    {
        const char* what;
        juce::StringArray devices;
        bool fromOptionsMenu;
    };
    const Case cases[] = {
        { "the options menu, with a device", { "Fake A" }, true },
        { "the banner, without a device", {}, false },
    };

    auto& lf = *cmn::PluginLookAndFeel::getInstance();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settings.clear();
        open (fakeDevices (c.devices));
        auto* editor = editorOnScreen();
        ASSERT_NE (editor, nullptr);

        // A point of the spectrum view left of where the dialog opens, as the screen shows it
        // once the OpenGL surface draws it steadily.
        const auto outside = editor->getScreenPosition() + juce::Point<int> (40, editor->getHeight() - 120);
        juce::Colour was;
        ASSERT_TRUE (pumpUntil ([&]
        {
            const auto previous = std::exchange (was, captureScreen().getPixelAt (outside.x, outside.y));
            return was == previous && was.getBrightness() > 0.0f;
        }, 10000));

        cmn::FullClientDialog* dialog = nullptr;
        const std::function<bool()> dialogOpen = [&] { return (dialog = findComponent<cmn::FullClientDialog> (client())) != nullptr; };
        if (c.fromOptionsMenu)
            ASSERT_TRUE (chooseFromOptionsMenu ("Audio/MIDI Settings...", dialogOpen));
        else
            ASSERT_TRUE (XInput::click (client().getNotificationArea().getButton()) && pumpUntil (dialogOpen));
        auto* panel = dynamic_cast<cmn::StndlPluginHolder::SettingsComponent*> (dialog->getContent());
        ASSERT_NE (panel, nullptr);

        // On screen, within a few frames: the dialog's title strip in the frame's colour, and the
        // editor dimmed around it (grey at a quarter over what was there).
        const auto content = panel->getScreenBounds();
        const juce::Point<int> stripPoint (content.getX() + 4, content.getY() - dialog->getTitleHeight() / 2);
        const auto dimmed = was.interpolatedWith (juce::Colour (0xff808080), 64.0f / 255.0f);
        juce::Colour strip, now;
        pumpUntil ([&]
        {
            const auto screen = captureScreen();
            strip = screen.getPixelAt (stripPoint.x, stripPoint.y);
            now = screen.getPixelAt (outside.x, outside.y);
            return isColourNear (strip, lf.panelBackgroundColour, 3) && isColourNear (now, dimmed, 3);
        }, 5000);
        EXPECT_TRUE (isColourNear (strip, lf.panelBackgroundColour, 3)) << strip.toDisplayString (false);
        EXPECT_TRUE (isColourNear (now, dimmed, 3)) << was.toDisplayString (false) << " -> " << now.toDisplayString (false);

        // The dialog takes the click: the mute toggle unmutes the input.
        auto& toggle = panel->getMuteButton();
        ASSERT_TRUE (toggle.isShowing());
        ASSERT_TRUE ((bool) holder().shouldMuteInput.getValue());
        ASSERT_TRUE (XInput::click (toggle));
        EXPECT_TRUE (pumpUntil ([this] { return ! (bool) holder().shouldMuteInput.getValue(); }));

        frame = nullptr;
        pumpFor (50);
    }
}

TEST_F (StndlPluginWindows, TheAudioSettingsStayPutWhileTheirMuteToggleShowsAndHidesTheBanner)
{
    open();
    auto* editor = editorOnScreen();
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (client().isNotificationShowing());

    cmn::FullClientDialog* dialog = nullptr;
    ASSERT_TRUE (XInput::click (client().getNotificationArea().getButton()));
    ASSERT_TRUE (pumpUntil ([&] { return (dialog = findComponent<cmn::FullClientDialog> (client())) != nullptr; }));
    auto* panel = dynamic_cast<cmn::StndlPluginHolder::SettingsComponent*> (dialog->getContent());
    ASSERT_NE (panel, nullptr);
    auto& toggle = panel->getMuteButton();
    const auto toggleArea = toggle.getScreenBounds();
    const auto titleStrip = panel->getScreenPosition() + juce::Point<int> (4, -dialog->getTitleHeight() / 2);
    const auto windowBounds = frame->getScreenBounds();
    auto& lf = *cmn::PluginLookAndFeel::getInstance();

    // Each click on the toggle hides or shows the banner in its row: the window keeps its size
    // and the dialog its place on the screen, so the next click lands on the toggle again.
    for (const bool muted : { false, true, false })
    {
        SCOPED_TRACE (muted ? "muted" : "unmuted");
        ASSERT_TRUE (XInput::click (toggleArea.getCentre()));
        ASSERT_TRUE (pumpUntil ([&]
        {
            return (bool) holder().shouldMuteInput.getValue() == muted && client().isNotificationShowing() == muted;
        }, 5000));
        pumpFor (100);

        EXPECT_EQ (frame->getScreenBounds(), windowBounds);
        EXPECT_EQ (toggle.getScreenBounds(), toggleArea);
        EXPECT_TRUE (pumpUntil ([&] { return isColourNear (captureScreen().getPixelAt (titleStrip.x, titleStrip.y), lf.panelBackgroundColour, 3); }, 5000))
            << "the title strip shows where it was";
    }
}

TEST_F (StndlPluginWindows, CornerDragsShrinkTheWindowToTheEditorsMinimumPlusBannerAndTitleBar)
{
    open();
    auto* editor = editorOnScreen();
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (client().isNotificationShowing());

    // The editor's own minimum in the application, and the window's: the editor's plus the
    // banner and the window's title bar and border.
    ASSERT_NE (editor->getConstrainer(), nullptr);
    EXPECT_EQ (editor->getConstrainer()->getMinimumHeight(), 600);
    const auto border = frame->getContentComponentBorder();
    const int smallest = 600 + cmn::StndlPluginClientWnd::bannerHeight + border.getTopAndBottom();
    const auto startSize = frame->getBounds().withZeroOrigin();
    ASSERT_GT (startSize.getHeight(), smallest);

    struct Case
    {
        const char* what;
        std::function<juce::Point<int>()> corner;
    };
    const Case cases[] = {
        { "the window's corner", [this] { return frame->getScreenBounds().getBottomRight() - juce::Point<int> (2, 2); } },
        { "the editor's resizer", [editor] { return editor->getScreenBounds().getBottomRight() - juce::Point<int> (5, 5); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        frame->setSize (startSize.getWidth(), startSize.getHeight());
        ASSERT_TRUE (pumpUntil ([&] { return frame->getHeight() == startSize.getHeight(); }));

        const auto from = c.corner();
        ASSERT_TRUE (XInput::drag (from, from - juce::Point<int> (0, 500)));
        EXPECT_TRUE (pumpUntil ([&] { return frame->getHeight() == smallest; })) << frame->getHeight() << " != " << smallest;
        EXPECT_EQ (editor->getHeight(), 600);
        EXPECT_EQ (frame->getWidth(), startSize.getWidth());
    }
}

class StndlPluginWindowsStateChooser : public StndlPluginWindows
{
protected:
    void SetUp() override
    {
        StndlPluginWindows::SetUp();
        if (IsSkipped())
            return;
        if (juce::FileChooser::isPlatformDialogAvailable())
            GTEST_SKIP() << "a system file chooser is installed; these tests drive JUCE's own";

        // Two state files, differing in their semitones, the first one last used.
        open();
        for (auto [file, value] : { std::pair { first, 3.0f }, std::pair { second, 7.0f } })
        {
            setParameterValue (*holder().processor, quill::paramIds::semitones, value);
            juce::MemoryBlock state;
            holder().processor->getStateInformation (state);
            ASSERT_TRUE (file.replaceWithData (state.getData(), state.getSize()));
        }
        setParameterValue (*holder().processor, quill::paramIds::semitones, 0.0f);
        settings.setValue (cmn::StndlPluginHolder::lastStateFileKey, first.getFullPathName());
        ASSERT_NE (editorOnScreen(), nullptr);
    }

    float semitones() { return parameterValue (*holder().processor, quill::paramIds::semitones); }

    static juce::FileChooserDialogBox* findChooser()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::TopLevelWindow::getTopLevelWindow (i));
                box != nullptr && box->isShowing())
                return box;
        return nullptr;
    }

    /** "Load a saved state..." from the options menu; in the chooser, which opens with the last
        state file selected, the user types `typed` into the file box and clicks "Open". */
    void loadByTyping (const juce::String& typed)
    {
        juce::FileChooserDialogBox* chooser = nullptr;
        ASSERT_TRUE (chooseFromOptionsMenu ("Load a saved state...", [&] { return (chooser = findChooser()) != nullptr; }));

        auto* list = findComponent<juce::ListBox> (*chooser);
        auto* fileBox = findComponent<juce::TextEditor> (*chooser);
        auto* openButton = findComponent<juce::TextButton> (*chooser, [] (juce::TextButton& b) { return b.getButtonText() == "Open"; });
        ASSERT_TRUE (list != nullptr && fileBox != nullptr && openButton != nullptr);

        // The user sees the last file selected before typing.
        ASSERT_TRUE (pumpUntil ([&] { return list->getNumSelectedRows() == 1 && fileBox->getText() == first.getFileName(); }, 5000))
            << fileBox->getText();

        ASSERT_TRUE (XInput::click (*fileBox));
        ASSERT_TRUE (XInput::key ("ctrl+a"));
        ASSERT_TRUE (XInput::type (typed));
        ASSERT_TRUE (pumpUntil ([&] { return fileBox->getText() == typed; })) << fileBox->getText();

        ASSERT_TRUE (XInput::click (*openButton));
        ASSERT_TRUE (pumpUntil ([] { return findChooser() == nullptr; }, 5000));
    }

    const juce::File first { home.dir.getChildFile ("first.state") };
    const juce::File second { home.dir.getChildFile ("second.state") };
};

TEST_F (StndlPluginWindowsStateChooser, OpenLoadsTheFileTypedOverThePreselectedOne)
{
    loadByTyping (second.getFullPathName());
    EXPECT_TRUE (pumpUntil ([this] { return semitones() == 7.0f; })) << semitones();
    EXPECT_EQ (settings.getValue (cmn::StndlPluginHolder::lastStateFileKey), second.getFullPathName());
}

TEST_F (StndlPluginWindowsStateChooser, ALoadedStateSizesTheWindowAndPlacesTheControlPanelAtOnce)
{
    auto* editor = dynamic_cast<cmn::PluginEditor*> (client().getEditor());
    ASSERT_NE (editor, nullptr);
    auto& product = dynamic_cast<cmn::PluginProcessor&> (*holder().processor);
    const auto shown = editor->getBounds();

    // A state saved in another session: a larger window, the panel right of centre and low.
    const auto moved = home.dir.getChildFile ("moved.state");
    {
        const juce::ScopedLock sl (product.stateLock);
        const auto kept = std::tuple (product.editorWidth, product.editorHeight, product.controlPanelX, product.controlPanelY);
        product.editorWidth = shown.getWidth() + 100;
        product.editorHeight = shown.getHeight() + 60;
        product.controlPanelX = 0.6f;
        product.controlPanelY = 0.75f;
        juce::MemoryBlock state;
        product.getStateInformation (state);
        ASSERT_TRUE (moved.replaceWithData (state.getData(), state.getSize()));
        std::tie (product.editorWidth, product.editorHeight, product.controlPanelX, product.controlPanelY) = kept;
    }

    loadByTyping (moved.getFullPathName());

    // The window takes the size, the panel the place, as a reopened window would.
    EXPECT_TRUE (pumpUntil ([&] { return editor->getWidth() == shown.getWidth() + 100 && editor->getHeight() == shown.getHeight() + 60; }, 5000))
        << editor->getBounds().toString();
    EXPECT_EQ (client().getHeight(), editor->getHeight() + cmn::StndlPluginClientWnd::bannerHeight);
    EXPECT_EQ (frame->getWidth(), editor->getWidth() + frame->getContentComponentBorder().getLeftAndRight());

    auto* main = editor->getMainPanel();
    auto* panel = editor->getControlPanel();
    ASSERT_TRUE (main != nullptr && panel != nullptr);
    const auto area = main->getScreenBounds();
    const auto centre = panel->getScreenBounds().getCentre();
    EXPECT_NEAR (centre.x, area.getX() + area.getWidth() * 0.6, 1.0);
    EXPECT_NEAR (centre.y, area.getY() + area.getHeight() * 0.75, 1.0);
}

TEST_F (StndlPluginWindowsStateChooser, AFileThatIsNoStateShowsTheErrorInTheProductsAlertStyle)
{
    const auto text = home.dir.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not a state"));
    loadByTyping (text.getFullPathName());

    juce::Component::SafePointer<juce::AlertWindow> alert;
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)); w != nullptr && w->isShowing())
                alert = w;
        return alert != nullptr;
    }, 5000));
    EXPECT_EQ (alert->getName(), "Error whilst loading");

    // The box as the screen shows it: the product's background, the warning icon whole inside
    // it, above the button.
    auto& lf = *cmn::PluginLookAndFeel::getInstance();
    const auto box = captureOnceDrawn (alert->getScreenBounds(), lf.windowBackgroundColour);
    ASSERT_TRUE (box.isValid());

    auto* ok = findComponent<juce::TextButton> (*alert);
    ASSERT_NE (ok, nullptr);
    const auto icon = findAlertIcon (box, lf.windowBackgroundColour);
    EXPECT_GE (icon.getWidth(), 30) << icon.toString();
    EXPECT_GE (icon.getY(), 15) << icon.toString();
    EXPECT_LE (icon.getBottom(), ok->getY() - 5) << icon.toString();
    EXPECT_NEAR (icon.getWidth(), icon.getHeight(), 3) << icon.toString() << ": clipped";

    // The user closes it; the state is as it was.
    ASSERT_TRUE (XInput::click (*ok));
    EXPECT_TRUE (pumpUntil ([&alert] { return alert == nullptr || ! alert->isShowing(); }, 10000));
    EXPECT_EQ (semitones(), 0.0f);
}

// The keyboard alone: the chooser opens with the name box focused and its name selected, Tab
// and Shift+Tab go round with the ring, Return presses only what the ring shows (or confirms from
// the name box), and the space bar presses the ringed button.
TEST_F (StndlPluginWindowsStateChooser, TheChooserWorksFromTheKeyboardAlone)
{
    juce::SharedResourcePointer<cmn::KeyboardFocusIndicator> indicator;
    juce::FileChooserDialogBox* chooser = nullptr;
    const auto openChooser = [&] (const juce::String& entry) -> juce::TextEditor*
    {
        if (! chooseFromOptionsMenu (entry, [&] { return (chooser = findChooser()) != nullptr; }))
            return nullptr;
        auto* name = findComponent<juce::TextEditor> (*chooser);
        if (name == nullptr || ! pumpUntil ([&] { return name->hasKeyboardFocus (false); }, 5000))
            return nullptr;
        return name;
    };
    const auto ringOn = [&] (const juce::String& text, const char* key) -> bool
    {
        auto* button = findComponent<juce::TextButton> (*chooser, [&] (juce::TextButton& b) { return b.getButtonText() == text; });
        for (int i = 0; i < 12 && button != nullptr && ! button->hasKeyboardFocus (false); ++i)
            XInput::key (key);
        return button != nullptr && pumpUntil ([&] { return indicator->getOutlinedComponent() == button; });
    };

    // Save: the name is selected, typing replaces it, Return saves.
    auto* name = openChooser ("Save current state...");
    ASSERT_NE (name, nullptr);
    EXPECT_EQ (name->getHighlightedText(), first.getFileName());
    ASSERT_TRUE (XInput::type ("typed.state"));
    ASSERT_TRUE (pumpUntil ([&] { return name->getText() == "typed.state"; })) << name->getText();
    ASSERT_TRUE (XInput::key ("Return"));
    ASSERT_TRUE (pumpUntil ([] { return findChooser() == nullptr; }, 5000));
    EXPECT_TRUE (pumpUntil ([&] { return home.dir.getChildFile ("typed.state").existsAsFile(); }, 5000));

    // Load: Tab to Cancel (ringed) and Return cancels, though Open has Return in a mouse user's
    // chooser; Shift+Tab back to Open and the space bar loads the selected file, the one just
    // saved (semitones 0).
    setParameterValue (*holder().processor, quill::paramIds::semitones, 5.0f);
    for (const auto& [confirmKey, loads] : { std::pair ("Return", false), std::pair ("space", true) })
    {
        SCOPED_TRACE (confirmKey);
        ASSERT_NE (openChooser ("Load a saved state..."), nullptr);
        ASSERT_TRUE (ringOn ("Cancel", "Tab"));
        if (loads)
            ASSERT_TRUE (ringOn ("Open", "shift+Tab"));
        ASSERT_TRUE (XInput::key (confirmKey));
        ASSERT_TRUE (pumpUntil ([] { return findChooser() == nullptr; }, 5000));
        pumpFor (300);
        EXPECT_EQ (semitones(), loads ? 0.0f : 5.0f);
    }
}

//==============================================================================
// The window's size limits, as the window manager and other programs see the window.

// Xlib last: its macros clash with JUCE's names.
#include "WindowManagerSession.h"

namespace
{
/** The smallest width and height a component has been laid out at. */
struct SmallestLayout : juce::ComponentListener
{
    void componentMovedOrResized (juce::Component& c, bool, bool wasResized) override
    {
        if (wasResized)
            smallest = { juce::jmin (smallest.x, c.getWidth()), juce::jmin (smallest.y, c.getHeight()) };
    }
    juce::Point<int> smallest { std::numeric_limits<int>::max(), std::numeric_limits<int>::max() };
};
} // namespace

TEST_F (StndlPluginWindows, TheWindowPublishesItsLimitsAndTakesTheSizeItIsGivenEvenBelowItsMinimum)
{
    open();
    auto* editor = editorOnScreen();
    ASSERT_NE (editor, nullptr);
    auto* limits = frame->getConstrainer();
    ASSERT_NE (limits, nullptr);
    const juce::Point<int> minimum (limits->getMinimumWidth(), limits->getMinimumHeight());
    const juce::Point<int> editorMinimum (editor->getConstrainer()->getMinimumWidth(), editor->getConstrainer()->getMinimumHeight());
    ASSERT_TRUE (editorMinimum.x > 300 && editorMinimum.y > 200) << editorMinimum.toString();

    const ForeignWindow view ((::Window) (juce::pointer_sized_int) frame->getWindowHandle());
    auto serverSize = [&view] { return view.screenBounds().getBottomRight() - view.screenBounds().getPosition(); };
    SmallestLayout layout;
    editor->addComponentListener (&layout);

    // The hints carry the window's real limits through every change of its bounds (the window
    // draws its own title bar and is resizable all the same), whatever its size.
    const juce::Point<int> grown[] = { { 0, 0 }, { 100, 40 }, { 30, 0 } };
    for (const auto& extra : grown)
    {
        const auto size = minimum + extra;
        frame->setSize (size.x, size.y);
        ASSERT_TRUE (pumpUntil ([&] { return serverSize() == size; }));
        const auto hints = view.sizeLimits();
        ASSERT_TRUE (hints.minimum.has_value()) << "WM_NORMAL_HINTS without a minimum size at " << size.toString();
        EXPECT_EQ (*hints.minimum, minimum);
        ASSERT_TRUE (hints.maximum.has_value());
        EXPECT_EQ (*hints.maximum, juce::Point<int> (limits->getMaximumWidth(), limits->getMaximumHeight()));
    }

    // Another program (or a tiling layout) makes the window smaller than its minimum (with no
    // window manager the server does as it is told): the window takes that size and keeps it,
    // and the editor keeps its own minimum, clipped.
    const auto id = juce::String ((juce::int64) (juce::pointer_sized_int) frame->getWindowHandle());
    ASSERT_TRUE (XInput::xdotool ({ "windowsize", id, "300", "200" }));
    EXPECT_TRUE (pumpUntil ([&] { return frame->getBounds().withZeroOrigin().getBottomRight() == juce::Point<int> (300, 200); }, 5000))
        << frame->getBounds().toString();
    pumpFor (300);
    EXPECT_EQ (serverSize(), juce::Point<int> (300, 200));
    EXPECT_EQ (frame->getBounds().withZeroOrigin().getBottomRight(), juce::Point<int> (300, 200));
    EXPECT_GE (layout.smallest.x, editorMinimum.x);
    EXPECT_GE (layout.smallest.y, editorMinimum.y);
    EXPECT_EQ (editor->getBounds().getBottomRight() - editor->getPosition(), editorMinimum);
    EXPECT_TRUE (view.sizeLimits().minimum.has_value());

    // Given room again, the editor fills it.
    frame->setSize (minimum.x + 100, minimum.y + 40);
    EXPECT_TRUE (pumpUntil ([&] { return serverSize() == minimum + juce::Point<int> (100, 40); }));
    EXPECT_EQ (editor->getWidth(), editorMinimum.x + 100);
    EXPECT_EQ (editor->getHeight(), editorMinimum.y + 40);
    ASSERT_TRUE (editorOnScreen() != nullptr);

    editor->removeComponentListener (&layout);
}
