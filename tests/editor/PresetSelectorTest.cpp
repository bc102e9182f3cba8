// The preset combo and the three preset questions in a real editor on a private display: the
// menu's structure and ticks, the modified mark, choices going through the preset manager, and
// the Yes/No/Cancel flows of the questions, clicked as a user clicks them.

#include "DiskFaults.h"
#include "EditorTestSupport.h"

#include "editor/PluginPresetCombo.h"
#include "editor/PluginPresetDialogs.h"

using namespace quillet::test;
using Manager = cmn::PluginPresetManager;

namespace
{
using Rect = juce::Rectangle<int>;

/** The menu as lines: "# heading", "---", "text [x]" for a ticked item, "text >" for a sub-menu
    followed by its items indented. */
juce::StringArray describe (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.add (indent + "---");
        else if (item.isSectionHeader)
            lines.add (indent + "# " + item.text);
        else
            lines.add (indent + item.text + (item.subMenu != nullptr ? " >" : "") + (item.isTicked ? " [x]" : "")
                       + (item.isEnabled ? "" : " (disabled)"));

        if (item.subMenu != nullptr)
            lines.addArray (describe (*item.subMenu, indent + "  "));
    }
    return lines;
}

/** Records the write errors the preset operations report; everything else as in the product. */
struct ErrorRecordingPrompts : Manager::Prompts
{
    explicit ErrorRecordingPrompts (juce::StringArray& e) : errors (e) {}
    void showWriteError (const juce::String& title, const juce::String& message) override { errors.add (title + ": " + message); }
    juce::StringArray& errors;
};

/** "semitones" moves in whole steps of 1/24 (normalised). */
constexpr double changedSemitones = 22.0 / 24.0;

double semitonesInFile (const juce::File& file)
{
    auto xml = juce::XmlDocument::parse (file);
    return xml != nullptr ? xml->getDoubleAttribute ("semitones", -1.0) : -1.0;
}

class PresetSelectorTest : public EditorWithPresetsTest
{
protected:
    void SetUp() override
    {
        EditorWithPresetsTest::SetUp();
        if (IsSkipped())
            return;

        // Besides Alpha and Mine, as a user might have them: a group, an empty group, a group
        // holding only an empty group, a preset without a name and a sub-folder of "User".
        writePreset (presets.getChildFile ("Nameless.sp_preset"), "semitones=\"0.3\" is_user=\"0\"");
        writePreset (presets.getChildFile ("Bass/Deep.sp_preset"), "semitones=\"0.0\" preset_name=\"Deep\" is_user=\"0\"");
        presets.getChildFile ("Empty").createDirectory();
        presets.getChildFile ("Hollow/Inner").createDirectory();
        writePreset (presets.getChildFile ("User/Sub/Nested.sp_preset"), "semitones=\"0.6\" preset_name=\"Nested\" is_user=\"1\"");
    }

    cmn::PluginEditor& open()
    {
        auto& e = openProductEditor();
        showOnDesktop (e, { 20, 20, e.getWidth(), e.getHeight() });
        manager().setPrompts (std::make_unique<ErrorRecordingPrompts> (errors));
        return e;
    }

    Manager& manager() { return *editor->getPresetManager(); }
    cmn::PluginPresetCombo& combo() { return editor->getToolbar()->getCombo(); }

    juce::String currentName()
    {
        Manager::PresetInfo info;
        return manager().findPresetByUid (processor->getPresetUid(), info) ? info.name : juce::String ("(none)");
    }

    /** Loads the named preset and moves "semitones" away from it until the combo shows "*". */
    void loadAndModify (const juce::String& name)
    {
        ASSERT_TRUE (manager().loadPresetByItemId (itemIdOf (manager(), name)));
        pumpFor (20);
        processor->parameterState.getParameter ("semitones")->setValueNotifyingHost ((float) changedSemitones);
        ASSERT_TRUE (pumpUntil ([this] { return combo().isPresetModified(); }));
    }

    template <typename Content>
    Content* waitForDialog()
    {
        pumpUntil ([this] { return findDialogContent<Content> (*editor) != nullptr; });
        return findDialogContent<Content> (*editor);
    }

    void click (juce::Component& c) { MouseDriver (*editor).click (c); }

