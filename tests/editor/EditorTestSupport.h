#pragma once

// Shared pieces of the editor tests: a product processor in a temporary home, editors opened the
// way the processor opens them, a test editor whose panels each test chooses, and lookups of the
// in-editor dialogs and presets.

#include "../engine/TestProcessor.h"
#include "../ui/UiTestSupport.h"
#include "PresetTestSupport.h"
#include "editor/PluginEditor.h"
#include "editor/QuillEditor.h"
#include "engine/QuillProcessor.h"
#include "ui/LevelFader.h"
#include "ui/MessageBox.h"
#include "ScopedXdgOpen.h"

#include <functional>
#include <memory>

namespace quillet::test
{
/** The topmost in-editor dialog over a component, or null. */
inline cmn::FullClientDialog* findDialog (juce::Component& parent)
{
    for (int i = parent.getNumChildComponents(); --i >= 0;)
        if (auto* dialog = dynamic_cast<cmn::FullClientDialog*> (parent.getChildComponent (i)))
            return dialog;
    return nullptr;
}

/** The content of the topmost in-editor dialog when it is of the given type, or null. */
template <typename Content>
Content* findDialogContent (juce::Component& parent)
{
    auto* dialog = findDialog (parent);
    return dialog != nullptr ? dynamic_cast<Content*> (dialog->getContent()) : nullptr;
}

/** The desktop launchers a user may have: none at all, one that fails a moment after it started
    (it found no application for the item) and one that works. Make the ScopedXdgOpen before the
    editor opens and let the editor close before it ends. */
struct LauncherCase
{
    const char* script;   // for ScopedXdgOpen; "" is no xdg-open
    bool fails;
    bool closeWithEscape;  // the failure box is closed with Escape on the keyboard, not with OK
};
inline const LauncherCase launcherCases[] = { { "", true, false }, { "exit 4", true, true }, { "exit 0", false, false } };

/** After the user asked to open something: when the launch fails, a warning message box over the
    editor, titled with the product name, must say `expected` and close with its OK button, or
    with Escape typed on the keyboard; otherwise no message box may show. */
inline void expectLaunchFailureReported (juce::Component& editor, MouseDriver& mouse, const juce::String& expected,
                                         const LauncherCase& launcher)
{
    const bool fails = launcher.fails;
    using MessageBox = cmn::FullClientDialog::MessageBox;
    if (! fails)
    {
        pumpFor (800);   // the launcher has ended and been reaped by now
        EXPECT_EQ (findDialogContent<MessageBox> (editor), nullptr);
        return;
    }

    ASSERT_TRUE (pumpUntil ([&] { return findDialogContent<MessageBox> (editor) != nullptr; }, 5000));
    auto& box = *findDialogContent<MessageBox> (editor);
    EXPECT_EQ (findDialog (editor)->getName(), "MV Quillet");
    EXPECT_EQ (box.getIconType(), MessageBox::warningIcon);
    EXPECT_EQ (box.getMessage(), expected);

    ASSERT_EQ (box.getNumButtons(), 1);
    if (launcher.closeWithEscape)
    {
        ASSERT_TRUE (XInput::moveTo (editor.getScreenBounds().getTopLeft() + juce::Point<int> (10, 10)));
        ASSERT_TRUE (XInput::key ("Escape"));
    }
    else
    {
        mouse.click (*box.getButton (0));
    }
    EXPECT_TRUE (pumpUntil ([&] { return findDialogContent<MessageBox> (editor) == nullptr; }, 5000));
}

/** Detaches the level meters of an editor from their measurers: the bars go and the meters ask
    for no frames, so that a test's tone reaches only the analysers. */
inline void disconnectMeters (juce::Component& editor)
{
    while (auto* fader = findComponent<cmn::LevelFader> (editor, [] (cmn::LevelFader& f) { return f.getLevelMeasurer() != nullptr; }))
        fader->setLevelMeasurer (nullptr);
}

/** The item id of the first preset with the name in the manager's tree, or 0. */
inline int itemIdOf (const cmn::PluginPresetManager& manager, const juce::String& name)
{
    std::function<int (const juce::XmlElement&)> find = [&] (const juce::XmlElement& parent)
    {
        for (auto* child : parent.getChildIterator())
        {
            if (child->hasAttribute ("uid"))
            {
                if (child->getStringAttribute ("preset_name") == name)
                    return child->getIntAttribute ("itemId");
            }
            else if (const int id = find (*child); id > 0)
            {
                return id;
            }
        }
        return 0;
    };
    return find (manager.getPresetTree());
}

/** A control panel of a fixed size without controls. */
struct FixedControlPanel : public cmn::PluginControlPanel
{
    FixedControlPanel (cmn::PluginEditor& owner, int width, int height) : cmn::PluginControlPanel (owner, 0, 1.0f)
    {
        setSize (width, height);
    }

