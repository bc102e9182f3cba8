#pragma once

#include "editor/PluginControlPanel.h"
#include "editor/PluginPanel.h"
#include "editor/PluginPresetManager.h"
#include "editor/PluginSidePanel.h"
#include "editor/PluginStatusBar.h"
#include "editor/PluginToolbar.h"
#include "engine/PluginProcessor.h"
#include "online/PluginLatestVersionChecker.h"
#include "ui/FullClientDialog.h"   // closeHostingDialog, beside the editor
#include "ui/KeyboardFocusIndicator.h"
#include "ui/Render3DManager.h"
#include "ui/StandaloneControls.h"
#include "ui/TooltipRest.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace cmn
{
/** The framework's plug-in window, the editor the host shows.

    It owns and lays out every part of the interface: the toolbar along the top, the status bar
    along the bottom, the product's main panel between them, the product's control panel floating
    over the main panel where the user dragged it, the slide-in side panel with the main menu, a
    right-hand panel that starts hidden, a tooltip window, the preset manager, the update checker
    and the OpenGL render manager through which meters and spectra are drawn. It keeps its size
    and the control panel's position in the processor, so both survive closing the window and are
    saved with the host's project. Preset files dropped anywhere on the window are imported.

    Inside the standalone application the shell adds the main menu's "Audio/MIDI Settings..." and
    "Quit" entries and drives the toolbar's input-muted button (StandaloneControls).

    A product editor derives from it and fills the hooks below. Open one only through open(),
    which gives it its saved or default size and then initialises it. Message thread only.

    Closing the window cancels the modal dialogs inside it (only this window's: other instances'
    editors in the same process keep theirs), writes the current parameters into the active A/B
    slot, stops the analysers and deletes the parts in reverse order, the render manager last. */
class PluginEditor : public juce::AudioProcessorEditor,
                     public juce::ListBoxModel,
                     public PluginLatestVersionChecker::Listener,
                     public juce::FileDragAndDropTarget,
                     public StandaloneControls,
                     public PluginProcessor::RestoredStateView
{
public:
    /** One main-menu entry: its text and what choosing it does. */
    struct MainMenuItem
    {
        juce::String text;
        std::function<void()> action;
    };

    class MainMenuHeader;
    class MainMenuContent;

    explicit PluginEditor (PluginProcessor& processor);
    ~PluginEditor() override;

    /** Gives a new editor its size (the processor's saved size when it holds a valid one, else the
        editor's default size) and initialises it. Returns the editor, owned by the caller. */
    static juce::AudioProcessorEditor* open (std::unique_ptr<PluginEditor> editor);

    /** Creates the main and control panels through the hooks, applies the size limits and from
        then on tracks the window size in the processor. Called once, by open(). */
    void initialiseEditor();

    //==============================================================================
    // Hooks a product editor may override.

    /** The embedded-resource id of the product logo: the processor's product image. */
    virtual int getLogoImageId();
    /** The size used when the processor holds no saved size: 640 x 480. */
    virtual std::pair<int, int> getDefaultSize();
    /** Maximum 10000 x 10000. With a control panel the minimum leaves room around it (120 wide,
        200 high), and in the standalone application it is at least 600 high, room for the audio
        settings dialog; without a control panel it is 1024 x 600. */
    virtual void getSizeLimits (int& minWidth, int& minHeight, int& maxWidth, int& maxHeight);
    /** A new main panel, owned by the caller: a plain PluginPanel. */
    virtual PluginPanel* createMainPanel();
    /** A new control panel, owned by the caller, or null for a product without one. */
    virtual PluginControlPanel* createControlPanel() = 0;
    virtual std::vector<MainMenuItem>& getMainMenuItems();
    /** Gives the main panel exactly this area. */
    virtual void setMainPanelBounds (juce::Rectangle<int>& area);
    /** Called by the control panel while the user drags it: keeps the new centre as fractions of
        the main panel and moves the panel there. */
    virtual void moveControlPanelTo (juce::Point<int> screenPosition);
    /** Places the control panel from the fractions kept in the processor, clamped into the main
        panel (into the whole editor when there is no main panel). */
    virtual void updateControlPanelPosition();

    //==============================================================================
    /** The position relative to the main panel (or the editor without one) as fractions of its
        width and height, each clamped to 0..1. Along an axis on which that component has no size
        the current fraction is kept. (0, 0) when there is no control panel. */
    std::pair<float, float> controlPanelFractionAt (juce::Point<int> screenPosition);

    /** The control-panel fractions the processor holds, read for use: a value that is not a
        number returns to its default (0.5 across, 0 down) and each is clamped to 0..1. */
    std::pair<float, float> getControlPanelFractions() const;

    /** After a state was restored while this window is open: takes the saved size (the default
        without one, held to the size limits) and places the control panel where the state puts
        it, as a reopened window would. */
    void showRestoredState() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    // juce::FileDragAndDropTarget: dropped preset files are imported by the preset manager.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // juce::ListBoxModel of the main-menu rows: a click closes the side panel, then runs the
    // row's action once the click has been handled (nothing when the editor is gone by then).
    // Each row carries a keyboard stop (MainMenuContent::MainMenuRow).
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::MouseCursor getMouseCursorForRow (int row) override;
    /** Draws one main-menu row, highlighted while the pointer is over it. */
    void paintMainMenuRow (int row, juce::Graphics&, int width, int height, bool isMouseOver);

    /** The main menu's "Check for latest update...": starts a check unless one is under way. */
    void checkLatestVersion();
    void latestVersionCheckFinished (PluginLatestVersionChecker* checker) override;

    // StandaloneControls
    void addStandaloneMenuItems (const Actions& actions) override;
    void setInputMuted (bool muted) override;

    //==============================================================================
    juce::Render3DManager* getRenderManager() const noexcept { return renderManager.get(); }
    PluginPanel* getMainPanel() const noexcept { return mainPanel.get(); }
    PluginControlPanel* getControlPanel() const noexcept { return controlPanel.get(); }
    PluginStatusBar* getStatusBar() const noexcept { return statusBar.get(); }
    PluginRightPanel* getRightPanel() const noexcept { return rightPanel.get(); }
    juce::TooltipWindow* getTooltipWindow() const noexcept { return tooltipWindow.get(); }
    TooltipRest* getTooltipRest() const noexcept { return tooltipRest.get(); }
    PluginPresetManager* getPresetManager() const noexcept { return presetManager.get(); }
    PluginSidePanel* getSidePanel() const noexcept { return sidePanel.get(); }
    PluginToolbar* getToolbar() const noexcept { return toolbar.get(); }
    PluginLatestVersionChecker* getLatestVersionChecker() const noexcept { return latestVersionChecker.get(); }
    MainMenuContent* getMainMenuContent() const;
    const juce::Font& getMenuFont() const noexcept { return menuFont; }
    bool isTrackingSize() const noexcept { return trackSize; }

    /** Shows the about box in this window. */
    void showAboutBox();

    /** The main menu's "Open preset folder...": shows the presets folder in the file manager or,
        when that cannot be done, tells the user in a message box where the folder is. */
    void openPresetsFolder();
    /** What that message box says. */
    static juce::String presetsFolderFailureText (const juce::File& folder);

    /** The toolbar strip's height at most, and the status bar's. */
    static constexpr int barHeight = 30;

private:
    /** Cancels the modal components inside this window. */
    void dismissModalComponents();
    /** Builds the side panel with the main menu's header and content, and the rows' font. */
    void createSidePanel();
    /** The processor's saved size when it holds one with both sides, else the default size. */
    std::pair<int, int> getSavedOrDefaultSize();

    // Members in order of declaration; they are deleted in reverse order (the update checker
    // first), the render manager last but one.
    std::unique_ptr<juce::Render3DManager> renderManager;

public:
    /** The processor this editor was made for (it outlives the editor). */
    PluginProcessor& processor;

private:
    std::unique_ptr<PluginPresetManager> presetManager;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<TooltipRest> tooltipRest;   // lets the tooltip window's timer rest while the mouse is away
    std::unique_ptr<PluginSidePanel> sidePanel;
    std::unique_ptr<PluginRightPanel> rightPanel;
    std::unique_ptr<PluginToolbar> toolbar;
    juce::Font menuFont;
    std::vector<MainMenuItem> mainMenuItems;
    bool trackSize = false;
    std::unique_ptr<PluginPanel> mainPanel;
    std::unique_ptr<PluginControlPanel> controlPanel;
    std::unique_ptr<PluginStatusBar> statusBar;
    std::unique_ptr<PluginLatestVersionChecker> latestVersionChecker;
    juce::SharedResourcePointer<KeyboardFocusIndicator> focusIndicator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
} // namespace cmn
