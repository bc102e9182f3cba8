#pragma once

#include "ui/FullClientDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
class PluginLatestVersionChecker;

/** The update check's message inside the editor's overlay ("Latest Version Checker"): a
    question-mark icon, the text and an "Ok" button. It carries both the up-to-date and the
    no-internet message. It opens with the focus ringed on "Ok". */
class VersionIsAppOfDateDialog : public juce::Component,
                                 public IDefaultFocusContent
{
public:
    /** Opens the message over the editor; nothing for a null editor. */
    static void show (juce::Component* editor, const juce::String& text);

    explicit VersionIsAppOfDateDialog (const juce::String& message);

    const juce::String& getMessage() const noexcept { return message; }
    juce::TextButton& getOkButton() noexcept { return okButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    juce::Component* getDefaultFocusComponent() override { return &okButton; }

private:
    juce::String message;
    juce::TextButton okButton { "Ok" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionIsAppOfDateDialog)
};

/** Offers a newer version in a window of its own: the product icon, the question, the release
    notes and OK/Cancel. OK opens the download address in the browser; nothing is downloaded.

    The dialog keeps its own copy of the address the checker found, so it never reads the checker
    again. The address comes from the network: it opens only when it is an http or https address,
    through the desktop launcher (never a shell); where no browser starts, a warning gives the
    address instead. */
class PluginLatestVersionUserDialog : public juce::Component,
                                      private juce::Button::Listener
{
public:
    /** Creates the dialog and launches it in a modal window that deletes itself when closed.
        Returns the window (for tests), or null without a checker. */
    static juce::DialogWindow* show (PluginLatestVersionChecker* checker, const juce::String& productName,
                                     const juce::String& releaseNotes);

    PluginLatestVersionUserDialog (PluginLatestVersionChecker* checker, const juce::String& productName,
                                   const juce::String& releaseNotes);
    ~PluginLatestVersionUserDialog() override;

    const juce::String& getDownloadUrl() const noexcept { return downloadUrl; }
    juce::Label& getContentLabel() noexcept { return *contentLabel; }
    juce::Label& getChangeLogLabel() noexcept { return *changeLogLabel; }
    juce::TextEditor& getChangeLog() noexcept { return *changeLog; }
    juce::TextButton& getOkButton() noexcept { return *okButton; }
    juce::TextButton& getCancelButton() noexcept { return *cancelButton; }
    bool hasIcon() const noexcept { return icon != nullptr; }

    /** What the warning says when OK could start no browser (the address is shown instead). */
    static juce::String downloadFailureText (const juce::String& address);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void buttonClicked (juce::Button*) override;

    const juce::String downloadUrl;
    std::unique_ptr<juce::Label> contentLabel;
    std::unique_ptr<juce::Label> changeLogLabel;
    std::unique_ptr<juce::TextButton> okButton;
    std::unique_ptr<juce::TextButton> cancelButton;
    std::unique_ptr<juce::TextEditor> changeLog;
    std::unique_ptr<juce::Drawable> icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLatestVersionUserDialog)
};
} // namespace cmn
