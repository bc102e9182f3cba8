/*
 * Builds and runs the plug-in window. The constructor sets up rendering, the analysers, the
 * look-and-feel, tooltips, the main menu actions, the bars, a hidden right panel and the preset
 * manager. open() must then size the editor from the saved state and call initialiseEditor. That
 * call creates the main panel and control panel through overridable hooks, sets the resize limits
 * and the version checker, and only then turns on size tracking. The editor size and the control
 * panel's position are kept in the processor under its stateLock. The position is stored as
 * fractions of the main panel and reapplied on every layout. The destructor saves the parameters
 * into the active state slot and tears down in a set order.
 */
#include "editor/PluginEditor.h"

#include "editor/PluginAboutBox.h"
#include "editor/PluginMainMenu.h"
#include "ui/MessageBox.h"
#include "ui/PluginLookAndFeel.h"

#include <cmath>

namespace cmn
{
namespace
{
PluginLookAndFeel& palette()
{
    return *PluginLookAndFeel::getInstance();
}

// Used when a stored fraction is NaN: centred horizontally, at the top.
constexpr float defaultControlPanelX = 0.5f;
constexpr float defaultControlPanelY = 0.0f;

float validFraction (float value, float fallback)
{
    return std::isnan (value) ? fallback : juce::jlimit (0.0f, 1.0f, value);
}
} // namespace

//==============================================================================
PluginEditor::PluginEditor (PluginProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p)
{
    // The OpenGL context paints every component; it draws a frame when something visible changes.
    renderManager = std::make_unique<juce::Render3DManager> (*this);

    // Fresh analysers for the spectrum view, made outside the audio thread's lock.
    processor.startAnalysers();

    // Set process-wide, so every component made afterwards uses this look-and-feel, the bars and
    // panels included.
    juce::LookAndFeel::setDefaultLookAndFeel (PluginLookAndFeel::getInstance());

    // A tooltip window with no parent that shows tips after 700 ms, drawn with the editor's
    // look-and-feel.
    tooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, 700);
    tooltipWindow->setLookAndFeel (&getLookAndFeel());
    tooltipRest = std::make_unique<TooltipRest> (*this, *tooltipWindow);

    // Each item is a label and an action. Reset selects preset 1 through the preset manager, and
    // only if one exists.
    mainMenuItems = { { "Reset to defaults", [this]
                        {
                            if (presetManager != nullptr)
                                presetManager->selectPreset (1);
                        } },
                      { "Open preset folder...", [this] { openPresetsFolder(); } },
                      { "Check for latest update...", [this]
                        {
                            // The update check runs later on the message thread. The SafePointer
                            // skips it if the editor has been deleted in the meantime.
                            juce::Component::SafePointer<PluginEditor> self (this);
                            juce::MessageManager::callAsync ([self]
                            {
                                if (self != nullptr)
                                    self->checkLatestVersion();
                            });
                        } },
                      { "About...", [this] { showAboutBox(); } } };

    createSidePanel();

    toolbar = std::make_unique<PluginToolbar> (this);
    addAndMakeVisible (*toolbar);

    statusBar = std::make_unique<PluginStatusBar> (this);
    addAndMakeVisible (*statusBar);

    rightPanel = std::make_unique<PluginRightPanel> (this);
    rightPanel->setSize (250, 250);
    // The right panel is added hidden and is 250 px wide. resized reserves its width only while it
    // is visible.
    addChildComponent (*rightPanel);

    // The preset manager drives the toolbar's preset combo.
    presetManager = std::make_unique<PluginPresetManager> (processor, &toolbar->getCombo());

    setOpaque (true);
    focusIndicator->attachTo (*this);
}

