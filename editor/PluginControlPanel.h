#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
class PluginEditor;

/** The product's control panel: a panel of controls that floats over the editor's main panel.

    The editor makes it through its createControlPanel hook, calls createControls, adds it in
    front of the main panel and places it from the position kept in the processor; dragging the
    panel reports its new centre through PluginEditor::moveControlPanelTo. Message thread only. */
class PluginControlPanel : public juce::Component
{
public:
    explicit PluginControlPanel (PluginEditor& owner) : editor (owner) {}

    /** Builds the product's controls; the editor calls it once, right after construction. */
    virtual void createControls() = 0;

    /** The product's reaction to a right click or a touch long press. */
    virtual void onLongPressOrRightClick() = 0;

protected:
    PluginEditor& editor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginControlPanel)
};
} // namespace cmn
