#include "standalone/StndlPluginClientWnd.h"
#include "standalone/StndlPluginFrameWnd.h"
#include "standalone/StndlPluginHolder.h"
#include "engine/PluginProcessor.h"
#include "ui/BinResManager.h"
#include "ui/PluginLookAndFeel.h"
#include "ui/StandaloneControls.h"

#include <cmath>

namespace cmn
{
//==============================================================================
/** The banner's button text in the look-and-feel's font at 1.15 times its height. */
class StndlPluginClientWnd::NotificationArea::ButtonLookAndFeel : public PluginLookAndFeel
{
public:
    juce::Font getTextButtonFont (juce::TextButton&, int) override
    {
        return regularFont.withHeight (regularFont.getHeight() * 1.15f);
    }
};

StndlPluginClientWnd::NotificationArea::NotificationArea (StndlPluginClientWnd& owner)
    : buttonLookAndFeel (std::make_unique<ButtonLookAndFeel>()),
      button (inputMutedText)
{
    setOpaque (true);
    button.setLookAndFeel (buttonLookAndFeel.get());
    button.onClick = [&owner] { owner.showAudioSettings(); };
    addAndMakeVisible (button);
}

StndlPluginClientWnd::NotificationArea::~NotificationArea()
{
    button.setLookAndFeel (nullptr);
}

void StndlPluginClientWnd::NotificationArea::setText (const juce::String& text)
{
    button.setButtonText (text);
}

void StndlPluginClientWnd::NotificationArea::paint (juce::Graphics& g)
{
    g.fillAll (PluginLookAndFeel::getInstance()->accentColour);
}

void StndlPluginClientWnd::NotificationArea::resized()
{
    const int w = getWidth(), h = getHeight();
    const int indent = juce::jmin (10, w - 10);
    button.setBounds (5 + indent, 5, (w - 10) - indent, h - 10);
}

//==============================================================================
StndlPluginClientWnd::StndlPluginClientWnd (StndlPluginFrameWnd& ownerWindow)
    : owner (ownerWindow),
      holder (ownerWindow.getPluginHolder()),
      notification (std::make_unique<NotificationArea> (*this))
{
    auto& processor = *holder.processor;

    if (processor.hasEditor())
        editor.reset (processor.createEditorIfNeeded());

    if (editor == nullptr)
    {
        // JUCE's generic editor, opened large enough for the audio settings dialog to fit.
        editor = std::make_unique<juce::GenericAudioProcessorEditor> (processor);
        editor->setSize (juce::jmax (editor->getWidth(), genericEditorMinWidth),
                         juce::jmax (editor->getHeight(), genericEditorMinHeight));
    }

    inputMutedValue.referTo (holder.shouldMuteInput);
    editor->addComponentListener (this);
    addAndMakeVisible (*editor);
    addChildComponent (*notification);

    if (holder.processorHasPotentialFeedbackLoop)
    {
        inputMutedValue.addListener (this);
        shouldShowNotification = (bool) inputMutedValue.getValue();
    }

    holder.deviceManager.addChangeListener (this);

    if (auto* controls = dynamic_cast<StandaloneControls*> (editor.get()))
    {
        const juce::Component::SafePointer<StndlPluginClientWnd> self (this);
        const juce::Component::SafePointer<StndlPluginFrameWnd> frame (&owner);

        StandaloneControls::Actions actions;
        actions.showAudioSettings = [self]
        {
            if (self != nullptr)
                self->showAudioSettingsDialog();
        };
        actions.quit = [frame]
        {
            if (frame != nullptr)
                frame->closeButtonPressed();
        };
        controls->addStandaloneMenuItems (actions);
    }

    inputMutedChanged (shouldShowNotification);
}

StndlPluginClientWnd::~StndlPluginClientWnd()
{
    holder.deviceManager.removeChangeListener (this);
    inputMutedValue.removeListener (this);

    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        if (holder.processor != nullptr)
            holder.processor->editorBeingDeleted (editor.get());
        editor = nullptr;
    }

    notification = nullptr;
}

//==============================================================================
bool StndlPluginClientWnd::isNotificationShowing() const noexcept
{
    return notification->isVisible();
}

void StndlPluginClientWnd::inputMutedChanged (bool muted)
{
    shouldShowNotification = muted;
    updateLayout();

    if (auto* controls = dynamic_cast<StandaloneControls*> (editor.get()))
        controls->setInputMuted (muted);
}

void StndlPluginClientWnd::showAudioSettings()
{
    if (! holder.hasOpenDevice() || dynamic_cast<StandaloneControls*> (editor.get()) != nullptr)
        showAudioSettingsDialog();
    else
        inputMutedValue = false;
}

void StndlPluginClientWnd::showAudioSettingsDialog()
{
    if (editor != nullptr)
        holder.showAudioSettingsDialog (*editor);
}

juce::Rectangle<int> StndlPluginClientWnd::getEditorAreaInParent() const
{
    return editor->getBoundsInParent();
}