    /** The message box on the desktop (on Linux JUCE shows its own window for the system's), or
        null. */
    static juce::AlertWindow* findMessageBox()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return w;
        return nullptr;
    }

    static juce::AlertWindow* waitForMessageBox()
    {
        pumpUntil ([] { auto* box = findMessageBox(); return box != nullptr && box->isShowing(); }, 5000);
        return findMessageBox();
    }

    static juce::Button* findButton (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                return button;
        return nullptr;
    }

    juce::StringArray errors;
};
} // namespace

//==============================================================================
TEST_F (PresetSelectorTest, MenuNestsGroupsListsUserPresetsLastAndTicksTheCurrentPreset)
{
    open();

    // The popup: sub-folders as sub-menus (empty ones dropped), the user's presets inline after a
    // separator (their sub-folders as sub-menus), unnamed presets named so, and sorted as named.
    EXPECT_EQ (describe (combo().createPopupMenu()),
               juce::StringArray ({ "default [x]", "Bass >", "  Deep", "(Unnamed preset)", "Alpha", "---", "Sub >",
                                    "  Nested", "Mine" }));

    // The flat list: every preset once, each group's after its heading ("User" included; a group
    // holding only an empty group still has its heading).
    EXPECT_EQ (describe (*combo().getRootMenu()),
               juce::StringArray ({ "default", "# Bass", "Deep", "# Hollow", "(Unnamed preset)", "Alpha", "# User", "# Sub",
                                    "Nested", "Mine" }));
    EXPECT_EQ (combo().getText(), "default");

    // A preset inside a sub-folder ticks the sub-menu entry too.
    manager().selectPreset (itemIdOf (manager(), "Nested"));
    ASSERT_TRUE (pumpUntil ([this] { return combo().getText() == "Nested"; }));
    EXPECT_EQ (describe (combo().createPopupMenu()),
               juce::StringArray ({ "default", "Bass >", "  Deep", "(Unnamed preset)", "Alpha", "---", "Sub > [x]",
                                    "  Nested [x]", "Mine" }));
}

TEST_F (PresetSelectorTest, AComboWithoutPresetsOrManagerFallsBackToItsOwnList)
{
    cmn::PluginPresetCombo alone (nullptr);
    EXPECT_EQ (describe (alone.createPopupMenu()), juce::StringArray ({ "(no choices) (disabled)" }));

    alone.addItem ("One", 3);
    alone.addItem ("Two", 4);
    alone.setSelectedId (4, juce::dontSendNotification);
    EXPECT_EQ (describe (alone.createPopupMenu()), juce::StringArray ({ "One", "Two [x]" }));

    // Without a preset manager a choice selects the item itself.
    int changes = 0;
    alone.onChange = [&changes] { ++changes; };
    cmn::PluginPresetCombo::presetMenuFinished (3, &alone);
    pumpUntil ([&] { return changes > 0; });
    EXPECT_EQ (alone.getSelectedId(), 3);
    cmn::PluginPresetCombo::presetMenuFinished (0, &alone);
    pumpFor (20);
    EXPECT_EQ (changes, 1);
}

TEST_F (PresetSelectorTest, ModifiedMarkFollowsTheCheckAndGoesAfterSaving)
{
    open();
    ASSERT_TRUE (manager().loadPresetByItemId (itemIdOf (manager(), "Mine")));
    pumpFor (20);
    EXPECT_FALSE (combo().isPresetModified());

    processor->parameterState.getParameter ("semitones")->setValueNotifyingHost (0.5f);
    EXPECT_FALSE (combo().isPresetModified()) << "shown only after the asynchronous check";
    ASSERT_TRUE (pumpUntil ([this] { return combo().isPresetModified(); }));

    // The mark is drawn in the combo's first 20 pixels.
    auto countMarkPixels = [this]
    {
        const auto image = combo().createComponentSnapshot (combo().getLocalBounds());
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < 20; ++x)
                count += image.getPixelAt (x, y).getBlue() > 0xc0 && image.getPixelAt (x, y).getRed() < 0x90 ? 1 : 0;
        return count;
    };
    EXPECT_GT (countMarkPixels(), 0);

    // Back to the stored value: no longer modified.
    processor->parameterState.getParameter ("semitones")->setValueNotifyingHost (0.75f);
    ASSERT_TRUE (pumpUntil ([this] { return ! combo().isPresetModified(); }));

    processor->parameterState.getParameter ("semitones")->setValueNotifyingHost (0.5f);
    ASSERT_TRUE (pumpUntil ([this] { return combo().isPresetModified(); }));
    ASSERT_TRUE (manager().saveCurrentPreset());
    ASSERT_TRUE (pumpUntil ([this] { return ! combo().isPresetModified(); }));
    EXPECT_EQ (countMarkPixels(), 0);
    EXPECT_DOUBLE_EQ (semitonesInFile (mineFile), 0.5);
}

