#pragma once

#include "ui/ParamControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <ctime>
#include <functional>
#include <memory>

namespace cmn
{
class PluginEditor;

/** The product's control panel: a panel of controls that floats over the editor's main panel.

    Its size is the background picture's (embedded resource 5) times a size factor fixed at
    construction; the picture is painted smoothly rescaled to the panel's size, the rescale made
    once per size. The product's controls sit at the fractions of the panel's size that their image
    strips carry.

    The editor makes it through its createControlPanel hook, calls createControls, adds it in front
    of the main panel and places it from the position kept in the processor. Dragging the panel
    reports its new centre through PluginEditor::moveControlPanelTo; a right click, or a touch held
    for 750 ms without moving more than 5 px, calls onLongPressOrRightClick.

    From 21 to 31 December and from 21 to 31 October the panel holds a seasonal decoration
    (read once, at construction, from the seasonal clock) that the product panel may paint.

    Message thread only. */
class PluginControlPanel : public juce::Component,
                           private juce::Timer
{
public:
    /** The second argument is not used (products pass 0). */
    PluginControlPanel (PluginEditor& owner, int unused, float sizeFactor);
    ~PluginControlPanel() override;

    /** Builds the product's controls into `controls`; the editor calls it once, right after
        construction. */
    virtual void createControls() = 0;

    /** The product's reaction to a right click or a touch long press. */
    virtual void onLongPressOrRightClick() = 0;

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    /** The time the seasonal decoration is chosen from; std::time by default. Tests set their own
        (an empty function restores the default). Process-wide, message thread. */
    using Clock = std::function<std::time_t()>;
    static void setSeasonalClock (Clock clock);

    /** The embedded drawable for a local date, or 0 for none: 64031 from 21 to 31 December, 64032
        from 21 to 31 October. */
    static int seasonalDecorationIdFor (const std::tm& localDate);

    /** The long press: how long the finger must stay, and how far it may move. */
    static constexpr int longPressMs = 750;
    static constexpr int longPressSlopPx = 5;

    //==============================================================================
    const juce::OwnedArray<ParamControlBase>& getControls() const noexcept { return controls; }
    /** The first control with this name, or null. */
    ParamControlBase* findControl (const juce::String& name) const;

    juce::Drawable* getSeasonalDecoration() const noexcept { return seasonalDecoration.get(); }
    float getSizeFactor() const noexcept { return sizeFactor; }
    juce::Point<int> getBackgroundSize() const noexcept { return { backgroundWidth, backgroundHeight }; }
    /** How often the background has been rescaled (once per new size). */
    int getBackgroundRescaleCount() const noexcept { return backgroundRescales; }
    bool isLongPressPending() const { return isTimerRunning(); }

protected:
    /** Whether this event comes from a touch screen: its own source is one, or the desktop's main
        source is. (JUCE's Linux windowing reports no touch sources.) */
    virtual bool isTouchInput (const juce::MouseEvent&) const;

    PluginEditor& editor;

    /** The product's controls, each also a visible child; deleted last first with the panel. */
    juce::OwnedArray<ParamControlBase> controls;

private:
    void timerCallback() override;

    juce::Point<int> dragStartCentre;
    double longPressStartMs = 0.0;
    juce::Image backgroundImage, scaledBackground;
    int backgroundWidth = 0, backgroundHeight = 0;
    const float sizeFactor;
    int backgroundRescales = 0;
    std::unique_ptr<juce::Drawable> seasonalDecoration;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginControlPanel)
};
} // namespace cmn
