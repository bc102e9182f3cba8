#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cmn
{
/** A panel that slides in from the left edge of its parent (the editor) and out again, holding a
    title bar and a content component (the main menu).

    While it is shown a half-transparent black layer (DismissComponent) dims the rest of the
    parent; a click on that layer, the panel's close button or the Escape key slides it out. A drag
    from the layer into the open panel, or a drag from inside it, takes the panel along to the
    left: let go after pulling it at least half its width it closes, less springs it back. The
    panel watches every mouse event of the desktop for that drag. Resizing the parent keeps the
    panel in place without animation (a slide under way ends at once). Message thread only.

    While it is shown the panel holds the keyboard: opening moves the focus to the content's first
    control; Tab and Shift+Tab go round the content's controls and then the close button, and a
    focus that lands on anything else in the window is brought back. Closing gives the focus back
    to the control that had it before (the menu button). */
class PluginSidePanel : public juce::Component,
                        public juce::ComponentListener,
                        public juce::ChangeListener,
                        private juce::FocusChangeListener
{
public:
    class DismissComponent;

    explicit PluginSidePanel (const juce::String& title);
    ~PluginSidePanel() override;

    /** Starts sliding in (true) or out (false); nothing while the panel has no parent. */
    void showOrHide (bool show);
    bool isPanelShowing() const noexcept { return isShowing; }

    /** Replaces the title-bar component (deleting an owned old one); keepDismissButton decides
        whether the close button stays on it. */
    void setTitleBarComponent (juce::Component* component, bool keepDismissButton, bool owned);
    /** Replaces the content component (deleting an owned old one). */
    void setContent (juce::Component* component, bool owned);
    void setDismissOnClickOutside (bool on);

    juce::Component* getTitleBarComponent() const noexcept { return titleBar.get(); }
    juce::Component* getContent() const noexcept { return content.get(); }
    juce::DrawableButton* getDismissButton() const noexcept { return dismissButton.get(); }
    DismissComponent* getDismissComponent() const noexcept { return dismissComponent.get(); }
    const juce::Label& getTitleLabel() const noexcept { return titleLabel; }
    bool isDraggingToCloseNow() const noexcept { return isDraggingToClose; }

    /** The panel's bounds in a parent of the given size, shown or hidden. */
    juce::Rectangle<int> calculateBoundsInParent (int parentWidth, int parentHeight, bool shown) const;

    /** Called whenever the panel moves. */
    std::function<void()> onPanelMove;
    /** Called when a slide has ended, with the new shown state. */
    std::function<void (bool shown)> onPanelShowHide;

    int shadowWidth = 15;
    int titleBarHeight = 30;
    bool animate = true;

    static constexpr int defaultPanelWidth = 250;
    static constexpr int slideMilliseconds = 250;
    /** How far a press inside the panel must move to take the panel along. */
    static constexpr int dragStartDistance = 5;

    //==============================================================================
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void moved() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void setBoundsInParent();
    void globalFocusChanged (juce::Component* focused) override;

    juce::Component::SafePointer<juce::Component> parent;
    juce::OptionalScopedPointer<juce::Component> titleBar;
    juce::OptionalScopedPointer<juce::Component> content;
    juce::Label titleLabel;
    std::unique_ptr<juce::DrawableButton> dismissButton;
    juce::Rectangle<int> shadowArea;
    bool isOnLeft = true;
    bool isShowing = false;
    int panelWidth = defaultPanelWidth;
    juce::Rectangle<int> startingBounds;
    bool isDraggingToClose = false;
    int dragAnchorX = 0;   // in the parent: where a pull of 0 is
    int amountMoved = 0;
    bool shouldShowDismissButton = true;
    bool dismissOnClickOutside = true;
    std::unique_ptr<DismissComponent> dismissComponent;
    juce::Component::SafePointer<juce::Component> focusBefore;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSidePanel)
};

//==============================================================================
/** The dim layer behind the open panel, in the panel's parent: it covers the whole parent from
    the start of a slide-in until the panel has left the parent again, whatever its size, and a
    click on it closes the panel (on the release, so that a press may also start a drag). */
class PluginSidePanel::DismissComponent : public juce::Component,
                                          public juce::ComponentListener
{
public:
    explicit DismissComponent (PluginSidePanel& owner);
    ~DismissComponent() override;

    /** Covers the parent while the panel overlaps it (or always when forced), else shrinks to nothing. */
    void updateArea (bool force);

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

private:
    PluginSidePanel& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DismissComponent)
};
} // namespace cmn
