#pragma once

#include "editor/PluginEditor.h"

class QuillProcessor;

/** The product's editor: resizable by the host and by a corner, 1024 x 800 when the processor
    holds no saved size.

    Its main panel is the framework's plain panel and it has no control panel yet; the spectrum
    view and the product's control panel take those places. */
class QuillEditor : public cmn::PluginEditor
{
public:
    explicit QuillEditor (cmn::PluginProcessor& processor);

    std::pair<int, int> getDefaultSize() override { return { 1024, 800 }; }
    cmn::PluginControlPanel* createControlPanel() override { return nullptr; }

    /** A new editor for the processor, sized and initialised; what the processor's createEditor
        returns once installEditor has run. */
    static juce::AudioProcessorEditor* create (QuillProcessor& processor);

    /** Makes the processor open this editor, and installs the in-editor dialogs. The plug-ins'
        factory calls it before making each processor; it may run any number of times. */
    static void installEditor();
};
