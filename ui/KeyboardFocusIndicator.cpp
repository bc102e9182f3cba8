#include "ui/KeyboardFocusIndicator.h"

namespace cmn
{
KeyboardFocusIndicator* KeyboardFocusIndicator::live = nullptr;

KeyboardFocusIndicator::KeyboardFocusIndicator()
{
    live = this;

    auto& desktop = juce::Desktop::getInstance();
    desktop.addFocusChangeListener (this);
    desktop.addGlobalMouseListener (this);
}

KeyboardFocusIndicator::~KeyboardFocusIndicator()
{
    cancelPendingUpdate();
    outline.reset();

    auto& desktop = juce::Desktop::getInstance();
    desktop.removeGlobalMouseListener (this);
    desktop.removeFocusChangeListener (this);

    if (live == this)
        live = nullptr;
}

void KeyboardFocusIndicator::attachTo (juce::Component& window)
{
    window.addKeyListener (this);
}

void KeyboardFocusIndicator::detachFrom (juce::Component& window)
{
    window.removeKeyListener (this);
    triggerAsyncUpdate();   // an outline inside the window goes with it
}

bool KeyboardFocusIndicator::keyPressed (const juce::KeyPress& key, juce::Component* window)
{
    if (key == juce::KeyPress (juce::KeyPress::spaceKey))
        return pressRingedButton (window);

    if (key.getKeyCode() != juce::KeyPress::tabKey)
        return false;

    // Keys reach a window's listeners before JUCE moves the focus on Tab; the outline follows
    // once the focus has moved.
    keyboardNavigation = true;
    triggerAsyncUpdate();

    // With nothing inside the window focused (or only the window itself), JUCE would move the
    // focus nowhere: Tab starts at the first control, of the topmost dialog when one is open.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (window == nullptr || (focused != nullptr && window->isParentOf (focused)))
        return false;

    auto* root = window;
    if (auto* modal = juce::Component::getCurrentlyModalComponent(); modal != nullptr && window->isParentOf (modal))
        root = modal;

    auto* first = juce::KeyboardFocusTraverser().getDefaultComponent (root);
    if (first == nullptr)
        return false;

    first->grabKeyboardFocus();
    return true;
}

bool KeyboardFocusIndicator::pressRingedButton (juce::Component* window)
{
    // A button hears Return itself; the space bar reaches the window when nothing on the way took
    // it, and presses the button only while the user can see which one it is.
    auto* button = dynamic_cast<juce::Button*> (juce::Component::getCurrentlyFocusedComponent());
    if (button == nullptr || window == nullptr || ! window->isParentOf (button) || ! button->isEnabled() || ! isRinged (*button))
        return false;

    button->triggerClick();
    return true;
}

void KeyboardFocusIndicator::ringFocusedControl()
{
    if (live == nullptr)
        return;

    live->keyboardNavigation = true;
    live->triggerAsyncUpdate();
}

bool KeyboardFocusIndicator::isRinged (const juce::Component& control)
{
    return live != nullptr && live->keyboardNavigation && control.hasKeyboardFocus (false) && control.isShowing();
}

void KeyboardFocusIndicator::answerReturnOnlyWhenRinged (juce::Button& button)
{
    // Heard before the button's own keyPressed, which would click it on Return.
    struct ReturnGuard : public juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override
        {
            return key.isKeyCode (juce::KeyPress::returnKey) && origin != nullptr && ! isRinged (*origin);
        }
    };

    static ReturnGuard guard;   // holds no state: one for every guarded button
    button.removeKeyListener (&guard);
    button.addKeyListener (&guard);
}

void KeyboardFocusIndicator::keepFocusAfterEditing (juce::Label& label)
{
    struct FocusKeeper : public juce::Label::Listener
    {
        void labelTextChanged (juce::Label*) override {}

        void editorShown (juce::Label* shown, juce::TextEditor&) override
        {
            // Embedded in a host's window, the plug-in's window may lose the X keyboard focus to
            // the host's own window right after the click that opened the editor (its window
            // manager focuses the host's top-level on every click, and the host hands the focus
            // to a window of its own): JUCE then leaves the editor unfocused and the keys go to
            // the host. Once the click is over, the editor takes the focus again.
            juce::Component::SafePointer<juce::Label> safe (shown);
            for (const int delayMs : { 0, 100, 300 })
                juce::Timer::callAfterDelay (delayMs, [safe]
                {
                    auto* editor = safe != nullptr ? safe->getCurrentTextEditor() : nullptr;
                    if (editor == nullptr || ! editor->isShowing())
                        return;
                    if (auto* peer = editor->getPeer(); peer != nullptr && ! peer->isFocused())
                        peer->grabFocus();
                    if (! editor->hasKeyboardFocus (false))
                        editor->grabKeyboardFocus();
                });
        }

        void editorHidden (juce::Label* hidden, juce::TextEditor& editor) override
        {
            // Still focused, the editor is closing on a key; the mouse or Tab has moved the focus
            // elsewhere already. The editor is deleted after this call: the label takes the
            // focus once it has gone.
            if (hidden == nullptr || ! editor.hasKeyboardFocus (false)
                || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
                return;

            juce::Component::SafePointer<juce::Label> safe (hidden);
            juce::MessageManager::callAsync ([safe]
            {
                auto* focused = juce::Component::getCurrentlyFocusedComponent();
                if (safe != nullptr && safe->isShowing() && safe->getWantsKeyboardFocus()
                    && (focused == nullptr || focused->isParentOf (safe)))
                    safe->grabKeyboardFocus();
            });
        }
    };

    static FocusKeeper keeper;   // holds no state: one for every label
    label.removeListener (&keeper);
    label.addListener (&keeper);
}

void KeyboardFocusIndicator::mouseDown (const juce::MouseEvent&)
{
    keyboardNavigation = false;
    triggerAsyncUpdate();
}

void KeyboardFocusIndicator::globalFocusChanged (juce::Component*)
{
    triggerAsyncUpdate();
}

void KeyboardFocusIndicator::handleAsyncUpdate()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (! keyboardNavigation || focused == nullptr || focused->isOnDesktop() || ! focused->isShowing())
        focused = nullptr;

    if (focused == outlined.getComponent() && (focused == nullptr) == (outline == nullptr))
        return;

    outline.reset();
    outlined = focused;

    if (focused != nullptr)
        if ((outline = focused->getLookAndFeel().createFocusOutlineForComponent (*focused)) != nullptr)
            outline->setOwner (focused);
}
} // namespace cmn
