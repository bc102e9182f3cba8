#include "editor/PluginEditor.h"

#include "editor/PluginAboutBox.h"
#include "ui/PluginLookAndFeel.h"

#include <cmath>
#include <tuple>

namespace cmn
{
namespace
{
PluginLookAndFeel& palette()
{
    return *PluginLookAndFeel::getInstance();
}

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
    // The OpenGL context paints every component and repaints continuously.
    renderManager = std::make_unique<juce::Render3DManager> (*this);

    // Fresh analysers for the spectrum view, made outside the audio thread's lock.
    processor.startAnalysers();

    juce::LookAndFeel::setDefaultLookAndFeel (PluginLookAndFeel::getInstance());

    tooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, 700);
    tooltipWindow->setLookAndFeel (&getLookAndFeel());

    // The actions of the first three entries belong to the preset manager and the update checker;
    // until those are part of the editor, choosing them does nothing.
    mainMenuItems = { { "Reset to defaults", {} },
                      { "Open preset folder...", {} },
                      { "Check for latest update...", {} },
                      { "About...", [this] { showAboutBox(); } } };

    // The side panel with the main menu is built here; its rows use this font.
    menuFont = palette().regularFont.withHeight (palette().regularFont.getHeight() * 1.1f);

    // The toolbar is built here, before the status bar.

    statusBar = std::make_unique<PluginStatusBar> (this);
    addAndMakeVisible (*statusBar);

    rightPanel = std::make_unique<PluginRightPanel> (this);
    rightPanel->setSize (250, 250);
    addChildComponent (*rightPanel);

    // The preset manager is built here, after the toolbar whose preset combo it drives.

    setOpaque (true);
}

PluginEditor::~PluginEditor()
{
    dismissModalComponents();

    {
        // The active slot keeps the current values, including changes whose update has not run yet.
        const juce::ScopedLock sl (processor.stateLock);
        processor.writeParamsToXml (processor.bStateActive ? processor.stateB : processor.stateA);
    }

    tooltipWindow->setLookAndFeel (nullptr);
    tooltipWindow.reset();
    setLookAndFeel (nullptr);

    processor.stopAnalysers();

    // The update checker is deleted here (its thread stopped) before the components.
    // The other members go in reverse order of declaration, the render manager last.
}

void PluginEditor::dismissModalComponents()
{
    auto* manager = juce::ModalComponentManager::getInstanceWithoutCreating();
    if (manager == nullptr)
        return;

    // Top first; leaving the modal state does not renumber the components below.
    for (int i = manager->getNumModalComponents(); --i >= 0;)
        if (auto* component = manager->getModalComponent (i); component != nullptr && isParentOf (component))
            component->exitModalState (0);
}

juce::AudioProcessorEditor* PluginEditor::open (std::unique_ptr<PluginEditor> editor)
{
    auto& p = editor->processor;
    int width = -1, height = -1;
    {
        const juce::ScopedLock sl (p.stateLock);
        width = p.editorWidth;
        height = p.editorHeight;
    }

    // A saved size needs both sides; anything else counts as none.
    if (width <= 0 || height <= 0)
        std::tie (width, height) = editor->getDefaultSize();

    editor->setSize (width, height);
    editor->initialiseEditor();
    return editor.release();
}

void PluginEditor::initialiseEditor()
{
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

    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    getSizeLimits (minWidth, minHeight, maxWidth, maxHeight);

    if (getWidth() < minWidth || getHeight() < minHeight)
        setSize (juce::jmax (getWidth(), minWidth), juce::jmax (getHeight(), minHeight));
    else
        resized();

    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);

    // The update checker is created here.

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

void PluginEditor::getSizeLimits (int& minWidth, int& minHeight, int& maxWidth, int& maxHeight)
{
    maxWidth = 10000;
    maxHeight = 10000;

    if (controlPanel != nullptr)
    {
        const bool standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
        minWidth = controlPanel->getWidth() + 120;
        minHeight = controlPanel->getHeight() + (standalone ? 600 : 200);
    }
    else
    {
        minWidth = 1024;
        minHeight = 600;
    }
}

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
    const juce::ScopedLock sl (processor.stateLock);
    return { validFraction (processor.controlPanelX, defaultControlPanelX),
             validFraction (processor.controlPanelY, defaultControlPanelY) };
}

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
    auto& lf = palette();
    g.fillAll (lf.windowBackgroundColour);
    g.setColour (lf.barBackgroundColour);
    g.fillRect (0, 0, getWidth(), juce::jmin (getHeight(), barHeight));
}

void PluginEditor::resized()
{
    if (trackSize)
    {
        const juce::ScopedLock sl (processor.stateLock);
        processor.editorWidth = getWidth();
        processor.editorHeight = getHeight();
    }

    auto area = getLocalBounds();

    // The toolbar takes the top strip (the window paints the bar colour there until then).
    area.removeFromTop (juce::jmin (barHeight, area.getHeight()));

    const auto statusArea = area.removeFromBottom (juce::jmin (barHeight, area.getHeight()));
    if (statusBar != nullptr)
        statusBar->setBounds (statusArea);

    if (rightPanel != nullptr)
    {
        const int panelWidth = rightPanel->getWidth();
        rightPanel->setBounds (area.getRight() - panelWidth, area.getY(), panelWidth, area.getHeight());
        if (rightPanel->isVisible())
            area.removeFromRight (juce::jmin (area.getWidth(), panelWidth));
    }

    setMainPanelBounds (area);
    updateControlPanelPosition();
}

//==============================================================================
bool PluginEditor::isInterestedInFileDrag (const juce::StringArray&)
{
    return false;   // the preset manager decides once it is part of the editor
}

void PluginEditor::filesDropped (const juce::StringArray&, int, int)
{
}

void PluginEditor::showAboutBox()
{
    showFullClientDialog (this, "About", new PluginAboutBox (*this), true, true, 0.25f);
}
} // namespace cmn