TEST_F (PresetSelectorTest, ChoicesFromThePopupGoThroughTheManager)
{
    auto& e = open();

    // Opened by a click, inside the editor; the arrow keys and Return pick the next item.
    MouseDriver (e).click (combo());
    ASSERT_TRUE (pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
    auto* popup = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    ASSERT_NE (popup, nullptr);
    EXPECT_TRUE (e.isParentOf (popup)) << "the menu opens inside the editor";
    EXPECT_TRUE (combo().isPopupActive());

    // The ticked item (default) is highlighted first: three steps down lead past Bass and the
    // unnamed preset to Alpha.
    for (int i = 0; i < 3; ++i)
        popup->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    popup->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([this] { return currentName() != "default"; }));
    EXPECT_FALSE (combo().isPopupActive());
    EXPECT_EQ (currentName(), "Alpha");
    EXPECT_EQ (combo().getText(), "Alpha");

    // The arrow keys on the combo itself step like Previous and Next: through the list, as it
    // shows the presets.
    for (const auto* expected : { "(Unnamed preset)", "Deep", "default" })
    {
        combo().keyPressed (juce::KeyPress (juce::KeyPress::upKey));
        EXPECT_TRUE (pumpUntil ([&] { return combo().getText() == expected; })) << expected << " / " << combo().getText();
    }
    EXPECT_EQ (currentName(), "default");

    // With changes, every choice asks first: another preset and the current one alike.
    loadAndModify ("Mine");
    for (const auto& target : { juce::String ("Alpha"), juce::String ("Mine") })
    {
        SCOPED_TRACE (target);
        cmn::PluginPresetCombo::presetMenuFinished (itemIdOf (manager(), target), &combo());
        auto* question = waitForDialog<Manager::AskUserAboutSaveChanges>();
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (findDialog (e)->getName(), "Preset has changes");
        EXPECT_EQ (currentName(), "Mine");
        click (question->getCancelButton());
        ASSERT_TRUE (pumpUntil ([&] { return findDialog (e) == nullptr; }));
    }

    cmn::PluginPresetCombo::presetMenuFinished (0, &combo());   // dismissed
    pumpFor (50);
    EXPECT_EQ (findDialog (e), nullptr);
    EXPECT_EQ (currentName(), "Mine");
    EXPECT_TRUE (combo().isPresetModified());
}

TEST_F (PresetSelectorTest, SaveChangesOfAUserPresetYesNoAndCancel)
{
    auto& e = open();

    enum class Answer { yes, no, cancel, escape, dismissButton };
    const struct
    {
        Answer answer;
        const char* what;
        const char* currentAfter;
        double storedAfter;
        bool modifiedAfter;
    } cases[] = {
        { Answer::yes, "Yes saves over the file, then switches", "Alpha", changedSemitones, false },
        { Answer::no, "No drops the changes and switches", "Alpha", 0.75, false },
        { Answer::cancel, "Cancel stays with the changes", "Mine", 0.75, true },
        { Answer::escape, "Escape is Cancel", "Mine", 0.75, true },
        { Answer::dismissButton, "the close button is Cancel", "Mine", 0.75, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writePreset (mineFile, "semitones=\"0.75\" preset_name=\"Mine\" is_user=\"1\"");
        manager().rebuildPresetList();
        waitForPresetList();
        loadAndModify ("Mine");

        manager().selectPreset (itemIdOf (manager(), "Alpha"));
        auto* question = waitForDialog<Manager::AskUserAboutSaveChanges>();
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (question->getText(), "Do you want to save changes?");

        switch (c.answer)
        {
            case Answer::yes:           click (question->getYesButton()); break;
            case Answer::no:            click (question->getNoButton()); break;
            case Answer::cancel:        click (question->getCancelButton()); break;
            case Answer::escape:        findDialog (e)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); break;
            case Answer::dismissButton: click (*findDialog (e)->getDismissButton()); break;
        }

        ASSERT_TRUE (pumpUntil ([&] { return findDialog (e) == nullptr; }));
        pumpUntil ([&] { return currentName() == c.currentAfter; }, 500);
        EXPECT_EQ (currentName(), c.currentAfter);
        EXPECT_NEAR (semitonesInFile (mineFile), c.storedAfter, 1e-6);
        EXPECT_EQ (manager().isCurrentPresetModified(), c.modifiedAfter);
        EXPECT_TRUE (errors.isEmpty());
    }
}

