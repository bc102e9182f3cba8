#pragma once

#include "ui/ControlImageStrip.h"
#include "ui/PluginLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
class PluginProcessor;

/** Base of the strip-drawn parameter controls: a component that shows one frame of its image
    strip. The owner picks the frame (setCurrentFrame) unless a subclass draws by value. The
    control is opaque exactly when it has no strip (it then fills itself blue). */
class ParamControlBase : public juce::Component,
                         public juce::SettableTooltipClient
{
public:
    /** Takes ownership of the strip (may be null). */
    ParamControlBase (PluginProcessor& processor, ControlImageStrip* strip);
    ~ParamControlBase() override;

    void paint (juce::Graphics&) override;
    void resized() override {}

    void setCurrentFrame (int index) { currentFrame = index; }
    int getCurrentFrame() const noexcept { return currentFrame; }
    ControlImageStrip* getImageStrip() const noexcept { return imageStrip.get(); }
    bool hasStripImage() const { return imageStrip != nullptr && imageStrip->hasImage(); }
    PluginProcessor& getProcessor() const noexcept { return processor; }

    /** The name the owning panel finds the control by ("PwrLed", ...). */
    juce::String controlName;

protected:
    PluginProcessor& processor;
    std::unique_ptr<ControlImageStrip> imageStrip;
    int currentFrame = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamControlBase)
};

/** A strip-drawn indicator whose frame its owner sets (the power LED). */
class ParamControlStatic : public ParamControlBase
{
public:
    using ParamControlBase::ParamControlBase;
};

/** The strip frame for a value's proportion of the slider's length: frame 0 at the minimum, 1 just
    above it, the last at the maximum. -1 without frames. */
int frameForProportion (int frameCount, double proportion);

//==============================================================================
class ParamValuePopupSlot;

/** The value bubble of the strip controls: the owner's value text in a label that a click turns
    into an editor; typing a value sets the owner's slider. It hides itself a hold time after the
    owner's release (longer while being edited). Each kind of control keeps at most one bubble
    in the process, in its ParamValuePopupSlot. */
class ParamValuePopup : public juce::BubbleComponent,
                        public juce::Timer
{
public:
    /** The bubble's look: panel colour with an orange outline; no text editor outline. */
    class PopupLookAndFeel : public PluginLookAndFeel
    {
    public:
        void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
        void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                         const juce::Rectangle<float>& body) override;
    };

    ParamValuePopup (ParamValuePopupSlot& slot, juce::Component& owner, juce::Slider& slider, int holdTimeMs,
                     bool placeAbove, bool onDesktop);
    ~ParamValuePopup() override;

    juce::Component& getOwner() const noexcept { return owner; }
    juce::Label& getLabel() noexcept { return label; }
    const juce::String& getText() const noexcept { return text; }

    /** Sets the label's text (no notification), re-places the bubble at its owner and repaints. */
    void update (const juce::String& newText);

    void mouseUp (const juce::MouseEvent&) override;
    void resized() override;
    bool canModalEventBeSentToComponent (const juce::Component* target) override;
    void getContentSize (int& width, int& height) override;
    void paintContent (juce::Graphics&, int, int) override {}
    void timerCallback() override;

private:
    ParamValuePopupSlot& slot;
    juce::Component& owner;
    juce::Slider& slider;
    const int holdTime;
    std::unique_ptr<PopupLookAndFeel> lookAndFeel;   // before the label: outlives it
    juce::Font font;
    juce::String text;
    juce::Label label;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamValuePopup)
};

/** The process-wide place of one kind of value bubble. Whatever bubble is left when JUCE shuts
    its GUI support down is deleted then, once (the bubble owns its look-and-feel). Message thread. */
class ParamValuePopupSlot
{
public:
    ParamValuePopup* get() const noexcept { return popup.get(); }

    /** Deletes the current bubble, if any. */
    void clear();

    /** Replaces the bubble with a new one of type PopupType for `owner`: on the owner's parent, or
        on the desktop as a temporary window that ignores clicks and keys when it has none; shows
        `text`. */
    template <typename PopupType>
    PopupType* open (juce::Component& owner, juce::Slider& slider, int holdTimeMs, bool placeAbove, const juce::String& text)
    {
        clear();
        auto made = std::make_unique<PopupType> (*this, owner, slider, holdTimeMs, placeAbove,
                                                 owner.getParentComponent() == nullptr);
        auto* result = made.get();
        install (std::move (made), text);
        return result;
    }

    /** True when the bubble exists and belongs to `owner`. */
    bool belongsTo (const juce::Component& owner) const noexcept { return popup != nullptr && &popup->getOwner() == &owner; }

private:
    void install (std::unique_ptr<ParamValuePopup> newPopup, const juce::String& text);

    std::unique_ptr<ParamValuePopup> popup;
    bool shutdownHookRegistered = false;
};
} // namespace cmn
