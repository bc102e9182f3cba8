/*
 * Implements the strip-drawn parameter control base, the mapping from a value proportion to a
 * strip frame, and the editable value bubble with its process-wide slot. A control paints one
 * frame of its strip, or a solid fill when it has no strip image or frame. The bubble shows its
 * owner's value in a label; a click opens the editor, and committed text is parsed by the owner's
 * slider. When the timer expires it clears the slot, which deletes the bubble. On first install
 * the slot registers a shutdown hook, so any remaining bubble is deleted when JUCE's GUI support
 * shuts down.
 */
#include "ui/ParamControl.h"

#include <cmath>

namespace cmn
{
ParamControlBase::ParamControlBase (PluginProcessor& p, ControlImageStrip* strip)
    : processor (p), imageStrip (strip)
{
    // Without a strip, paint fills the whole bounds, so the control can be marked opaque.
    setOpaque (imageStrip == nullptr);
}

ParamControlBase::~ParamControlBase() = default;

void ParamControlBase::paint (juce::Graphics& g)
{
    // currentFrame -1, the initial value, gives the solid fill even when a strip image exists.
    if (hasStripImage() && currentFrame >= 0)
        imageStrip->drawFrame (g, currentFrame, getLocalBounds().toFloat());
    else
        g.fillAll (juce::Colour (0xff0000ff));
}

int frameForProportion (int frameCount, double proportion)
{
    if (frameCount <= 0)
        return -1;

    // An empty range gives NaN: frame 0.
    const auto p = std::isfinite (proportion) ? juce::jlimit (0.0f, 1.0f, (float) proportion) : 0.0f;
    // With 5 frames, proportion 0.1 gives ceil(4 x 0.1) = 1, so any value above the minimum leaves
    // frame 0; 0 gives frame 0 and 1 gives frame 4.
    return juce::jlimit (0, frameCount - 1, (int) std::ceil ((float) (frameCount - 1) * p));
}

//==============================================================================
void ParamValuePopup::PopupLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>& tip,
                                                    const juce::Rectangle<float>& body)
{
    const juce::Rectangle<float> tipRect (tip.x, tip.y, 1.0f, 1.0f);
    // maximumArea covers the body and the tip point, so addBubble can reach the tip with the
    // arrow.
    const auto maximumArea = body.isEmpty() ? tipRect : body.getUnion (tipRect);

    juce::Path bubble;
    // The half-pixel inset keeps the 1-pixel stroke inside the body. The arrow base is the
    // smallest of 15 and a fifth of the body's width and height, so a 200 by 50 body gets 10.
    bubble.addBubble (body.reduced (0.5f), maximumArea, tip, 5.0f,
                      juce::jmin (15.0f, body.getWidth() * 0.2f, body.getHeight() * 0.2f));

    g.setColour (panelBackgroundColour);
    g.fillPath (bubble);
    g.setColour (juce::Colour (0xffe28234));
    g.strokePath (bubble, juce::PathStrokeType (1.0f));
}

ParamValuePopup::ParamValuePopup (ParamValuePopupSlot& s, juce::Component& ownerControl, juce::Slider& ownerSlider,
                                  int holdTimeMs, bool placeAbove, bool onDesktop)
    : slot (s), owner (ownerControl), slider (ownerSlider), holdTime (holdTimeMs),
      lookAndFeel (std::make_unique<PopupLookAndFeel>())
{
    if (onDesktop)
        setTransform (juce::AffineTransform::scale (juce::Component::getApproximateScaleFactorForComponent (&owner)));

    setAlwaysOnTop (true);
    setAllowedPlacement (placeAbove ? juce::BubbleComponent::above : juce::BubbleComponent::below);
    setLookAndFeel (lookAndFeel.get());
    setInterceptsMouseClicks (false, true);

    font = lookAndFeel->boldFont;
    label.setBorderSize ({});
    label.setFont (font);
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (true, false, false);

    // The slider's own text-to-value conversion parses the text, and the new value is sent
    // asynchronously.
    label.onTextChange = [this]
    {
        slider.setValue (slider.getValueFromText (label.getText()), juce::sendNotificationAsync);
    };
    label.onEditorShow = [this]
    {
        // The hide timer stops while editing, so the bubble cannot be deleted under an open
        // editor; onEditorHide restarts it.
        stopTimer();
        if (auto* editor = label.getCurrentTextEditor())
        {
            editor->setJustification (juce::Justification::centred);
            editor->setFont (font);
            editor->setBorder ({});
            editor->setIndents (2, 0);
        }
    };
    label.onEditorHide = [this] { startTimer (holdTime); };

    addAndMakeVisible (label);
}