TEST_F (PresetSelectorTest, SaveChangesOfAFactoryPresetSavesAsNewAndSwitchesByUid)
{
    auto& e = open();
    loadAndModify ("Alpha");

    // Cancelling the name dialog keeps the changes and the preset.
    const int mineBefore = itemIdOf (manager(), "Mine");
    manager().selectPreset (mineBefore);
    auto* question = waitForDialog<Manager::AskUserAboutSaveChanges>();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getText(), "Do you want to save changes as a new preset?");
    click (question->getYesButton());

    auto* name = waitForDialog<Manager::AskUserAboutPresetName>();
    ASSERT_NE (name, nullptr);
    EXPECT_EQ (findDialog (e)->getName(), "Save Preset As");
    EXPECT_EQ (name->getNameEditor().getText(), "Alpha(1)") << "the current name, made unique";
    click (name->getCancelButton());
    ASSERT_TRUE (pumpUntil ([&] { return findDialog (e) == nullptr; }));
    EXPECT_EQ (currentName(), "Alpha");
    EXPECT_TRUE (manager().isCurrentPresetModified());

    // Saved as "Keep" (in User, before "Mine"): Mine's item id moves, yet Mine is selected.
    manager().selectPreset (mineBefore);
    question = waitForDialog<Manager::AskUserAboutSaveChanges>();
    ASSERT_NE (question, nullptr);
    click (question->getYesButton());
    name = waitForDialog<Manager::AskUserAboutPresetName>();
    ASSERT_NE (name, nullptr);
    name->getNameEditor().setText ("Keep");
    click (name->getOkButton());

    ASSERT_TRUE (pumpUntil ([this] { return currentName() == "Mine"; }));
    EXPECT_EQ (itemIdOf (manager(), "Mine"), mineBefore + 1);
    EXPECT_EQ (combo().getText(), "Mine");
    const auto keep = presets.getChildFile ("User/Keep.sp_preset");
    ASSERT_TRUE (keep.existsAsFile());
    EXPECT_NEAR (semitonesInFile (keep), changedSemitones, 1e-6);
    EXPECT_NEAR (processor->parameterState.getParameter ("semitones")->getValue(), 0.75f, 1e-6f);
    EXPECT_TRUE (errors.isEmpty());
}

TEST_F (PresetSelectorTest, ASaveThatFailsDoesNotSwitchAndIsReported)
{
    auto& e = open();

    // Saving over a user preset fails: the disk is full.
    loadAndModify ("Mine");
    const auto mineBefore = mineFile.loadFileAsString();
    manager().selectPreset (itemIdOf (manager(), "Alpha"));
    auto* question = waitForDialog<Manager::AskUserAboutSaveChanges>();
    ASSERT_NE (question, nullptr);
    {
        const ScopedFileSizeLimit full (16);
        ASSERT_TRUE (full.ok);
        click (question->getYesButton());
        ASSERT_TRUE (pumpUntil ([this] { return ! errors.isEmpty(); }));
    }
    EXPECT_EQ (mineFile.loadFileAsString(), mineBefore) << "the preset is whole";
    pumpFor (50);
    EXPECT_EQ (errors[0], "Write error!: Unable to write file 'Mine.sp_preset' in the folder '" + mineFile.getParentDirectory().getFullPathName()
                              + "': File too large");
    EXPECT_EQ (currentName(), "Mine");
    EXPECT_TRUE (manager().isCurrentPresetModified()) << "the changes stay";
    EXPECT_EQ (findDialog (e), nullptr);

    // Saving a factory preset as a new one fails: "User" is a file.
    errors.clear();
    loadAndModify ("Alpha");
    ASSERT_TRUE (presets.getChildFile ("User").deleteRecursively());
    writeText (presets.getChildFile ("User"), "not a folder");
    manager().selectPreset (1);
    question = waitForDialog<Manager::AskUserAboutSaveChanges>();
    ASSERT_NE (question, nullptr);
    click (question->getYesButton());
    auto* name = waitForDialog<Manager::AskUserAboutPresetName>();
    ASSERT_NE (name, nullptr);
    click (name->getOkButton());
    ASSERT_TRUE (pumpUntil ([this] { return ! errors.isEmpty(); }));
    pumpFor (50);
    EXPECT_EQ (errors[0], "Write error!: Unable to write file 'Alpha(1).sp_preset' in the folder '" + presets.getChildFile ("User").getFullPathName()
                              + "': Not a directory");
    EXPECT_EQ (currentName(), "Alpha");
    EXPECT_TRUE (manager().isCurrentPresetModified());
}

