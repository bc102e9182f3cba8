#pragma once

#include "editor/PluginEditor.h"

class QuillProcessor;

/** The product's editor: the spectrum view as its main panel with the product's curve colours
    (input: blue gradient area with a 1 px line; output: 2 px yellow line), the product's control
    panel with its seven knobs and power LED, resizable by the host and by a corner, 1024 x 800
    when the processor holds no saved size. */
class QuillEditor : public cmn::PluginEditor
{
public:
    explicit QuillEditor (cmn::PluginProcessor& processor);

    std::pair<int, int> getDefaultSize() override { return { 1024, 800 }; }
    cmn::PluginPanel* createMainPanel() override;
    cmn::PluginControlPanel* createControlPanel() override;

    /** A new editor for the processor, sized and initialised; what the processor's createEditor
        returns once installEditor has run. */
    static juce::AudioProcessorEditor* create (QuillProcessor& processor);

    /** Makes the processor open this editor, and installs the in-editor dialogs. The plug-ins'
        factory calls it before making each processor; it may run any number of times. */
    static void installEditor();

    /** The curve colours. */
    static constexpr juce::uint32 inputCurveColour = 0xff3e82a6;
    static constexpr juce::uint32 outputCurveColour = 0xffffcc02;
};