PluginEditor::~PluginEditor()
{
    // Nothing is drawn while the window goes: every renderer is released now, in one pass, and
    // the parts removed below have no render thread to wait for.
    renderManager->stopRendering();

    // Detached before any member goes, so the indicator no longer refers to this editor.
    focusIndicator->detachFrom (*this);
    // Closes dialogs shown inside this editor while its members still exist.
    dismissModalComponents();

    {
        // The active slot keeps the current values, including changes whose update has not run yet.
        const juce::ScopedLock sl (processor.stateLock);
        // Whichever of the two slots is active, A or B, receives the current values.
        processor.writeParamsToXml (processor.bStateActive ? processor.stateB : processor.stateA);
    }

    // The rest helper is released before the window it was given. The window's look-and-feel is
    // cleared before the window is deleted.
    tooltipRest.reset();
    tooltipWindow->setLookAndFeel (nullptr);
    tooltipWindow.reset();
    setLookAndFeel (nullptr);

    // Matches startAnalysers in the constructor.
    processor.stopAnalysers();

    // Deleting the checker cancels a running check at once; nothing is reported afterwards.
    latestVersionChecker.reset();

    // The other members go in reverse order of declaration, the render manager last.
}

void PluginEditor::dismissModalComponents()
{
    // If there is no manager, no component can be modal. This call also avoids creating the
    // manager during teardown.
    auto* manager = juce::ModalComponentManager::getInstanceWithoutCreating();
    if (manager == nullptr)
        return;

    // Top first; leaving the modal state does not renumber the components below.
    for (int i = manager->getNumModalComponents(); --i >= 0;)
        if (auto* component = manager->getModalComponent (i); component != nullptr && isParentOf (component))
            component->exitModalState (0);
}

// Both sides are read together under the lock. A saved 0 x 480, for example, yields the default
// 640 x 480.
std::pair<int, int> PluginEditor::getSavedOrDefaultSize()
{
    int width = -1, height = -1;
    {
        const juce::ScopedLock sl (processor.stateLock);
        width = processor.editorWidth;
        height = processor.editorHeight;
    }

    // A saved size needs both sides; anything else counts as none.
    if (width <= 0 || height <= 0)
        return getDefaultSize();
    return { width, height };
}

// The size is set before initialiseEditor, so the panels are first laid out at their final size.
// The caller receives the released pointer.
juce::AudioProcessorEditor* PluginEditor::open (std::unique_ptr<PluginEditor> editor)
{
    const auto [width, height] = editor->getSavedOrDefaultSize();
    editor->setSize (width, height);
    editor->initialiseEditor();
    return editor.release();
}

void PluginEditor::showRestoredState()
{
    if (! trackSize)
        return;   // not initialised yet: open() gives it the state's size

    // Clamped to the current limits, and a maximum below the minimum counts as the minimum. With a
    // 900 px minimum width, a saved 800 becomes 900.
    auto [width, height] = getSavedOrDefaultSize();
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    getSizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    width = juce::jlimit (minWidth, juce::jmax (minWidth, maxWidth), width);
    height = juce::jlimit (minHeight, juce::jmax (minHeight, maxHeight), height);

    // setSize with an unchanged size does not lay out again, so the control panel is placed
    // directly instead.
    if (width != getWidth() || height != getHeight())
        setSize (width, height);   // lays out, the control panel included
    else
        updateControlPanelPosition();
}

void PluginEditor::initialiseEditor()
{
    // The main panel is added before the control panel, so the control panel lies in front of it.
    // Each panel builds its controls before it is added.
    mainPanel.reset (createMainPanel());
    if (mainPanel != nullptr)
    {
        mainPanel->createControls();
        addAndMakeVisible (*mainPanel);
    }

    controlPanel.reset (createControlPanel());
    if (controlPanel != nullptr)
    {
        controlPanel->createControls();
        addAndMakeVisible (*controlPanel);   // in front of the main panel
    }

    // The limits depend on the control panel's size, so they are read only after that panel
    // exists.
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    getSizeLimits (minWidth, minHeight, maxWidth, maxHeight);

    // Grows the editor to the minimum size if needed. Otherwise resized is called directly, to lay
    // out the panels just added.
    if (getWidth() < minWidth || getHeight() < minHeight)
        setSize (juce::jmax (getWidth(), minWidth), juce::jmax (getHeight(), minHeight));
    else
        resized();

    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);

    latestVersionChecker = std::make_unique<PluginLatestVersionChecker>();

    // Set last, so sizes used during setup, including growth to the minimum, are written to the
    // processor only at the next resize.
    trackSize = true;
}

//==============================================================================
int PluginEditor::getLogoImageId()
{
    return processor.getProductImageId();
}

