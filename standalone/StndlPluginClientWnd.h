#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

namespace cmn
{
class StndlPluginFrameWnd;
class StndlPluginHolder;

/** The content of the standalone window: the processor's editor (a generic one when the
    processor has none) under a banner that tells the user when the audio input is muted against
    feedback, or when no audio device could be opened. The editor's size decides the client's
    (plus the banner's row of 30 pixels, kept while the banner is hidden, so that showing or hiding
    it moves nothing) and its size limits become the window's.

    An editor that implements StandaloneControls gets the standalone-only main-menu entries and is
    told whether the input is muted. Message thread only. */
class StndlPluginClientWnd : public juce::Component,
                             private juce::Value::Listener,
                             private juce::ComponentListener,
                             private juce::ChangeListener
{
public:
    class NotificationArea;

    static constexpr int bannerHeight = 30;

    /** Texts of the banner. */
    static constexpr const char* inputMutedText = "Audio input is muted to avoid feedback loop...";
    static constexpr const char* noDeviceText = "No audio device is open: click here to choose one...";

    /** The smallest size the generic editor opens at: room for the audio settings dialog. */
    static constexpr int genericEditorMinWidth = 560, genericEditorMinHeight = 640;

    explicit StndlPluginClientWnd (StndlPluginFrameWnd& owner);
    ~StndlPluginClientWnd() override;

    /** Shows or hides the banner for a muted input, relays out and tells the editor. */
    void inputMutedChanged (bool muted);

    /** The banner's button: the audio settings over the editor when it is the framework's own
        (or when no device is open); with any other editor the input is simply unmuted. */
    void showAudioSettings();

    /** The audio settings dialog, over the editor: the framework's editor draws itself and its
        children through an OpenGL surface that covers its area of the window, so a dialog over
        that area must be the editor's own child to be seen. */
    void showAudioSettingsDialog();

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }
    NotificationArea& getNotificationArea() noexcept { return *notification; }
    bool isNotificationShowing() const noexcept;

    /** The banner's row while the banner is hidden: in the colour of the title bar and the
        editor's toolbar around it, so that it reads as part of the window's top. */
    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

private:
    void valueChanged (juce::Value&) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Shows the banner with the text that applies, sizes the client to the editor and carries the
        editor's size limits over to the window. */
    void updateLayout();
    juce::Rectangle<int> getEditorAreaInParent() const;

    StndlPluginFrameWnd& owner;
    StndlPluginHolder& holder;
    std::unique_ptr<NotificationArea> notification;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Value inputMutedValue;
    bool shouldShowNotification = false;
    bool deviceMissing = false;
    bool updating = false;
    juce::Point<int> laidOutEditorSize { -1, -1 };   // the editor at the last layout

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginClientWnd)
};

/** The banner above the editor: one button across it; a click opens the audio settings. */
class StndlPluginClientWnd::NotificationArea : public juce::Component
{
public:
    explicit NotificationArea (StndlPluginClientWnd& owner);
    ~NotificationArea() override;

    void setText (const juce::String& text);
    juce::TextButton& getButton() noexcept { return button; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class ButtonLookAndFeel;

    std::unique_ptr<ButtonLookAndFeel> buttonLookAndFeel;
    juce::TextButton button;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationArea)
};
} // namespace cmn
