#pragma once

// The three preset questions shown inside the editor: the preset name of "Save Preset As", the
// save-changes question when switching away from a modified preset, and the delete
// confirmation. Each is the content of an in-editor dialog (showFullClientDialog) and hands its
// answer to the function it was given, after its dialog has closed. Closing a dialog in any
// other way (Cancel, the close button, Escape, a click outside) gives no answer.
//
// The two questions open with the keyboard focus ringed on Cancel, the answer that changes
// nothing, and their buttons answer Return only while they wear the ring.

#include "editor/PluginPresetManager.h"
#include "ui/FullClientDialog.h"

namespace cmn
{
/** "Save Preset As": the name, starting from a suggestion; Ok (or Return) saves under the text.
    Ok is disabled while the text is blank. */
class PluginPresetManager::AskUserAboutPresetName : public juce::Component
{
public:
    static constexpr const char* title = "Save Preset As";

    AskUserAboutPresetName (const juce::String& suggestedName, std::function<void (const juce::String& name)> save);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label& getLabel() noexcept { return label; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextButton& getOkButton() noexcept { return okButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

private:
    bool hasName() const;
    void ok();

    std::function<void (const juce::String&)> save;
    juce::String suggestedName;
    juce::Label label;
    juce::TextEditor nameEditor;
    juce::TextButton okButton { "Ok" }, cancelButton { "Cancel" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AskUserAboutPresetName)
};

//==============================================================================
/** "Preset has changes": Yes saves (as a new preset when the current one is not the user's),
    No drops the changes, Cancel stays. */
class PluginPresetManager::AskUserAboutSaveChanges : public juce::Component,
                                                     public IDefaultFocusContent
{
public:
    static constexpr const char* title = "Preset has changes";

    AskUserAboutSaveChanges (bool saveAsNew, std::function<void (Prompts::Answer)> answer);

    void paint (juce::Graphics&) override;
    void resized() override;
    juce::Component* getDefaultFocusComponent() override { return &cancelButton; }

    juce::String getText() const;
    juce::TextButton& getYesButton() noexcept { return yesButton; }
    juce::TextButton& getNoButton() noexcept { return noButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

private:
    void deliver (Prompts::Answer);

    bool saveAsNew;
    std::function<void (Prompts::Answer)> answer;
    juce::TextButton yesButton { "Yes" }, noButton { "No" }, cancelButton { "Cancel" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AskUserAboutSaveChanges)
};

//==============================================================================
/** "Delete Preset": Ok deletes the preset named in the question. */
class PluginPresetManager::AskUserAboutDelete : public juce::Component,
                                                public IDefaultFocusContent
{
public:
    static constexpr const char* title = "Delete Preset";

    AskUserAboutDelete (const juce::String& presetName, std::function<void()> confirm);

    void paint (juce::Graphics&) override;
    void resized() override;
    juce::Component* getDefaultFocusComponent() override { return &cancelButton; }

    juce::String getText() const;
    juce::TextButton& getOkButton() noexcept { return okButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

private:
    juce::String presetName;
    std::function<void()> confirm;
    juce::TextButton okButton { "Ok" }, cancelButton { "Cancel" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AskUserAboutDelete)
};
} // namespace cmn
