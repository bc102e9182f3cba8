#pragma once

#include "ui/KeyboardFocusIndicator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace cmn
{
/** Marker for components that keep receiving mouse events while an in-editor dialog is modal. */
class IDraggableComponent
{
public:
    virtual ~IDraggableComponent() = default;
};

/** A dialog content with a default control (its default button): the keyboard focus starts on
    it, wearing the focus ring, when the dialog opens. Contents without one start on their first
    control, without a ring. */
class IDefaultFocusContent
{
public:
    virtual ~IDefaultFocusContent() = default;

    /** The control the focus starts on, or null for the first one. */
    virtual juce::Component* getDefaultFocusComponent() = 0;
};

/** The dialog's close button: a cross on the title strip's right end. */
class DismissButton : public juce::Button
{
public:
    DismissButton();

    void clicked() override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Path cross;
    float disabledAlpha = 0.6f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DismissButton)
};

/** The in-editor modal overlay: covers its parent (the editor), optionally dims it, draws a framed
    panel with a title strip and a drop shadow around one hosted content component, lets the user
    drag that content around, and runs modally through juce::ModalComponentManager.

    Open one with showFullClientDialog and close it with closeFullClientDialog; closing is always
    asynchronous. The dialog is owned by its modal callback, which the modal manager deletes once
    the modal state has ended; the dialog owns the content. The parent is never stored: the dialog
    reaches it through the component hierarchy, and when the parent goes away the modal state is
    cancelled and the dialog is deleted with its content. Message thread only.

    The keyboard stays inside an open dialog: Tab and Shift+Tab go round its controls (a key
    that arrives while the focus is elsewhere brings it to the first or last of them), and the
    controls behind it take no key. Closed, it gives the focus back to the control that had it
    when it opened.

    The content opens centred and then keeps its place in the parent's window, where the user
    dragged it, whatever the parent does inside that window: a banner shown or hidden above the
    editor moves it, the window manager resizes it (late, and more than once, while a resize the
    window asked for is on its way), the user resizes the window. So a control of the dialog never
    jumps away from under the pointer that used it. It only moves as far as it must to stay inside
    a parent that has become smaller, and goes back when there is room again. */
class FullClientDialog : public juce::Component,
                         private juce::ComponentListener
{
public:
    class MessageBox;
    struct Callback;

    static constexpr int closeCommandId = 0x3e93fe4b;
    static constexpr int margin = 20;

    ~FullClientDialog() override;

    juce::Component* getContent() const noexcept { return content.get(); }
    DismissButton* getDismissButton() const noexcept { return dismissButton.get(); }
    int getTitleHeight() const noexcept { return titleHeight; }
    bool isDimming() const noexcept { return dimAmount > 0.0f; }
    bool closesOnOutsideClick() const noexcept { return showDismiss && closeOnOutsideClick; }

    /** Recomputes the frame (content, title strip and margin) and caches it. */
    juce::Rectangle<int> getFrameBounds();
    void placeDismissButton();
    void updateFramePath();

    //==============================================================================
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;
    void parentSizeChanged() override;
    void parentHierarchyChanged() override;
    void handleCommandMessage (int commandId) override;
    bool canModalEventBeSentToComponent (const juce::Component* target) override;
    void inputAttemptWhenModal() override;

private:
    friend juce::Component::SafePointer<FullClientDialog> showFullClientDialog (juce::Component*, const juce::String&, juce::Component*,
                                                                                bool, bool, float);

    FullClientDialog (juce::Component& parent, const juce::String& title, juce::Component* content,
                      bool showDismissButton, bool closeOnOutsideClick, float dimAmount);

    void clampContentPosition();
    /** Focuses the content's default control (ringed), or its first one. */
    void focusContent (bool ringDefault);
    void closeOrBringToFront();
    /** Where the parent sits in its window (its top-level component). */
    juce::Point<int> getParentOffsetInWindow() const;
    /** Keeps the content's top-left corner in the window's coordinates: a stable origin, which
        neither the parent's moves nor its resizes change. */
    void rememberContentPlace();
    /** Puts the content back at its place in the window, kept inside the dialog. */
    void restoreContentPlace();
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    std::unique_ptr<juce::Component> content;
    juce::Rectangle<int> frameBounds;
    juce::Rectangle<int> lastSize;
    std::unique_ptr<DismissButton> dismissButton;
    float dimAmount = 0.0f;
    bool showDismiss = false;
    bool closeOnOutsideClick = false;
    int titleHeight = 0;
    juce::Path framePath;
    juce::Image shadowImage;
    bool dragging = false;
    juce::ComponentDragger dragger;
    juce::ComponentBoundsConstrainer constrainer;
    juce::Component::SafePointer<juce::Component> watchedParent;   // only to stop listening to it
    std::optional<juce::Point<int>> placeInWindow;
    bool placingContent = false;
    juce::Component::SafePointer<juce::Component> focusBefore;
    juce::SharedResourcePointer<KeyboardFocusIndicator> focusIndicator;   // rings the focus while the dialog is open

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FullClientDialog)
};

/** Opens a dialog over `parent` hosting `content`, whose ownership passes to the dialog in every
    case: with a null parent the content is deleted and nothing is shown. A null content creates
    nothing. A dialog stacked over another one on the same parent never dims. Returns the new
    dialog, or null. */
juce::Component::SafePointer<FullClientDialog> showFullClientDialog (juce::Component* parent, const juce::String& title,
                                                                     juce::Component* content, bool showDismissButton,
                                                                     bool closeOnOutsideClick, float dimAmount);

/** Posts the close command to a dialog; nothing happens when it is gone by then. */
void closeFullClientDialog (juce::Component* dialog);

/** Closes the dialog that hosts `content` (the first FullClientDialog among its parents), if any. */
bool closeHostingFullClientDialog (juce::Component* content);

/** Closes whatever hosts `component`: the first juce::DialogWindow among its parents leaves its
    modal state (result 0); without one, the first FullClientDialog among its parents is closed.
    A null component does nothing. */
void closeHostingDialog (juce::Component* component);

/** Installs, once per process, the presenter through which the processor shows its in-editor
    dialogs and message boxes. The editor calls it; it is also installed when this file's code is
    linked into a program (static initialisation), so calling it again is harmless. */
void installDialogPresenter();
} // namespace cmn