std::pair<int, int> PluginEditor::getDefaultSize()
{
    return { 640, 480 };
}

// The maximum is 10000 on each side. A 500 x 300 control panel gives a minimum of 620 x 500,
// raised to 600 high in the standalone application. Without a control panel the minimum is 1024 x
// 600.
void PluginEditor::getSizeLimits (int& minWidth, int& minHeight, int& maxWidth, int& maxHeight)
{
    maxWidth = 10000;
    maxHeight = 10000;

    if (controlPanel != nullptr)
    {
        const bool standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
        minWidth = controlPanel->getWidth() + 120;
        minHeight = controlPanel->getHeight() + 200;
        if (standalone)
            minHeight = juce::jmax (minHeight, 600);
    }
    else
    {
        minWidth = 1024;
        minHeight = 600;
    }
}

// The default hook. initialiseEditor takes ownership of the returned panel.
PluginPanel* PluginEditor::createMainPanel()
{
    return new PluginPanel (this);
}

std::vector<PluginEditor::MainMenuItem>& PluginEditor::getMainMenuItems()
{
    return mainMenuItems;
}

void PluginEditor::setMainPanelBounds (juce::Rectangle<int>& area)
{
    if (mainPanel != nullptr)
        mainPanel->setBounds (area);
}

//==============================================================================
std::pair<float, float> PluginEditor::getControlPanelFractions() const
{
    // Both fractions are read together, so a concurrent move cannot mix an old x with a new y.
    const juce::ScopedLock sl (processor.stateLock);
    return { validFraction (processor.controlPanelX, defaultControlPanelX),
             validFraction (processor.controlPanelY, defaultControlPanelY) };
}

// Converts the point into the main panel's coordinates, or the editor's if there is no main panel.
// Local x 200 in an 800 px panel gives 0.25. A side of zero size keeps its stored fraction, and
// with no control panel the result is (0, 0).
std::pair<float, float> PluginEditor::controlPanelFractionAt (juce::Point<int> screenPosition)
{
    if (controlPanel == nullptr)
        return { 0.0f, 0.0f };

    juce::Component& reference = mainPanel != nullptr ? static_cast<juce::Component&> (*mainPanel) : *this;
    const auto local = reference.getLocalPoint (nullptr, screenPosition);

    auto [x, y] = getControlPanelFractions();
    if (reference.getWidth() > 0)
        x = juce::jlimit (0.0f, 1.0f, (float) local.x / (float) reference.getWidth());
    if (reference.getHeight() > 0)
        y = juce::jlimit (0.0f, 1.0f, (float) local.y / (float) reference.getHeight());
    return { x, y };
}

void PluginEditor::moveControlPanelTo (juce::Point<int> screenPosition)
{
    const auto [x, y] = controlPanelFractionAt (screenPosition);
    {
        // The fractions are stored first, so the placement below and later layouts read the new
        // position.
        const juce::ScopedLock sl (processor.stateLock);
        processor.controlPanelX = x;
        processor.controlPanelY = y;
    }
    updateControlPanelPosition();
}

void PluginEditor::updateControlPanelPosition()
{
    if (controlPanel == nullptr)
        return;

    const auto ref = mainPanel != nullptr ? mainPanel->getBounds() : getLocalBounds();
    const auto [fx, fy] = getControlPanelFractions();

    // Single-precision products rounded to the nearest integer, ties to even.
    const int cx = juce::roundToInt ((float) ref.getWidth() * fx);
    const int cy = juce::roundToInt ((float) ref.getHeight() * fy);

    // Kept inside the reference; a panel larger than it starts before its left (top) edge.
    const int w = controlPanel->getWidth();
    const int h = controlPanel->getHeight();
    const int x = juce::jmin (juce::jmax (ref.getX() + cx - w / 2, ref.getX()), ref.getX() + ref.getWidth() - w);
    const int y = juce::jmin (juce::jmax (ref.getY() + cy - h / 2, ref.getY()), ref.getY() + ref.getHeight() - h);
    controlPanel->setTopLeftPosition (x, y);
}

