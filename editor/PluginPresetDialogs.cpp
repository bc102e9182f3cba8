// The preset selector's menu filling, the three preset questions shown inside the editor, and
// the default presentation of those questions.

#include "editor/PluginPresetDialogs.h"

#include "editor/PluginPresetCombo.h"
#include "editor/PluginPresetKeys.h"
#include "ui/FullClientDialog.h"
#include "ui/PluginLookAndFeel.h"

#include <initializer_list>

namespace cmn
{
namespace
{
PluginLookAndFeel& palette()
{
    return *PluginLookAndFeel::getInstance();
}

// How strongly the editor behind each preset dialog is dimmed; passed to showFullClientDialog.
constexpr float dialogDim = 0.25f;

/** Lays out a row of buttons along the bottom of inner: 3 units wide each, a unit apart, the
    first 2 units in, where a unit is inner's width / units; each is clipped to what is left.
    Returns what lies above the row. */
juce::Rectangle<int> layOutButtonRow (juce::Rectangle<int> inner, int units, std::initializer_list<juce::Button*> buttons)
{
    // Example: an inner width of 380 with 10 units gives u = 38, so the first button starts 76 px
    // in and each button is 114 px wide with 38 px between them.
    const int u = inner.getWidth() / units;
    // The row is at most 24 px tall; a shorter inner area gives all its height to the row.
    auto row = inner.removeFromBottom (juce::jmin (24, inner.getHeight()));
    row.removeFromLeft (juce::jmin (2 * u, row.getWidth()));

    bool first = true;
    for (auto* button : buttons)
    {
        // The one-unit gap goes only between buttons, never before the first one.
        if (! first)
            row.removeFromLeft (juce::jmin (u, row.getWidth()));
        first = false;
        button->setBounds (row.removeFromLeft (juce::jmin (3 * u, row.getWidth())));
    }
    return inner;
}

/** The question dialogs' face: a question mark on the left and the text beside it. */
void paintQuestion (juce::Graphics& g, int w, int h, const juce::String& text, int maximumLines, float minimumScale)
{
    auto& lf = palette();
    g.fillAll (lf.windowBackgroundColour);

    // c and d are the width and height left after 10 px margins, with up to 40 px more taken off
    // the bottom of d. s is the side of the icon square and k an inset of d / 6. At 600 x 180: c =
    // 580, d = 120, s = 120, k = 20, so the icon fits in an 80 x 80 box at (30, 30) and the text
    // starts at x = 130.
    const int c = juce::jmax (w - 20, 0);
    const int d = juce::jmax (h - juce::jmin (h, 40) - 20, 0);
    const int s = juce::jmin (c, d);
    const int k = d / 6;

    const juce::Rectangle<float> iconBox ((float) (10 + k), (float) (10 + k), (float) juce::jmax (s - 2 * k, 0),
                                          (float) juce::jmax (d - 2 * k, 0));
    juce::GlyphArrangement glyphs;
    // The glyph is 90% of the box's height, limited to a positive range so that an empty box still
    // gives a valid font.
    glyphs.addFittedText (lf.boldFont.withHeight (juce::jlimit (0.1f, 10000.0f, 0.9f * iconBox.getHeight())), "?",
                          iconBox.getX(), iconBox.getY(), iconBox.getWidth(), iconBox.getHeight(),
                          juce::Justification::centred, 1);
    juce::Path icon;
    glyphs.createPath (icon);
    g.setColour (juce::Colour (0x6600b0b9));
    g.fillPath (icon);

    g.setColour (lf.textColour);
    g.setFont (lf.regularFont);
    g.drawFittedText (text, s + 10, 30, juce::jmax (c - s, 0), juce::jmax (d - 40, 0), juce::Justification::centredLeft,
                      maximumLines, minimumScale);
}

/** Closes the dialog that hosts content, then (after it has closed) runs the answer. */
void closeAndAnswer (juce::Component& content, std::function<void()> answer)
{
    closeHostingFullClientDialog (&content);
    if (answer)
        juce::MessageManager::callAsync (std::move (answer));
}

void showInEditor (PluginPresetManager& manager, const juce::String& title, std::unique_ptr<juce::Component> dialog)
{
    // Without an editor nothing is shown: the unique_ptr deletes the content and no answer is ever
    // given. Otherwise release hands the raw pointer to showFullClientDialog.
    if (auto* editor = manager.findEditor())
        showFullClientDialog (editor, title, dialog.release(), true, true, dialogDim);
}
} // namespace

//==============================================================================
void PluginPresetManager::fillPresetMenu (const juce::String& currentUid, const juce::XmlElement& parent,
                                          juce::ComboBox& combo, int& selectedId, juce::PopupMenu* menu)
{
    // Walks the tree recursively. An element with a uid attribute is a preset and any other
    // element is a group. Each preset goes into the flat combo list and, when menu is given, into
    // the nested menu, under the same id.
    for (auto* child : parent.getChildIterator())
    {
        if (child->hasAttribute (presets::uid))
        {
            const int id = child->getIntAttribute (presets::itemId);
            if (id < 1)
                continue;   // no usable item id: never listed

            auto text = child->getStringAttribute (presets::presetName);
            if (text.isEmpty())
                text = "(Unnamed preset)";

            // Matched only when a current uid exists, so an empty uid selects nothing; if several
            // presets match, the last one wins.
            if (currentUid.isNotEmpty() && child->getStringAttribute (presets::uid) == currentUid)
                selectedId = id;

            combo.addItem (text, id);
            if (menu != nullptr)
                menu->addItem (id, text, true, false);
            continue;
        }

        // A group; an empty one is left out.
        if (child->getFirstChildElement() == nullptr)
            continue;

        const auto tag = child->getTagName();
        // Every non-empty group gets a heading in the flat list, the user group included, so
        // nested groups appear there one after another, each under its own heading.
        combo.addSectionHeading (tag);

        if (menu == nullptr)
        {
            fillPresetMenu (currentUid, *child, combo, selectedId, nullptr);
        }
        else if (! tag.equalsIgnoreCase (presets::userGroup))
        {
            juce::PopupMenu sub;
            // The sub-menu is filled first and added only if it has a non-separator item. A group
            // whose presets all lack ids still adds its heading to the flat list.
            fillPresetMenu (currentUid, *child, combo, selectedId, &sub);
            if (PluginPresetCombo::hasRealItems (sub))
                menu->addSubMenu (tag, std::move (sub));
        }
        else
        {
            // The user's presets follow inline, below a separator.
            menu->addSeparator();
            // The same menu is passed down, so the user group's presets land at this level and any
            // groups inside it become sub-menus here.
            fillPresetMenu (currentUid, *child, combo, selectedId, menu);
        }
    }
}

//==============================================================================
void PluginPresetManager::Prompts::askToSaveChanges (PluginPresetManager& manager, bool saveAsNew,
                                                     std::function<void (Answer)> answer)
{
    // Each prompt builds its content with the answer function moved into it and shows it in the
    // manager's editor under the class's title.
    showInEditor (manager, AskUserAboutSaveChanges::title,
                  std::make_unique<AskUserAboutSaveChanges> (saveAsNew, std::move (answer)));
}

void PluginPresetManager::Prompts::askPresetName (PluginPresetManager& manager, const juce::String& suggestedName,
                                                  std::function<void (const juce::String&)> save)
{
    showInEditor (manager, AskUserAboutPresetName::title,
                  std::make_unique<AskUserAboutPresetName> (suggestedName, std::move (save)));
}

void PluginPresetManager::Prompts::askToDelete (PluginPresetManager& manager, const juce::String& presetName,
                                                std::function<void()> confirm)
{
    showInEditor (manager, AskUserAboutDelete::title, std::make_unique<AskUserAboutDelete> (presetName, std::move (confirm)));
}

//==============================================================================
PluginPresetManager::AskUserAboutPresetName::AskUserAboutPresetName (const juce::String& suggested,
                                                                     std::function<void (const juce::String&)> saveFunction)
    : save (std::move (saveFunction)),
      suggestedName (suggested)
{
    auto& lf = palette();

    label.setText ("Enter name of the preset:", juce::dontSendNotification);
    label.setFont (lf.regularFont);
    label.setColour (juce::Label::textColourId, lf.textColour);
    label.setJustificationType (juce::Justification::bottomLeft);

    nameEditor.setFont (lf.regularFont);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, lf.panelBackgroundColour);
    nameEditor.setColour (juce::TextEditor::textColourId, lf.textColour);
    // Both outline colours are fully transparent, so the editor has no border, focused or not.
    nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    nameEditor.setJustification (juce::Justification::centredLeft);
    nameEditor.setText (suggestedName, false);
    nameEditor.setSelectAllWhenFocused (true);   // typing replaces the suggestion
    // Return and Ok share ok(), which refuses blank names, so Return in a blank field does
    // nothing.
    nameEditor.onReturnKey = [this] { ok(); };
    nameEditor.onTextChange = [this] { okButton.setEnabled (hasName()); };   // a blank name is no name
    // Escape closes the dialog without an answer, the same as Cancel.
    nameEditor.onEscapeKey = [this] { closeHostingFullClientDialog (this); };