TEST_F (PresetSelectorTest, DeleteAsksWithTheNameAndReturnTypesTheName)
{
    auto& e = open();
    manager().selectPreset (itemIdOf (manager(), "Mine"));
    pumpFor (20);

    manager().askDeletePreset();
    auto* question = waitForDialog<Manager::AskUserAboutDelete>();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (findDialog (e)->getName(), "Delete Preset");
    EXPECT_EQ (question->getText(), "Do you want to delete preset 'Mine'?");
    click (question->getCancelButton());
    ASSERT_TRUE (pumpUntil ([&] { return findDialog (e) == nullptr; }));
    EXPECT_TRUE (mineFile.existsAsFile());

    manager().askDeletePreset();
    question = waitForDialog<Manager::AskUserAboutDelete>();
    ASSERT_NE (question, nullptr);
    click (question->getOkButton());
    ASSERT_TRUE (pumpUntil ([this] { return ! mineFile.exists(); }));
    pumpFor (20);
    EXPECT_EQ (currentName(), "Nested") << "the next preset is current";
    EXPECT_EQ (itemIdOf (manager(), "Mine"), 0);

    // Return in the name field is Ok.
    manager().askSavePresetAs();
    auto* name = waitForDialog<Manager::AskUserAboutPresetName>();
    ASSERT_NE (name, nullptr);
    name->getNameEditor().setText ("Typed/Fast");
    name->getNameEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([this] { return currentName() == "Fast"; }));
    EXPECT_TRUE (presets.getChildFile ("User/Typed/Fast.sp_preset").existsAsFile());
}

TEST_F (PresetSelectorTest, DialogsAreLaidOutAtTheirSizes)
{
    Manager::AskUserAboutPresetName name ("Lead", {});
    EXPECT_EQ (name.getBounds(), Rect (0, 0, 400, 180));
    EXPECT_EQ (name.getOkButton().getBounds(), Rect (86, 146, 114, 24));
    EXPECT_EQ (name.getCancelButton().getBounds(), Rect (238, 146, 114, 24));
    EXPECT_EQ (name.getLabel().getBounds(), Rect (10, 30, 380, 27));
    EXPECT_EQ (name.getNameEditor().getBounds(), Rect (10, 70, 380, 27));
    EXPECT_EQ (name.getLabel().getText(), "Enter name of the preset:");

    Manager::AskUserAboutSaveChanges changes (false, {});
    EXPECT_EQ (changes.getBounds(), Rect (0, 0, 600, 180));
    EXPECT_EQ (changes.getYesButton().getBounds(), Rect (86, 146, 114, 24));
    EXPECT_EQ (changes.getNoButton().getBounds(), Rect (238, 146, 114, 24));
    EXPECT_EQ (changes.getCancelButton().getBounds(), Rect (390, 146, 114, 24));

    Manager::AskUserAboutDelete remove ("Lead", {});
    EXPECT_EQ (remove.getBounds(), Rect (0, 0, 500, 180));
    EXPECT_EQ (remove.getOkButton().getBounds(), Rect (96, 146, 129, 24));
    EXPECT_EQ (remove.getCancelButton().getBounds(), Rect (268, 146, 129, 24));

    // Tiny sizes: nothing negative.
    for (auto* c : std::initializer_list<juce::Component*> { &name, &changes, &remove })
    {
        c->setSize (15, 8);
        for (auto* child : c->getChildren())
            EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0);
    }
}