void StndlPluginClientWnd::updateLayout()
{
    if (updating || editor == nullptr)
        return;

    const juce::ScopedValueSetter<bool> guard (updating, true);

    deviceMissing = ! holder.hasOpenDevice();
    const bool show = deviceMissing || shouldShowNotification;
    notification->setText (deviceMissing ? noDeviceText : inputMutedText);
    notification->setVisible (show);

    // The banner's row is kept whether the banner shows or not: showing or hiding it (a click on
    // the settings' mute toggle) then moves and resizes nothing, neither the window nor the editor
    // nor a dialog over it, so the next click lands where the user aims.
    const int top = bannerHeight;

    // The window takes the editor's size limits, grown by the banner and the window's border,
    // before it takes the new size: the size hints it gives the window manager with that size
    // then carry them.
    // Each is set only when it changes: setting them enforces them on the window at once, which
    // would ask a window that a tiling window manager made smaller for its minimum again.
    if (auto* limits = editor->getConstrainer(); limits != nullptr && editor->isResizable())
    {
        if (! owner.isResizable())
            owner.setResizable (true, false); // before the border is measured: it widens the border

        const auto scale = std::sqrt (std::abs (editor->getTransform().getDeterminant()));
        const auto border = owner.getContentComponentBorder();
        const int extraW = border.getLeftAndRight(), extraH = border.getTopAndBottom() + top;
        auto scaled = [scale] (int size) { return juce::roundToInt ((float) size * scale); };

        const juce::Rectangle<int> minimum (scaled (limits->getMinimumWidth()) + extraW, scaled (limits->getMinimumHeight()) + extraH);
        const juce::Rectangle<int> maximum (scaled (limits->getMaximumWidth()) + extraW, scaled (limits->getMaximumHeight()) + extraH);
        auto* current = owner.getConstrainer();
        if (current == nullptr || current->getMinimumWidth() != minimum.getWidth() || current->getMinimumHeight() != minimum.getHeight()
            || current->getMaximumWidth() != maximum.getWidth() || current->getMaximumHeight() != maximum.getHeight())
            owner.setResizeLimits (minimum.getWidth(), minimum.getHeight(), maximum.getWidth(), maximum.getHeight());
    }
    else if (owner.isResizable())
    {
        owner.setResizable (false, false);
    }

    // The client (and so the window) follows the editor's own size when it has changed since the
    // last layout: a layout for another reason (the banner, a device coming or going) asks the
    // window for no size, so a window that is smaller than the editor (a tile) stays so.
    const auto editorArea = getEditorAreaInParent();
    if (editorArea.getWidth() != laidOutEditorSize.x || editorArea.getHeight() != laidOutEditorSize.y)
        setSize (editorArea.getWidth(), editorArea.getHeight() + top);
    resized();
}

void StndlPluginClientWnd::paint (juce::Graphics& g)
{
    g.setColour (PluginLookAndFeel::getInstance()->baseColour);
    g.fillRect (getLocalBounds().removeFromTop (bannerHeight));
}

void StndlPluginClientWnd::resized()
{
    if (editor == nullptr)
        return;

    auto area = getLocalBounds();
    notification->setBounds (area.removeFromTop (juce::jmin (bannerHeight, area.getHeight())));

    const juce::ScopedValueSetter<bool> guard (updating, true);
    auto editorArea = editor->isTransformed() ? area.toFloat().transformedBy (editor->getTransform().inverted()).getSmallestIntegerContainer()
                                              : area;

    // Never below the editor's minimum: while the window is smaller (until it has grown back),
    // the editor keeps its minimum and the window clips it.
    if (auto* limits = editor->getConstrainer(); limits != nullptr && editor->isResizable())
        editorArea.setSize (juce::jmax (editorArea.getWidth(), limits->getMinimumWidth()),
                            juce::jmax (editorArea.getHeight(), limits->getMinimumHeight()));

    editor->setBounds (editorArea);

    const auto laidOut = getEditorAreaInParent();
    laidOutEditorSize = { laidOut.getWidth(), laidOut.getHeight() };
}

void StndlPluginClientWnd::parentHierarchyChanged()
{
    auto* window = findParentComponentOfClass<juce::DocumentWindow>();
    auto* product = dynamic_cast<PluginProcessor*> (holder.processor.get());
    if (window == nullptr || product == nullptr)
        return;

    const auto icon = BinResManager::getImage (product->getProductImageId());
    window->setIcon (icon);
    if (auto* peer = window->getPeer())
        peer->setIcon (icon);
}

void StndlPluginClientWnd::valueChanged (juce::Value&)
{
    inputMutedChanged ((bool) inputMutedValue.getValue());
}

void StndlPluginClientWnd::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        updateLayout();
}

void StndlPluginClientWnd::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (deviceMissing == holder.hasOpenDevice())
        updateLayout();
}
} // namespace cmn
