#pragma once

#include "ui/FullClientDialog.h"

#include <memory>

namespace cmn
{
class PluginProcessor;

/** A ready-made dialog content in the manner of juce::AlertWindow: a text, an optional icon
    and a row of buttons, each with a return value handed to the result callback.

    The callback is owned by the box. A button delivers its value once: it closes the hosting
    dialog, calls the callback and deletes it; a box that is destroyed before any button was
    used (closed with the dismiss button, or its editor closed) deletes the callback unused.

    Escape does what the box's cancelling button does: the button added with Escape as one of its
    keys or, without one, the only button. The box opens with the focus ringed on that same
    button (the first one when there is none), and Return presses a button only while it wears
    the ring. */
class FullClientDialog::MessageBox : public juce::Component,
                                     public IDefaultFocusContent
{
public:
    static constexpr int maxMessageLength = 2048;

    /** Icon types, numbered as juce::MessageBoxIconType. */
    static constexpr int noIcon = 0, questionIcon = 1, warningIcon = 2, infoIcon = 3;

    MessageBox (const juce::String& message, int iconType);
    ~MessageBox() override;

    /** Adds a button; invalid keys add no shortcut. Escape among the keys makes it the button
        Escape presses. */
    void addButton (const juce::String& text, int returnValue,
                    const juce::KeyPress& shortcutKey1 = {}, const juce::KeyPress& shortcutKey2 = {});

    /** Takes ownership; a previous callback is deleted. */
    void setResultCallback (juce::ModalComponentManager::Callback* callback);
    bool hasResultCallback() const noexcept { return resultCallback != nullptr; }

    void updateLayout (bool onlyIncreaseSize);

    /** The width each button gets: with one or two buttons all share the widest one's width. */
    juce::Array<int> getButtonWidths();

    const juce::String& getMessage() const noexcept { return text; }
    int getIconType() const noexcept { return iconType; }
    int getNumButtons() const noexcept { return buttons.size(); }
    juce::TextButton* getButton (int index) const noexcept { return buttons[index]; }
    juce::Rectangle<int> getTextArea() const noexcept { return textArea; }

    /** The button Escape presses, or null when the box has none. */
    juce::TextButton* getEscapeButton() const noexcept;

    /** The button the focus starts on: the cancelling one, else the first. */
    juce::Component* getDefaultFocusComponent() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void deliverResult (juce::TextButton& button);
    juce::Rectangle<int> getAvailableArea() const;

    juce::String text;
    juce::TextLayout textLayout;
    juce::Rectangle<int> textArea;
    juce::OwnedArray<juce::TextButton> buttons;
    int iconType = 0;
    juce::TextButton* escapeButton = nullptr;
    std::unique_ptr<juce::ModalComponentManager::Callback> resultCallback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageBox)
};

/** Message boxes over the current processor's editor (the most recently constructed processor).
    Each takes ownership of the callback; when no box can be shown the callback is deleted unused.
    Return the dialog, or null. */
juce::Component::SafePointer<FullClientDialog> showMessageBox (const juce::String& message,
                                                               juce::ModalComponentManager::Callback* callback,
                                                               const juce::String& buttonText);
juce::Component::SafePointer<FullClientDialog> showOkCancelMessageBox (const juce::String& message,
                                                                       juce::ModalComponentManager::Callback* callback,
                                                                       const juce::String& okText);
juce::Component::SafePointer<FullClientDialog> showOkMessageBox (const juce::String& message,
                                                                 juce::ModalComponentManager::Callback* callback);

/** The same over a given processor's own editor (what the processor's asynchronous message-box
    operations use, so a box goes to the instance that asked for it). */
juce::Component::SafePointer<FullClientDialog> showMessageBox (PluginProcessor* processor, const juce::String& message,
                                                               juce::ModalComponentManager::Callback* callback,
                                                               const juce::String& buttonText);
juce::Component::SafePointer<FullClientDialog> showOkCancelMessageBox (PluginProcessor* processor, const juce::String& message,
                                                                       juce::ModalComponentManager::Callback* callback,
                                                                       const juce::String& okText);
juce::Component::SafePointer<FullClientDialog> showOkMessageBox (PluginProcessor* processor, const juce::String& message,
                                                                 juce::ModalComponentManager::Callback* callback);
} // namespace cmn