ParamValuePopup::~ParamValuePopup()
{
    stopTimer();
    // Uncommitted editor text is discarded rather than applied to the slider.
    label.hideEditor (true);
    removeChildComponent (&label);
    // Clears the reference to lookAndFeel before that member is destroyed.
    setLookAndFeel (nullptr);
}

void ParamValuePopup::update (const juce::String& newText)
{
    label.setText (newText, juce::dontSendNotification);
    text = newText;
    setPosition (&owner);
    repaint();
}

void ParamValuePopup::mouseUp (const juce::MouseEvent&)
{
    stopTimer();
    label.showEditor();
}

void ParamValuePopup::getContentSize (int& width, int& height)
{
    const auto suffix = slider.getTextValueSuffix();
    // Fits the text "20000" plus the suffix with 40 pixels of margin; a non-empty suffix adds its
    // width once more, and the height is twice the font height.
    width = (int) std::ceil (font.getStringWidthFloat ("20000" + suffix)) + 40;
    if (suffix.isNotEmpty())
        width += (int) std::ceil (font.getStringWidthFloat (suffix));
    height = (int) (font.getHeight() * 2.0f);
}

void ParamValuePopup::resized()
{
    int w = 0, h = 0;
    getContentSize (w, h);
    // Centres the label in the content area, inset 4 pixels on each side; sizes below 8 clamp to
    // 0.
    label.setBounds ((getWidth() - w) / 2 + 4, (getHeight() - h) / 2 + 4, juce::jmax (0, w - 8), juce::jmax (0, h - 8));
    label.toFront (false);
}

bool ParamValuePopup::canModalEventBeSentToComponent (const juce::Component* target)
{
    // While this bubble is modal, only labels, such as its own editor label, receive events.
    return dynamic_cast<const juce::Label*> (target) != nullptr;
}

void ParamValuePopup::timerCallback()
{
    stopTimer();
    slot.clear();   // deletes this bubble: nothing may follow
}

//==============================================================================
namespace
{
/** Empties a slot when JUCE shuts its GUI support down, so a bubble never outlives it. */
struct SlotShutdownHook : public juce::DeletedAtShutdown
{
    explicit SlotShutdownHook (ParamValuePopupSlot& s) : slot (s) {}
    ~SlotShutdownHook() override { slot.clear(); }
    ParamValuePopupSlot& slot;
};
} // namespace

void ParamValuePopupSlot::clear()
{
    // Take the bubble out of the slot first, so that nothing reached from its destructor sees it.
    auto old = std::move (popup);
    old.reset();
}

void ParamValuePopupSlot::install (std::unique_ptr<ParamValuePopup> newPopup, const juce::String& text)
{
    if (! shutdownHookRegistered)
    {
        // JUCE's DeletedAtShutdown list owns the hook, and each slot registers one at most; the
        // hook's destructor clears this slot, so the slot must still exist at that shutdown.
        new SlotShutdownHook (*this);
        shutdownHookRegistered = true;
    }

    popup = std::move (newPopup);
    auto* parent = popup->getOwner().getParentComponent();

    if (parent != nullptr)
        parent->addChildComponent (popup.get());
    else
        popup->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks
                             | juce::ComponentPeer::windowIgnoresKeyPresses);

    // Text and position are set before the bubble is shown, so it first appears already placed at
    // its owner.
    popup->update (text);
    popup->setVisible (true);
}
} // namespace cmn