    void createControls() override { ++controlsCreated; }
    void onLongPressOrRightClick() override { ++longPresses; }
    bool isTouchInput (const juce::MouseEvent& e) const override { return touchScreen || cmn::PluginControlPanel::isTouchInput (e); }

    int controlsCreated = 0;
    int longPresses = 0;       // long presses and right clicks
    bool touchScreen = false;  // every event counts as touch input
};

/** What a test editor is made with. */
struct TestEditorSpec
{
    int controlPanelWidth = 0;      // 0: no control panel
    int controlPanelHeight = 0;
    bool withMainPanel = true;
    int logoImageId = -1;           // -1: the processor's
};

/** A product editor whose panels and logo the test chooses. */
class TestEditor : public cmn::PluginEditor
{
public:
    TestEditor (cmn::PluginProcessor& p, TestEditorSpec s) : cmn::PluginEditor (p), spec (s) {}

    cmn::PluginControlPanel* createControlPanel() override
    {
        return spec.controlPanelWidth > 0 ? new FixedControlPanel (*this, spec.controlPanelWidth, spec.controlPanelHeight)
                                          : nullptr;
    }

    cmn::PluginPanel* createMainPanel() override
    {
        return spec.withMainPanel ? cmn::PluginEditor::createMainPanel() : nullptr;
    }

    int getLogoImageId() override
    {
        return spec.logoImageId >= 0 ? spec.logoImageId : cmn::PluginEditor::getLogoImageId();
    }

    TestEditorSpec spec;
};

/** A display, a product processor in a temporary home and at most one open editor. */
class EditorTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        QuillEditor::installEditor();
    }

    void TearDown() override
    {
        editor.reset();
        DisplayTest::TearDown();
    }

    /** Opens the product editor the way a host does. */
    cmn::PluginEditor& openProductEditor()
    {
        editor.reset (dynamic_cast<cmn::PluginEditor*> (processor->createEditorIfNeeded()));
        waitForPresetList();
        return *editor;
    }

    /** The preset list is read on a thread of its own: runs the message loop until it is whole. */
    void waitForPresetList()
    {
        if (auto* manager = editor != nullptr ? editor->getPresetManager() : nullptr)
            EXPECT_TRUE (pumpUntil ([manager] { return manager->isListComplete(); }, 60000));
    }

    /** Opens a test editor the way the processor opens its own. */
    TestEditor& openTestEditor (TestEditorSpec spec)
    {
        editor.reset (dynamic_cast<cmn::PluginEditor*> (cmn::PluginEditor::open (std::make_unique<TestEditor> (*processor, spec))));
        waitForPresetList();
        return static_cast<TestEditor&> (*editor);
    }

    void setSavedSize (int width, int height)
    {
        const juce::ScopedLock sl (processor->stateLock);
        processor->editorWidth = width;
        processor->editorHeight = height;
    }

    std::pair<int, int> savedSize() const
    {
        const juce::ScopedLock sl (processor->stateLock);
        return { processor->editorWidth, processor->editorHeight };
    }

    void setControlPanelFractions (float x, float y)
    {
        const juce::ScopedLock sl (processor->stateLock);
        processor->controlPanelX = x;
        processor->controlPanelY = y;
    }

    std::pair<float, float> storedFractions() const
    {
        const juce::ScopedLock sl (processor->stateLock);
        return { processor->controlPanelX, processor->controlPanelY };
    }

    ScopedTempHome home;
    std::unique_ptr<QuillProcessor> processor = std::make_unique<QuillProcessor>();
    std::unique_ptr<cmn::PluginEditor> editor;
};

/** An editor test whose presets folder holds a factory preset "Alpha" (semitones 0.25) and the
    user's preset "Mine" (semitones 0.75) before any editor opens. */
class EditorWithPresetsTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (IsSkipped())
            return;

        writePreset (presets.getChildFile ("Alpha.sp_preset"), "semitones=\"0.25\" preset_name=\"Alpha\" is_user=\"0\"");
        writePreset (mineFile, "semitones=\"0.75\" preset_name=\"Mine\" is_user=\"1\"");
    }

    const juce::File presets = cmn::PluginProcessor::getPresetsFolder();
    const juce::File mineFile = presets.getChildFile ("User/Mine.sp_preset");
};
} // namespace quillet::test