TEST_F (PresetSelectorTest, AnAnswerArrivingAfterTheEditorClosedDoesNothing)
{
    open();
    manager().selectPreset (itemIdOf (manager(), "Mine"));
    pumpFor (20);

    manager().askDeletePreset();
    auto* question = waitForDialog<Manager::AskUserAboutDelete>();
    ASSERT_NE (question, nullptr);
    question->getOkButton().onClick();   // the dialog's close and the answer are posted

    editor.reset();
    pumpFor (100);
    EXPECT_TRUE (mineFile.existsAsFile());
}

//==============================================================================
// The overwrite question and the write error in the product's own message boxes, answered with
// the mouse and the keyboard through the X server.

TEST_F (PresetSelectorTest, TheOverwriteQuestionReplacesTheFileOnlyOnOk)
{
    open();
    manager().setPrompts (nullptr);

    const auto before = mineFile.loadFileAsString();
    processor->parameterState.getParameter ("semitones")->setValueNotifyingHost ((float) changedSemitones);
    auto element = Manager::createPresetXml (*processor, "{NEW}", "Mine");

    for (const bool ok : { false, true })
    {
        SCOPED_TRACE (ok ? "OK" : "Cancel");
        int answers = 0;
        bool written = false;
        manager().writePresetFile (mineFile, *element, false, [&] (bool w) { ++answers; written = w; });

        auto* box = waitForMessageBox();
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getName(), "'Mine.sp_preset' already exists. Do you want to replace it?");
        EXPECT_EQ (answers, 0) << "nothing is written while the question is open";
        EXPECT_EQ (mineFile.loadFileAsString(), before);

        auto* button = findButton (*box, ok ? "OK" : "Cancel");
        ASSERT_NE (button, nullptr);
        ASSERT_TRUE (XInput::click (*button));
        ASSERT_TRUE (pumpUntil ([&] { return answers > 0; }, 5000));
        EXPECT_EQ (answers, 1);
        EXPECT_EQ (written, ok);
        EXPECT_TRUE (pumpUntil ([] { return findMessageBox() == nullptr; }));
    }

    // Replaced, keeping the uid the file had (none: its uid still comes from its path).
    EXPECT_NEAR (semitonesInFile (mineFile), changedSemitones, 1e-6);
    auto stored = juce::XmlDocument::parse (mineFile);
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("uid"), "");
}

TEST_F (PresetSelectorTest, SaveAsThatCannotWriteShowsTheWriteError)
{
    auto& e = open();
    manager().setPrompts (nullptr);

    // "User" is a file: nothing can be saved in it.
    ASSERT_TRUE (presets.getChildFile ("User").deleteRecursively());
    writeText (presets.getChildFile ("User"), "not a folder");

    // Save As on the toolbar, a name typed over the suggestion and Return, as a user does.
    ASSERT_TRUE (XInput::click (e.getToolbar()->getSaveAsButton()));
    auto* name = waitForDialog<Manager::AskUserAboutPresetName>();
    ASSERT_NE (name, nullptr);
    ASSERT_TRUE (XInput::click (name->getNameEditor()));
    ASSERT_TRUE (XInput::key ("ctrl+a"));
    ASSERT_TRUE (XInput::type ("Lead", 20));
    ASSERT_TRUE (pumpUntil ([&] { return name->getNameEditor().getText() == "Lead"; }));
    ASSERT_TRUE (XInput::key ("Return"));

    auto* box = waitForMessageBox();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Write error!");
    EXPECT_EQ (box->getDescription(), "Write error!. Unable to write file 'Lead.sp_preset' in the folder '"
                                          + presets.getChildFile ("User").getFullPathName() + "': Not a directory")
        << "the message names the folder and the system's reason";
    EXPECT_EQ (box->getNumButtons(), 1);
    EXPECT_EQ (findDialog (e), nullptr) << "the name dialog has closed";

    // Return answers the box.
    ASSERT_TRUE (XInput::key ("Return"));
    EXPECT_TRUE (pumpUntil ([] { return findMessageBox() == nullptr; }));
    EXPECT_EQ (currentName(), "default");
    EXPECT_TRUE (presets.getChildFile ("User").existsAsFile());
    EXPECT_EQ (presets.findChildFiles (juce::File::findFiles, true, "Lead*").size(), 0);
}