//==============================================================================
void PluginEditor::paint (juce::Graphics& g)
{
    // The toolbar strip at the top is barHeight high, or shorter if the editor is shorter.
    auto& lf = palette();
    g.fillAll (lf.windowBackgroundColour);
    g.setColour (lf.barBackgroundColour);
    g.fillRect (0, 0, getWidth(), juce::jmin (getHeight(), barHeight));
}

void PluginEditor::resized()
{
    // Only after initialisation: from then on, every size is written back for the next open.
    if (trackSize)
    {
        const juce::ScopedLock sl (processor.stateLock);
        processor.editorWidth = getWidth();
        processor.editorHeight = getHeight();
    }

    auto area = getLocalBounds();

    // Each bar gets barHeight, limited to the height still left, so the main area never becomes
    // negative.
    const auto toolbarArea = area.removeFromTop (juce::jmin (barHeight, area.getHeight()));
    if (toolbar != nullptr)
        toolbar->setBounds (toolbarArea);

    const auto statusArea = area.removeFromBottom (juce::jmin (barHeight, area.getHeight()));
    if (statusBar != nullptr)
        statusBar->setBounds (statusArea);

    if (rightPanel != nullptr)
    {
        const int panelWidth = rightPanel->getWidth();
        // The right panel always follows the right edge at its own width. Its width is taken from
        // the main area only while it is visible.
        rightPanel->setBounds (area.getRight() - panelWidth, area.getY(), panelWidth, area.getHeight());
        if (rightPanel->isVisible())
            area.removeFromRight (juce::jmin (area.getWidth(), panelWidth));
    }

    setMainPanelBounds (area);
    // The control panel is placed after the main panel, because its position is measured against
    // the main panel's bounds.
    updateControlPanelPosition();
}

//==============================================================================
bool PluginEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Without a preset manager, no file drag is accepted.
    return presetManager != nullptr && presetManager->isInterestedInFileDrag (files);
}

void PluginEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    if (presetManager != nullptr)
        presetManager->filesDropped (files, x, y);
}

//==============================================================================
void PluginEditor::checkLatestVersion()
{
    // The checker exists only after initialiseEditor and until the destructor, so requests outside
    // that span do nothing.
    if (latestVersionChecker != nullptr)
        latestVersionChecker->requestCheck (this);
}

void PluginEditor::latestVersionCheckFinished (PluginLatestVersionChecker* checker)
{
    // The checker reports back here, and its result is shown over this editor.
    checker->showCheckResult (this);
}

//==============================================================================
void PluginEditor::addStandaloneMenuItems (const Actions& actions)
{
    // Audio settings becomes the first menu item and Quit the last. An open menu list is refreshed
    // so it shows both.
    mainMenuItems.insert (mainMenuItems.begin(), { "Audio/MIDI Settings...", actions.showAudioSettings });
    mainMenuItems.push_back ({ "Quit", actions.quit });

    if (auto* content = getMainMenuContent())
        content->getList().updateContent();

    // Clicking the input-muted indicator opens the audio settings.
    if (toolbar != nullptr)
        toolbar->onInputMutedClicked = actions.showAudioSettings;
}

void PluginEditor::setInputMuted (bool muted)
{
    if (toolbar != nullptr)
        toolbar->setInputMuted (muted);
}

void PluginEditor::showAboutBox()
{
    // The dialog takes the new box and deletes it when the dialog closes.
    showFullClientDialog (this, "About", new PluginAboutBox (*this), true, true, 0.25f);
}

juce::String PluginEditor::presetsFolderFailureText (const juce::File& folder)
{
    return "The preset folder could not be opened: no file manager could be started.\n\n"
           "You can find your presets here:\n" + folder.getFullPathName();
}

void PluginEditor::openPresetsFolder()
{
    if (presetManager == nullptr)
        return;

    // The launcher may fail at once or a moment later, when this window may be gone.
    juce::Component::SafePointer<PluginEditor> self (this);
    // The callback runs only when no file manager starts. It reads the folder's path at that
    // moment, if the editor and its preset manager still exist.
    presetManager->openPresetsFolder ([self]
    {
        if (self != nullptr && self->presetManager != nullptr)
            showOkMessageBox (&self->processor, presetsFolderFailureText (self->presetManager->getPresetsFolder()), nullptr);
    });
}
} // namespace cmn
