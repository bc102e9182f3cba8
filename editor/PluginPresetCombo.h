#pragma once

#include "editor/PluginPresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
/** The toolbar's preset selector. Its popup is a nested menu of the preset tree: sub-folders as
    sub-menus, the user's presets inline below a separator at the end, the current preset ticked
    (and the sub-menu entry that holds it). A modified current preset is marked with "*".

    It never loads a preset itself: every choice goes to the editor's preset manager
    (PluginPresetManager::selectPreset), which asks about unsaved changes first; the manager in
    turn tells the combo what to show (PluginPresetManager::Selector). The combo's own item list
    holds the same presets flat, with a heading for each group, and gives the displayed text.

    Every time the manager tells it something, the combo sends a change message (the toolbar
    refreshes its buttons on it). Opaque. Message thread only. */
class PluginPresetCombo : public juce::ComboBox,
                          public juce::ChangeBroadcaster,
                          public PluginPresetManager::Selector
{
public:
    /** owner is the editor: the popup opens inside it, and choices go to its preset manager. */
    explicit PluginPresetCombo (juce::Component* owner);
    ~PluginPresetCombo() override;

    /** The menu the popup shows now: a copy of the preset menu (or of the flat list when the
        preset menu is empty) with the selected preset ticked, or a disabled "no choices" item. */
    juce::PopupMenu createPopupMenu();

    /** Ticks the item with selectedId at every depth and every sub-menu entry that holds it;
        true when anything in menu was ticked. */
    static bool tickMatchingItems (int selectedId, juce::PopupMenu& menu);

    /** The popup's result: 0 (dismissed) does nothing; otherwise the owner's preset manager
        selects the preset (without a manager the combo selects the item itself). */
    static void presetMenuFinished (int result, PluginPresetCombo* combo);

    /** Whether the menu holds an item that is not a separator (at its top level). */
    static bool hasRealItems (const juce::PopupMenu& menu);

    const juce::PopupMenu& getPresetMenu() const noexcept { return presetMenu; }
    bool isPresetModified() const noexcept { return presetModified; }

    // PluginPresetManager::Selector
    void presetListChanged (const juce::XmlElement& presetTree, const juce::String& currentUid) override;
    void presetListNotices (const juce::StringArray& notices) override;
    bool takesBuiltLists() const override { return true; }
    void presetListBuilt (juce::PopupMenu flatList, juce::PopupMenu menu, int selectedId) override;
    void showCurrentPreset (int itemId, bool isModified) override;
    void showUnlistedPreset (const juce::String& name, bool isModified) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void showPopup() override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    PluginPresetManager* findPresetManager() const;
    juce::Label* findLabel() const;

    juce::PopupMenu presetMenu;
    juce::StringArray notices;   // shown above the presets, as headings that cannot be chosen
    juce::Component::SafePointer<juce::Component> ownerComponent;
    bool presetModified = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPresetCombo)
};
} // namespace cmn