TEST_F (PresetSelectorTest, TheNameDialogRefusesABlankName)
{
    auto& e = open();
    manager().askSavePresetAs();
    auto* name = waitForDialog<Manager::AskUserAboutPresetName>();
    ASSERT_NE (name, nullptr);
    EXPECT_TRUE (name->getOkButton().isEnabled());

    ASSERT_TRUE (XInput::click (name->getNameEditor()));
    ASSERT_TRUE (XInput::xdotool ({ "key", "ctrl+a", "space", "space" }));
    ASSERT_TRUE (pumpUntil ([&] { return name->getNameEditor().getText() == "  "; }, 5000)) << "[" << name->getNameEditor().getText() << "]";
    EXPECT_TRUE (pumpUntil ([&] { return ! name->getOkButton().isEnabled(); })) << "disabled once the text has changed";

    // Neither Ok nor Return saves; the dialog stays open.
    ASSERT_TRUE (XInput::click (name->getOkButton()));
    ASSERT_TRUE (XInput::key ("Return"));
    pumpFor (200);
    EXPECT_EQ (findDialogContent<Manager::AskUserAboutPresetName> (e), name);
    EXPECT_EQ (presets.findChildFiles (juce::File::findFiles, true, "*.sp_preset").size(), 5);

    ASSERT_TRUE (XInput::type ("x"));
    ASSERT_TRUE (pumpUntil ([&] { return name->getOkButton().isEnabled(); }));
    ASSERT_TRUE (XInput::click (name->getOkButton()));
    ASSERT_TRUE (pumpUntil ([this] { return currentName() == "x"; }));
    EXPECT_TRUE (presets.getChildFile ("User/x.sp_preset").existsAsFile());
}

TEST_F (PresetSelectorTest, SaveAndDeleteOverAFileAnotherProgramReplacedSayWhyAndKeepThatFile)
{
    auto& e = open();
    manager().setPrompts (nullptr);

    /** Another program (a sync client) puts a preset with another uid at Mine's name. */
    auto replaceMine = [this] (const juce::String& uid)
    {
        const auto theirs = presets.getChildFile ("theirs.tmp");
        writePreset (theirs, "semitones=\"0.1\" uid=\"" + uid + "\" preset_name=\"Theirs\" is_user=\"1\"");
        const auto content = theirs.loadFileAsString();
        EXPECT_TRUE (theirs.moveFileTo (mineFile));
        return content;
    };

    /** The message box tells what happened; Return closes it; the other program's file stays. */
    auto expectChangeShown = [this] (const juce::String& theirs)
    {
        auto* box = waitForMessageBox();
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getName(), "Preset file changed!");
        EXPECT_EQ (box->getNumButtons(), 1);
        ASSERT_TRUE (XInput::key ("Return"));
        EXPECT_TRUE (pumpUntil ([] { return findMessageBox() == nullptr; }));
        EXPECT_EQ (mineFile.loadFileAsString(), theirs) << "the other program's file is kept";
        EXPECT_NE (itemIdOf (manager(), "Theirs"), 0) << "the list was read again";
    };

    // Save on the toolbar, with Mine changed.
    loadAndModify ("Mine");
    auto theirs = replaceMine ("{THEIRS}");
    ASSERT_TRUE (pumpUntil ([&] { return e.getToolbar()->getSaveButton().isEnabled(); }));
    ASSERT_TRUE (XInput::click (e.getToolbar()->getSaveButton()));
    expectChangeShown (theirs);

    // Delete on the toolbar, and Ok, with the preset now at that name current.
    ASSERT_TRUE (manager().loadPresetByItemId (itemIdOf (manager(), "Theirs")));
    theirs = replaceMine ("{OTHER}");
    ASSERT_TRUE (pumpUntil ([&] { return e.getToolbar()->getDeleteButton().isEnabled(); }));
    ASSERT_TRUE (XInput::click (e.getToolbar()->getDeleteButton()));
    auto* question = waitForDialog<Manager::AskUserAboutDelete>();
    ASSERT_NE (question, nullptr);
    click (question->getOkButton());
    expectChangeShown (theirs);
}

