#pragma once

#include "ui/HorzLevelFader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace cmn
{
class PluginEditor;

/** The strip along the bottom of the editor: the input level fader on the left, the output level
    fader on the right and, after the input fader, the bypass switch. The faders show the
    processor's input and output meters and set "in_level" and "out_level"; the switch sets
    "bypass". Attachments keep them in step with the parameters both ways. The rightmost square
    stays free for the editor's resize corner. Opaque. Message thread only. */
class PluginStatusBar : public juce::Component
{
public:
    class StatusBarSwitch;
    class BypassSwitch;

    explicit PluginStatusBar (PluginEditor* editor);
    ~PluginStatusBar() override;

    void resized() override;
    void paint (juce::Graphics&) override;

    HorzLevelFader& getInputFader() const noexcept { return *inputFader; }
    HorzLevelFader& getOutputFader() const noexcept { return *outputFader; }
    StatusBarSwitch& getBypassSwitch() const noexcept;

    /** The faders' bar background: the bar colour one step brighter. */
    static juce::Colour faderBackgroundColour();

private:
    PluginEditor* editor;
    std::unique_ptr<HorzLevelFader> inputFader, outputFader;
    std::unique_ptr<BypassSwitch> bypassSwitch;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginStatusBar)
};

//==============================================================================
/** A toggle button drawn as its text followed by a picture of a switch (off in the top half of
    the picture, on in the bottom half). Without the picture it draws as an ordinary toggle
    button. Disabled, it draws at half opacity. */
class PluginStatusBar::StatusBarSwitch : public juce::ToggleButton
{
public:
    explicit StatusBarSwitch (const juce::String& text);
    ~StatusBarSwitch() override;

    const juce::Image& getSwitchImage() const noexcept { return switchImage; }

    /** Where the switch picture goes in a button of the given size. */
    juce::Rectangle<float> getSwitchArea (int width, int height) const;

    void paintButton (juce::Graphics&, bool shouldDrawAsHighlighted, bool shouldDrawAsDown) override;

private:
    juce::Image switchImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBarSwitch)
};

/** The status bar's "Bypass:" switch. */
class PluginStatusBar::BypassSwitch : public PluginStatusBar::StatusBarSwitch
{
public:
    BypassSwitch() : StatusBarSwitch ("Bypass:") {}
};
} // namespace cmn