    okButton.onClick = [this] { ok(); };
    cancelButton.onClick = [this] { closeHostingFullClientDialog (this); };

    addAndMakeVisible (label);
    addAndMakeVisible (nameEditor);
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);
    // Set once here for the suggested name, because setText with false sent no change callback to
    // do it.
    okButton.setEnabled (hasName());
    setSize (400, 180);
}

bool PluginPresetManager::AskUserAboutPresetName::hasName() const
{
    // A name made only of whitespace counts as blank, but ok() saves the untrimmed text.
    return nameEditor.getText().trim().isNotEmpty();
}

void PluginPresetManager::AskUserAboutPresetName::ok()
{
    if (! save || ! hasName())
        return;   // answered already, or nothing to save under

    // std::exchange empties save before the dialog closes, so a second Return or click in the
    // meantime does nothing. The name is captured now, while the editor still holds it.
    closeAndAnswer (*this, [name = nameEditor.getText(), saveFunction = std::exchange (save, {})] { saveFunction (name); });
}

void PluginPresetManager::AskUserAboutPresetName::paint (juce::Graphics& g)
{
    g.fillAll (palette().windowBackgroundColour);
}

void PluginPresetManager::AskUserAboutPresetName::resized()
{
    auto area = layOutButtonRow (getLocalBounds().reduced (10), 10, { &okButton, &cancelButton });

    // f is one text row, 1.7 font heights tall. The space above the buttons holds the label, a
    // half-row gap and the editor, and a quarter of what is left over pads the top. Example, with
    // a 15 px font in the 400 x 180 size: the space is 136 px, f = 26 and pad = (136 - 52) / 4 =
    // 21, so the label takes 21 to 47 and the editor 60 to 86.
    const int f = juce::roundToInt (1.7f * palette().regularFont.getHeight());
    const int rows = area.getHeight();
    const int pad = juce::jmax (0, (rows - 2 * f) / 4);

    area.removeFromTop (pad);
    label.setBounds (area.removeFromTop (juce::jmin (f, juce::jmax (rows - 2 * pad, 0))));
    area.removeFromTop (juce::jmin (area.getHeight(), f / 2));
    nameEditor.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), f)));
}