TEST_F (PresetSelectorTest, PresetsWhoseFilesAnotherProgramDeletedGoFromTheListWithAWord)
{
    for (const auto* name : { "A", "B", "C" })
        writePreset (presets.getChildFile ("User/" + juce::String (name) + ".sp_preset"),
                     "semitones=\"0.5\" preset_name=\"" + juce::String (name) + "\" is_user=\"1\"");
    auto& e = open();
    manager().setPrompts (nullptr);
    auto& toolbar = *e.getToolbar();

    auto deleteElsewhere = [this] (std::initializer_list<const char*> names)
    {
        for (const auto* name : names)
            ASSERT_TRUE (presets.getChildFile (juce::String (name)).deleteFile()) << name;
    };

    /** The message box says which file and preset went; Return closes it. */
    auto expectGoneShown = [this] (const juce::String& file, const juce::String& name)
    {
        auto* box = waitForMessageBox();
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getName(), "Preset file missing!");
        EXPECT_EQ (box->getDescription(), "Preset file missing!. '" + file + "' no longer exists: another program has moved or "
                                          "deleted it. The preset '" + name + "' has been taken out of the list. The preset "
                                          "list has been read again.");
        EXPECT_EQ (box->getNumButtons(), 1);
        ASSERT_TRUE (XInput::key ("Return"));
        EXPECT_TRUE (pumpUntil ([] { return findMessageBox() == nullptr; }));
        EXPECT_TRUE (pumpUntil ([this] { return manager().isListComplete(); }));
        pumpFor (30);
    };

    auto expectShown = [&] (const juce::String& name, bool previous, bool next, bool listed = true)
    {
        EXPECT_TRUE (pumpUntil ([&] { return combo().getText() == name; })) << combo().getText() << " for " << name;
        EXPECT_EQ (currentName(), listed ? name : juce::String ("(none)"));
        EXPECT_TRUE (pumpUntil ([&] { return toolbar.getPreviousButton().isEnabled() == previous
                                          && toolbar.getNextButton().isEnabled() == next; }));
    };

    // The user's presets are listed as Sub > Nested, A, B, C, Mine. A is current; another program
    // deletes B; Next on the toolbar: B is not loaded from memory but taken out, and A stays.
    manager().selectPreset (itemIdOf (manager(), "A"));
    expectShown ("A", true, true);
    deleteElsewhere ({ "User/B.sp_preset" });
    ASSERT_TRUE (XInput::click (toolbar.getNextButton()));
    expectGoneShown ("B.sp_preset", "B");
    EXPECT_EQ (itemIdOf (manager(), "B"), 0);
    expectShown ("A", true, true);
    ASSERT_TRUE (XInput::click (toolbar.getNextButton()));
    expectShown ("C", true, true);

    // C and the preset below it go; Delete on the toolbar, and Ok: the nearest preset whose file
    // is there (A, above) becomes current, and both are gone from the list.
    deleteElsewhere ({ "User/C.sp_preset", "User/Mine.sp_preset" });
    ASSERT_TRUE (XInput::click (toolbar.getDeleteButton()));
    auto* question = waitForDialog<Manager::AskUserAboutDelete>();
    ASSERT_NE (question, nullptr);
    click (question->getOkButton());
    expectGoneShown ("C.sp_preset", "C");
    expectShown ("A", true, false);
    EXPECT_EQ (itemIdOf (manager(), "C") + itemIdOf (manager(), "Mine"), 0);

    // The current preset's own file goes too, and the list is read again when the user picks
    // Nested, gone as well: A is no longer listed, but its name stays in the box.
    deleteElsewhere ({ "User/A.sp_preset", "User/Sub/Nested.sp_preset" });
    cmn::PluginPresetCombo::presetMenuFinished (itemIdOf (manager(), "Nested"), &combo());
    expectGoneShown ("Nested.sp_preset", "Nested");
    EXPECT_EQ (itemIdOf (manager(), "A"), 0);
    expectShown ("A", false, false, false);
    EXPECT_EQ (combo().getSelectedId(), 0);

    // Delete it: there is nothing left to delete, which is said, and the default preset is current.
    ASSERT_TRUE (pumpUntil ([&] { return toolbar.getDeleteButton().isEnabled(); }));
    ASSERT_TRUE (XInput::click (toolbar.getDeleteButton()));
    question = waitForDialog<Manager::AskUserAboutDelete>();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getText(), "Do you want to delete preset 'A'?");
    click (question->getOkButton());
    expectGoneShown ("A.sp_preset", "A");
    expectShown ("default", false, true);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
}
