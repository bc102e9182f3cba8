#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
/** Shows which control has the keyboard focus while the user moves it with the keyboard.

    Tab (or Shift+Tab) pressed in a window it watches turns the indicator on: the focused control,
    and each control the focus moves to after it, gets the look-and-feel's focus outline
    (createFocusOutlineForComponent). A mouse press anywhere turns it off until the next Tab, so a
    control clicked with the mouse shows none. Windows are watched while attached (the editor
    and the standalone application's window attach themselves); keys inside them, dialogs
    included, pass on untouched, except a Tab while nothing inside the window has the focus: it
    focuses the window's first control (the topmost dialog's, when one is open); and the space
    bar that no control took: it presses the focused button while it wears the ring, as Return
    does.

    One per process through juce::SharedResourcePointer, shared by every open editor. Message
    thread only. */
class KeyboardFocusIndicator : private juce::FocusChangeListener,
                               private juce::MouseListener,
                               private juce::KeyListener,
                               private juce::AsyncUpdater
{
public:
    KeyboardFocusIndicator();
    ~KeyboardFocusIndicator() override;

    void attachTo (juce::Component& window);
    void detachFrom (juce::Component& window);

    /** The control that shows the outline now, or null. */
    juce::Component* getOutlinedComponent() const noexcept { return outlined.getComponent(); }

    /** Rings whatever has the keyboard focus now, as if Tab had brought it there: a dialog that
        opens on its default button shows which one Return presses, however it was opened, and a
        control that moves the focus with other keys (arrows) shows where it went. Nothing while
        no indicator exists. */
    static void ringFocusedControl();

    /** True when `control` has the keyboard focus and the ring shows it (or will, once the
        pending update has run): what the user can see Return or the space bar would press. */
    static bool isRinged (const juce::Component& control);

    /** Makes a button answer Return only while it wears the ring: a question that destroys
        something never acts through a focus the user cannot see. The button keeps its mouse
        clicks and shortcuts. */
    static void answerReturnOnlyWhenRinged (juce::Button& button);

    /** Makes an editable label keep the keyboard focus when its editor closes on Return or
        Escape: the focus goes back to the label itself (ringed while the keyboard is in use), so
        the next Tab goes on from there. An editor closed by Tab or by the mouse leaves the focus
        where that took it. */
    static void keepFocusAfterEditing (juce::Label& label);

private:
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    bool pressRingedButton (juce::Component* window);
    void mouseDown (const juce::MouseEvent&) override;
    void globalFocusChanged (juce::Component*) override;
    void handleAsyncUpdate() override;

    static KeyboardFocusIndicator* live;   // the process's one instance, while it exists

    bool keyboardNavigation = false;
    juce::Component::SafePointer<juce::Component> outlined;
    std::unique_ptr<juce::FocusOutline> outline;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardFocusIndicator)
};
} // namespace cmn