//==============================================================================
PluginPresetManager::AskUserAboutSaveChanges::AskUserAboutSaveChanges (bool asNew, std::function<void (Prompts::Answer)> answerFunction)
    : saveAsNew (asNew),
      answer (std::move (answerFunction))
{
    yesButton.onClick = [this] { deliver (Prompts::yes); };
    noButton.onClick = [this] { deliver (Prompts::no); };
    cancelButton.onClick = [this] { closeHostingFullClientDialog (this); };

    for (auto* button : { &yesButton, &noButton, &cancelButton })
    {
        KeyboardFocusIndicator::answerReturnOnlyWhenRinged (*button);
        addAndMakeVisible (*button);
    }
    setSize (600, 180);
}

juce::String PluginPresetManager::AskUserAboutSaveChanges::getText() const
{
    // saveAsNew changes only the wording; what Yes does is up to the answer function.
    return saveAsNew ? "Do you want to save changes as a new preset?" : "Do you want to save changes?";
}

void PluginPresetManager::AskUserAboutSaveChanges::deliver (Prompts::Answer choice)
{
    if (! answer)
        return;   // answered already

    // answer is emptied at once, so a second click before the dialog closes delivers nothing.
    closeAndAnswer (*this, [choice, answerFunction = std::exchange (answer, {})] { answerFunction (choice); });
}

void PluginPresetManager::AskUserAboutSaveChanges::paint (juce::Graphics& g)
{
    // The question is fitted to a single line.
    paintQuestion (g, getWidth(), getHeight(), getText(), 1, 0.0f);
}

void PluginPresetManager::AskUserAboutSaveChanges::resized()
{
    // Fifteen units: at the 600 px size, 580 / 15 = 38, so three 114 px buttons start 76 px in and
    // end at 494 px.
    layOutButtonRow (getLocalBounds().reduced (10), 15, { &yesButton, &noButton, &cancelButton });
}

//==============================================================================
PluginPresetManager::AskUserAboutDelete::AskUserAboutDelete (const juce::String& name, std::function<void()> confirmFunction)
    : presetName (name),
      confirm (std::move (confirmFunction))
{
    okButton.onClick = [this]
    {
        // Guarded like deliver: confirm is exchanged out, so only the first Ok counts.
        if (confirm)
            closeAndAnswer (*this, std::exchange (confirm, {}));
    };
    cancelButton.onClick = [this] { closeHostingFullClientDialog (this); };

    for (auto* button : { &okButton, &cancelButton })
    {
        KeyboardFocusIndicator::answerReturnOnlyWhenRinged (*button);
        addAndMakeVisible (*button);
    }
    setSize (500, 180);
}

juce::String PluginPresetManager::AskUserAboutDelete::getText() const
{
    // Only the template is searched for the marker; the inserted name is never scanned again.
    return juce::String ("Do you want to delete preset 'PRS'?").replace ("PRS", presetName);
}

void PluginPresetManager::AskUserAboutDelete::paint (juce::Graphics& g)
{
    // Up to two lines with no horizontal squashing, which leaves room for a long preset name.
    paintQuestion (g, getWidth(), getHeight(), getText(), 2, 1.0f);
}

void PluginPresetManager::AskUserAboutDelete::resized()
{
    // Eleven units: at 500 px, 480 / 11 = 43, so the two buttons are 129 px wide and the first
    // starts 86 px in.
    layOutButtonRow (getLocalBounds().reduced (10), 11, { &okButton, &cancelButton });
}
} // namespace cmn
