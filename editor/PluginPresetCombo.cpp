/*
 * Implements the toolbar's preset selector, which holds the presets twice: as the ComboBox's own
 * flat item list and as a nested popup menu. The manager fills both in one of two ways.
 * presetListChanged walks the XML tree through fillPresetMenu, with any stored notices placed
 * first as headings. presetListBuilt swaps in two menus that are already built. showCurrentPreset
 * and showUnlistedPreset then set the selection, the shown name and the modified mark. showPopup
 * opens a ticked copy of the nested menu inside the owner and routes the result through
 * presetMenuFinished to the manager; paint draws the text, the mark and the arrow itself.
 */
#include "editor/PluginPresetCombo.h"

#include "editor/PluginEditor.h"
#include "ui/PluginLookAndFeel.h"

namespace cmn
{
namespace
{
// The shared look-and-feel instance; its colours and fonts are read again on every paint.
PluginLookAndFeel& palette()
{
    return *PluginLookAndFeel::getInstance();
}

// Margins in pixels that the name is drawn between, so a 200 px combo leaves 200 - 20 - 30 = 150
// px for the text.
constexpr int markWidth = 20;      // the "*" on the left
constexpr int arrowSpace = 30;     // the arrow on the right
} // namespace

//==============================================================================
PluginPresetCombo::PluginPresetCombo (juce::Component* owner)
    : ownerComponent (owner)
{
    setOpaque (true);
}

PluginPresetCombo::~PluginPresetCombo() = default;

PluginPresetManager* PluginPresetCombo::findPresetManager() const
{
    // Null when the owner has been deleted (the SafePointer is then cleared) or is not a
    // PluginEditor; callers then fall back or do nothing.
    auto* editor = dynamic_cast<PluginEditor*> (ownerComponent.getComponent());
    return editor != nullptr ? editor->getPresetManager() : nullptr;
}

juce::Label* PluginPresetCombo::findLabel() const
{
    // Returns the first Label child, which is the ComboBox's own text label, or null when there is
    // none.
    for (auto* child : getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

//==============================================================================
void PluginPresetCombo::presetListChanged (const juce::XmlElement& presetTree, const juce::String& currentUid)
{
    // Both lists are rebuilt from nothing; clearing without notification keeps listeners from
    // reacting to the empty state.
    clear (juce::dontSendNotification);
    presetMenu.clear();

    // That the list is still being read, or that something in a folder was not read.
    for (const auto& notice : notices)
    {
        addSectionHeading (notice);
        presetMenu.addSectionHeader (notice);
    }

    // Stays 0 when no listed preset has currentUid; clear has already deselected, so nothing is
    // selected then.
    int selectedId = 0;
    PluginPresetManager::fillPresetMenu (currentUid, presetTree, *this, selectedId, &presetMenu);
    if (selectedId > 0)
        setSelectedId (selectedId, juce::dontSendNotification);

    sendChangeMessage();
}

void PluginPresetCombo::presetListBuilt (juce::PopupMenu flatList, juce::PopupMenu menu, int selectedId)
{
    // Swapped in whole: the combo's item list is its root menu.
    std::swap (*getRootMenu(), flatList);
    std::swap (presetMenu, menu);
    // A negative id is clamped to 0, which leaves nothing selected.
    setSelectedId (juce::jmax (0, selectedId), juce::dontSendNotification);

    sendChangeMessage();
}

void PluginPresetCombo::presetListNotices (const juce::StringArray& newNotices)
{
    // Only stored here: notices are shown by the next presetListChanged, and presetListBuilt does
    // not use them.
    notices = newNotices;
}

void PluginPresetCombo::showCurrentPreset (int itemId, bool isModified)
{
    // Compared first so that repeated reports neither re-select nor repaint; the mark repaints
    // only when the flag actually flips.
    if (getSelectedId() != itemId)
        setSelectedId (itemId, juce::dontSendNotification);

    if (presetModified != isModified)
    {
        presetModified = isModified;
        repaint();
    }

    sendChangeMessage();
}

void PluginPresetCombo::showUnlistedPreset (const juce::String& name, bool isModified)
{
    // No item is selected, and the name box keeps the name of what is loaded (set on the box
    // itself: the combo's setText would select a listed preset of the same name).
    if (getSelectedId() != 0)
        setSelectedId (0, juce::dontSendNotification);
    const auto text = name.isNotEmpty() ? name : juce::String (presets::unnamedPresetLabel);
    // The label is set and the combo repainted only when the text differs.
    if (auto* label = findLabel(); label != nullptr && label->getText() != text)
    {
        label->setText (text, juce::dontSendNotification);
        repaint();
    }

    if (presetModified != isModified)
    {
        presetModified = isModified;
        repaint();
    }

    sendChangeMessage();
}

//==============================================================================
bool PluginPresetCombo::hasRealItems (const juce::PopupMenu& menu)
{
    // Only the top level is scanned, so a sub-menu entry counts as an item; a menu of separators
    // alone counts as empty.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            return true;
    return false;
}

bool PluginPresetCombo::tickMatchingItems (int selectedId, juce::PopupMenu& menu)
{
    bool anyTicked = false;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        // Every item's tick is reassigned, which clears ticks left from an earlier call. A
        // sub-menu entry is ticked when anything inside it is; for example, selected id 7 inside
        // "Bass" ticks both item 7 and the "Bass" entry. Id 0 never ticks.
        item.isTicked = item.subMenu != nullptr ? tickMatchingItems (selectedId, *item.subMenu)
                                                : (item.itemID != 0 && item.itemID == selectedId);
        anyTicked = anyTicked || item.isTicked;
    }
    return anyTicked;
}

juce::PopupMenu PluginPresetCombo::createPopupMenu()
{
    const bool fromPresetMenu = hasRealItems (presetMenu);
    // A copy, so that ticking never touches the stored menus.
    auto menu = fromPresetMenu ? presetMenu : *getRootMenu();

    if (! hasRealItems (menu))
    {
        // This item is disabled, so its id 1 never comes back as a result.
        menu.addItem (1, getTextWhenNoChoicesAvailable(), false, false);
        return menu;
    }

    tickMatchingItems (getSelectedId(), menu);
    return menu;
}

void PluginPresetCombo::showPopup()
{
    // Opened through the combo's own mouse and key handling, which has marked the popup active.
    auto menu = createPopupMenu();
    auto& lf = getLookAndFeel();
    menu.setLookAndFeel (&lf);

    auto options = juce::PopupMenu::Options().withTargetComponent (this);
    if (auto* label = findLabel())
        options = lf.getOptionsForComboBoxPopupMenu (*this, *label);

    // Inside the editor, not as a window of its own.
    if (ownerComponent != nullptr)
        options = options.withParentComponent (ownerComponent.getComponent());

    // forComponent passes a null combo if the combo is deleted while the menu is open, and
    // presetMenuFinished checks for that.
    menu.showMenuAsync (options, juce::ModalCallbackFunction::forComponent (presetMenuFinished, this));
}

void PluginPresetCombo::presetMenuFinished (int result, PluginPresetCombo* combo)
{
    if (combo == nullptr)
        return;

    // Ends the popup state the combo entered on opening, whether or not anything was chosen.
    combo->hidePopup();
    if (result == 0)
        return;

    if (auto* manager = combo->findPresetManager())
        manager->selectPreset (result);
    else
        combo->setSelectedId (result, juce::sendNotificationAsync);
}

bool PluginPresetCombo::keyPressed (const juce::KeyPress& key)
{
    // The arrow keys step through the presets like the toolbar's Previous and Next, through the
    // manager; the combo never changes its selection on its own.
    const bool previous = key == juce::KeyPress::upKey || key == juce::KeyPress::leftKey;
    const bool next = key == juce::KeyPress::downKey || key == juce::KeyPress::rightKey;
    if (previous || next)
    {
        if (auto* manager = findPresetManager())
            previous ? manager->selectPreviousPreset() : manager->selectNextPreset();
        // The key is consumed even without a manager, so the base ComboBox never moves the
        // selection itself.
        return true;
    }

    return juce::ComboBox::keyPressed (key);
}

//==============================================================================
void PluginPresetCombo::paint (juce::Graphics& g)
{
    auto& lf = palette();
    const int w = getWidth(), h = getHeight();

    // Square corners inside a property panel's choice row, 3 px rounding everywhere else.
    const float corner = findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr ? 0.0f : 3.0f;
    g.setColour (lf.windowBackgroundColour);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, corner);

    g.setColour (lf.outlineColour);
    // The half-pixel offset puts the 1 px outline on whole pixels; jmax stops a zero-sized combo
    // from producing a negative rectangle.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0), corner, 1.0f);

    if (presetModified)
    {
        g.setColour (lf.highlightColour);
        g.setFont (lf.boldFont);
        g.drawText ("*", 0, 0, markWidth, h, juce::Justification::centred, true);
    }

    auto* label = findLabel();
    if (label == nullptr || ! label->isBeingEdited())
    {
        auto text = getText();
        if (text.isEmpty())
            text = getTextWhenNothingSelected();

        // Long names end before the arrow.
        g.setColour (lf.textColour);
        g.setFont (lf.regularFont);
        g.drawFittedText (text, markWidth, 0, juce::jmax (0, w - markWidth - arrowSpace), h,
                          juce::Justification::centredLeft, 1, 0.0f);
    }

    // A chevron 14 px wide and 5 px tall. For h = 24, mid is 12 and the points are (w-27, 10),
    // (w-20, 15), (w-13, 10); h / 2 is integer division, so odd heights round down.
    const float mid = (float) (h / 2);
    juce::Path arrow;
    arrow.startNewSubPath ((float) w - 27.0f, mid - 2.0f);
    arrow.lineTo ((float) w - 20.0f, mid + 3.0f);
    arrow.lineTo ((float) w - 13.0f, mid - 2.0f);
    // Drawn at 0.2 alpha while disabled.
    g.setColour (lf.textColour.withAlpha (isEnabled() ? 0.9f : 0.2f));
    g.strokePath (arrow, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void PluginPresetCombo::resized()
{
    // The text is drawn by paint alone.
    if (auto* label = findLabel())
        label->setBounds ({});
}
} // namespace cmn
