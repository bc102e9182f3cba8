#pragma once

#include "ui/LevelFader.h"

namespace cmn
{
/** The status bar's level control: a LevelFader with a text label on its left ("INP", "OUT").
    The slider's value pop-up shows inside the editor on drag and hover. Opaque. */
class HorzLevelFader : public LevelFader
{
public:
    /** editor: the component that hosts the value pop-up (not owned); renderManager: the editor's
        render manager, which draws the bars (not owned, may be null). */
    HorzLevelFader (juce::Component* editor, juce::Render3DManager* renderManager, const juce::String& label,
                    juce::Colour labelColour);

    void paint (juce::Graphics&) override;
    juce::Rectangle<int> getBarsArea() const override;

    const juce::String& getLabel() const noexcept { return label; }

private:
    int getLabelWidth() const;

    juce::Component* editor;
    juce::String label;
    juce::Colour labelColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HorzLevelFader)
};
} // namespace cmn
