#pragma once

#include "editor/PluginPresetCombo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace cmn
{
class PluginEditor;

/** The strip along the top of the editor. From left to right: the main-menu button; Save and
    Save as; Undo and Redo; the A and B buttons of the two comparison states and Sync; Previous
    preset; the preset combo in the middle; Next preset and Delete preset. Each button is an icon
    with a tooltip.

    The buttons' enabled and toggled states follow the processor's undo history, the A/B states
    and the current preset: they are refreshed on every change message of the undo manager or the
    combo. Save needs a user preset with some undo or redo history, Delete only a user preset.
    The combo is centred unless the buttons on its left would not fit beside it, as in a window at
    its minimum width: then it moves right of the middle.
    Inside the standalone application a further button shows while the audio input is muted
    against feedback. Opaque. Message thread only. */
class PluginToolbar : public juce::Component,
                      public juce::ChangeListener
{
public:
    explicit PluginToolbar (PluginEditor* editor);
    ~PluginToolbar() override;

    PluginPresetCombo& getCombo() const noexcept { return *combo; }

    juce::DrawableButton& getMenuButton() const noexcept { return *menuButton; }
    juce::DrawableButton& getUndoButton() const noexcept { return *undoButton; }
    juce::DrawableButton& getRedoButton() const noexcept { return *redoButton; }
    juce::DrawableButton& getSaveButton() const noexcept { return *saveButton; }
    juce::DrawableButton& getSaveAsButton() const noexcept { return *saveAsButton; }
    juce::DrawableButton* getSyncButton() const noexcept { return syncButton.get(); }
    juce::DrawableButton* getAButton() const noexcept { return aButton.get(); }
    juce::DrawableButton* getBButton() const noexcept { return bButton.get(); }
    juce::DrawableButton& getPreviousButton() const noexcept { return *previousButton; }
    juce::DrawableButton& getNextButton() const noexcept { return *nextButton; }
    juce::DrawableButton& getDeleteButton() const noexcept { return *deleteButton; }
    juce::DrawableButton& getInputMutedButton() const noexcept { return *inputMutedButton; }

    /** Shows the input-muted button while muted (the standalone application only). */
    void setInputMuted (bool muted);
    /** What a click on the input-muted button does (the standalone application's audio settings). */
    std::function<void()> onInputMutedClicked;

    /** Recomputes the buttons' enabled and toggled states now. */
    void refreshButtons();

    /** The narrowest toolbar of this height on which every button shows at its full size without
        overlapping another (the combo then sits right of the middle). Narrower, the buttons shrink. */
    int getMinimumWidth (int height) const;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    static constexpr int comboWidth = 260;

private:
    std::unique_ptr<juce::DrawableButton> makeButton (int svgId, const juce::String& tooltip, std::function<void()> action);
    /** Runs an action of the preset manager after the click, if the toolbar and the manager are
        still there then. */
    void postPresetAction (std::function<void (PluginPresetManager&)> action);
    PluginPresetManager* presetManager() const;
    /** What the buttons left of the combo need, gaps included, with no room to spare; and right of it. */
    int leftButtonsWidth (int ih) const;
    int rightButtonsWidth (int ih) const;
    /** Of the focus stops, the first usable one after `from`, else the last one before it. */
    static juce::Component* nearestEnabledStop (const std::vector<juce::Component*>& stops, const juce::Component* from);

    std::unique_ptr<PluginPresetCombo> combo;
    PluginEditor* editor;
    std::unique_ptr<juce::DrawableButton> menuButton, undoButton, redoButton, syncButton, aButton, bButton,
        previousButton, nextButton, deleteButton, saveButton, saveAsButton;
    std::unique_ptr<juce::DrawableButton> inputMutedButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginToolbar)
};
} // namespace cmn
