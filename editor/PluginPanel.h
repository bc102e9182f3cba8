#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
class PluginEditor;

/** The base of the editor's main panel (the area between the toolbar and the status bar): an
    opaque panel in the panel colour. Products derive their main view from it. Message thread
    only. */
class PluginPanel : public juce::Component
{
public:
    explicit PluginPanel (PluginEditor* editor);

    /** Called by the editor right after creating the panel; builds the panel's children. The
        plain panel has none and returns true. */
    virtual bool createControls();

    void paint (juce::Graphics&) override;
    void resized() override {}

protected:
    PluginEditor* editor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPanel)
};

//==============================================================================
/** A 250 x 250 panel with a close button, docked at the right edge of the editor's main area.
    The editor creates it hidden; while it is visible the editor's layout narrows the main panel
    to make room for it. Showing or hiding it is setVisible; the editor takes the change into
    account at its next layout. Message thread only. */
class PluginRightPanel : public juce::Component
{
public:
    explicit PluginRightPanel (PluginEditor* editor);
    ~PluginRightPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The close button; null when its icon could not be loaded. */
    juce::DrawableButton* getCloseButton() const noexcept { return closeButton.get(); }

private:
    PluginEditor* editor;
    std::unique_ptr<juce::DrawableButton> closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginRightPanel)
};
} // namespace cmn
