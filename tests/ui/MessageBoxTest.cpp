/*
 * Exercises the message box that a plugin processor shows inside its own editor as a full-client
 * dialog. The tests cover its layout (the message length cap, button widths and the button row),
 * how a button, Escape, an outside click or the dismiss button end it, which editor it opens in,
 * and how it paints. Tests build an EditorProcessor, whose editor is a plain black 800 x 600
 * component, and can put that editor on the desktop. Because the dialog is shown asynchronously,
 * tests poll the editor's direct children with findDialog and findBox until it appears or goes.
 * Callbacks are RecordingCallbacks that write into a Record, so a test can check the number of
 * calls, the last value and whether the callback was deleted.
 */
#include "UiTestSupport.h"

#include "../engine/TestProcessor.h"
#include "ui/MessageBox.h"

using namespace quillet::test;
using Box = cmn::FullClientDialog::MessageBox;

namespace
{
// Gives the processor an editor with a fixed size and a solid black fill, so the dialog has a
// known client area and a plain background.
struct PlainEditor : public juce::AudioProcessorEditor
{
    explicit PlainEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (800, 600); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

struct EditorProcessor : public TestProcessor
{
    juce::AudioProcessorEditor* createEditor() override { return new PlainEditor (*this); }
};

// Looks only at the editor's direct children and returns the first FullClientDialog, or nullptr
// when none is open.
cmn::FullClientDialog* findDialog (juce::Component& editor)
{
    for (auto* c : editor.getChildren())
        if (auto* d = dynamic_cast<cmn::FullClientDialog*> (c))
            return d;
    return nullptr;
}

// Returns the dialog's content as a MessageBox, or nullptr when no dialog is open or its content
// is of another type.
Box* findBox (juce::Component& editor)
{
    auto* d = findDialog (editor);
    return d != nullptr ? dynamic_cast<Box*> (d->getContent()) : nullptr;
}

// Each test gets its own ScopedTempHome and a Record for callbacks built with record; tests that
// need several records declare their own.
class MessageBoxTest : public DisplayTest
{
protected:
    /** Makes a processor and, optionally, opens its editor on the desktop. */
    struct Instance
    {
        // The Instance owns both objects; editor stays null when withEditor is false.
        std::unique_ptr<EditorProcessor> processor = std::make_unique<EditorProcessor>();
        std::unique_ptr<juce::AudioProcessorEditor> editor;

        // x sets the editor's left edge on screen, so that two instances can sit side by side: at
        // 40 and 900 with a width of 800 they leave a gap of 60.
        explicit Instance (bool withEditor, int x = 40)
        {
            if (withEditor)
            {
                // createEditorIfNeeded also makes this the processor's active editor, and the
                // unique_ptr takes ownership of it.
                editor.reset (processor->createEditorIfNeeded());
                showOnDesktop (*editor, { x, 40, 800, 600 });
            }
        }

        // Modal components are cancelled and the message loop is pumped while the editor and
        // processor still exist, so an open dialog ends first; the editor is deleted before the
        // processor it refers to.
        ~Instance()
        {
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            pumpFor (20);
            editor.reset();
            processor.reset();
        }
    };

    ScopedTempHome home;
    RecordingCallback::Record record;
};
} // namespace

// A message is cut to 2048 characters (3000 in, 2048 kept). An empty message still gets a box at
// least 350 wide, with a text area inset 10 at the left, top and right and 0 at the bottom.
TEST_F (MessageBoxTest, LongMessagesAreCutAndAnEmptyOneIsStillLaidOut)
{
    Box longBox (juce::String::repeatedString ("x", 3000), Box::warningIcon);
    EXPECT_EQ (longBox.getMessage().length(), 2048);

    Box empty ({}, Box::noIcon);
    EXPECT_TRUE (empty.getMessage().isEmpty());
    EXPECT_GE (empty.getWidth(), 350);
    EXPECT_GT (empty.getHeight(), 0);
    EXPECT_EQ (empty.getTextArea(), juce::Rectangle<int> (10, 10, empty.getWidth() - 20, empty.getHeight() - 10));
}

TEST_F (MessageBoxTest, OneOrTwoButtonsShareTheWidestWidthThreeKeepTheirOwnAndSitCentredInARow)
{
    // equal says whether every button gets the same width. It is checked by comparing the first
    // and last widths, which differ in the three-button case because the last label is the
    // longest.
    struct Case { juce::StringArray labels; bool equal; };
    for (const auto& c : { Case { { "OK" }, true },
                           Case { { "Delete everything now", "No" }, true },
                           Case { { "OK", "Cancel", "A considerably longer label" }, false } })
    {
        SCOPED_TRACE (c.labels.joinIntoString ("|"));
        Box box ("Proceed?", Box::questionIcon);
        for (int i = 0; i < c.labels.size(); ++i)
            box.addButton (c.labels[i], i);

        const auto widths = box.getButtonWidths();
        ASSERT_EQ (widths.size(), c.labels.size());
        EXPECT_EQ (widths[0] == widths[widths.size() - 1], c.equal);

        // Row width is the sum of the buttons plus a 16-pixel gap between neighbours; for example,
        // buttons 60, 70 and 200 wide give 330 + 32 = 362.
        int total = 16 * (widths.size() - 1);
        for (auto w : widths)
            total += w;

        // The row is centred horizontally, each button's bottom sits at 95% of the box height
        // (rounded), and the command IDs follow the order of addButton.
        int x = (box.getWidth() - total) / 2;
        for (int i = 0; i < box.getNumButtons(); ++i)
        {
            auto* b = box.getButton (i);
            EXPECT_EQ (b->getWidth(), widths[i]);
            EXPECT_EQ (b->getPosition(), juce::Point<int> (x, juce::roundToInt (box.getHeight() * 0.95) - b->getHeight()));
            EXPECT_EQ (b->getCommandID(), i);
            x += widths[i] + 16;
        }
        // The box must be at least 40 + 16 pixels wider than the row.
        EXPECT_GE (box.getWidth(), 40 + 16 + total);   // room for the row and its margins
    }
}

// Two quick clicks on Cancel must call the callback only once, with 0, and must delete it after
// the dialog is gone. The async box takes its title from the product display name, dims the editor
// and has a dismiss button.
TEST_F (MessageBoxTest, ButtonDeliversItsValueOnceAndClosesTheDialog)
{
    Instance inst (true);
    inst.processor->showOkCancelMessageBoxAsync ("Delete the preset?", new RecordingCallback (record), "Delete");
    ASSERT_TRUE (pumpUntil ([&] { return findBox (*inst.editor) != nullptr; }));

    auto* dialog = findDialog (*inst.editor);
    auto* box = findBox (*inst.editor);
    EXPECT_EQ (dialog->getName(), inst.processor->getProductDisplayName());
    EXPECT_TRUE (dialog->isDimming());
    EXPECT_NE (dialog->getDismissButton(), nullptr);
    EXPECT_EQ (box->getIconType(), Box::questionIcon);
    ASSERT_EQ (box->getNumButtons(), 2);
    EXPECT_EQ (box->getButton (0)->getButtonText(), "Delete");
    EXPECT_EQ (box->getButton (1)->getButtonText(), "Cancel");

    MouseDriver mouse (*inst.editor);
    auto* cancel = box->getButton (1);
    mouse.click (*cancel);
    mouse.click (*cancel);   // a second click before the first is handled
    ASSERT_TRUE (pumpUntil ([&] { return findDialog (*inst.editor) == nullptr; }));
    // Pumps a little longer after the dialog goes, so that anything queued behind its removal has
    // run before record is read.
    pumpFor (20);

    EXPECT_EQ (record.calls, 1);
    EXPECT_EQ (record.lastValue, 0);
    EXPECT_TRUE (record.deleted);
}

TEST_F (MessageBoxTest, EscapeOnTheKeyboardPressesTheCancellingOrOnlyButton)
{
    // One rule for every box, typed on the keyboard as a user does: Escape answers as the box's
    // Cancel would, or as its only button would; a box with neither keeps waiting.
    struct Case { const char* what; int expectedValue; };
    // expectedValue is the value the callback must receive; -1 marks the case where Escape must
    // leave the box open.
    const Case cases[] = { { "OK only", 1 }, { "OK and Cancel", 0 }, { "three buttons", -1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RecordingCallback::Record r;
        Instance inst (true);
        const juce::String what (c.what);
        if (what == "OK only")
            inst.processor->showMessageBoxAsync ("The file could not be written.", new RecordingCallback (r));
        else if (what == "OK and Cancel")
            inst.processor->showOkCancelMessageBoxAsync ("Delete the preset?", new RecordingCallback (r), "Delete");
        else
        {
            // The three buttons carry the values 1, 2 and 3, and none of them cancels; the box is
            // shown directly through showFullClientDialog.
            auto* box = new Box ("Keep which one?", Box::questionIcon);
            for (auto* label : { "Left", "Right", "Both" })
                box->addButton (label, box->getNumButtons() + 1);
            box->setResultCallback (new RecordingCallback (r));
            ASSERT_NE (cmn::showFullClientDialog (inst.editor.get(), "MV Quillet", box, true, false, 0.25f), nullptr);
        }
        ASSERT_TRUE (pumpUntil ([&] { return findBox (*inst.editor) != nullptr; }));

        // Escape is sent as a real key press with the pointer over the editor, so it reaches the
        // dialog through the window's own focus and key handling.
        ASSERT_TRUE (XInput::moveTo (inst.editor->getScreenBounds().getTopLeft() + juce::Point<int> (10, 10)));
        ASSERT_TRUE (XInput::key ("Escape"));

        if (c.expectedValue < 0)
        {
            // When no answer is expected, the check is that the box is still open with no call
            // after waiting; continue skips the closing checks.
            pumpFor (200);
            EXPECT_NE (findBox (*inst.editor), nullptr);
            EXPECT_EQ (r.calls, 0);
            continue;
        }

        ASSERT_TRUE (pumpUntil ([&] { return findDialog (*inst.editor) == nullptr; }, 5000));
        pumpFor (20);
        EXPECT_EQ (r.calls, 1);
        EXPECT_EQ (r.lastValue, c.expectedValue);
        EXPECT_TRUE (r.deleted);
    }
}

// A click on the editor outside the dialog leaves it open and the callback alive. The dismiss
// button then closes the dialog and deletes the callback without calling it. The plain message box
// has one OK button and a warning icon.
TEST_F (MessageBoxTest, OutsideClicksOnlyBringToFrontAndTheDismissButtonReleasesTheCallbackUnused)
{
    Instance inst (true);
    inst.processor->showMessageBoxAsync ("The file could not be written.", new RecordingCallback (record));
    ASSERT_TRUE (pumpUntil ([&] { return findBox (*inst.editor) != nullptr; }));
    EXPECT_EQ (findBox (*inst.editor)->getButton (0)->getButtonText(), "OK");
    EXPECT_EQ (findBox (*inst.editor)->getIconType(), Box::warningIcon);

    MouseDriver mouse (*inst.editor);
    mouse.click ({ 5, 5 });
    pumpFor (30);
    ASSERT_NE (findDialog (*inst.editor), nullptr);
    EXPECT_FALSE (record.deleted);

    mouse.click (*findDialog (*inst.editor)->getDismissButton());
    ASSERT_TRUE (pumpUntil ([&] { return findDialog (*inst.editor) == nullptr; }));
    EXPECT_EQ (record.calls, 0);
    EXPECT_TRUE (record.deleted);
}

// Each processor's box opens in its own editor even when another processor is current. The free
// function showOkMessageBox uses getCurrentProcessor, which the assertion shows is the newer
// instance.
TEST_F (MessageBoxTest, AProcessorsBoxGoesToItsOwnEditorNotToTheNewestProcessors)
{
    Instance older (true, 40), newer (true, 900);
    ASSERT_EQ (cmn::PluginProcessor::getCurrentProcessor(), newer.processor.get());

    older.processor->showMessageBoxAsync ("For the older instance", new RecordingCallback (record));
    ASSERT_TRUE (pumpUntil ([&] { return findBox (*older.editor) != nullptr; }));
    EXPECT_EQ (findBox (*newer.editor), nullptr);
    EXPECT_EQ (findBox (*older.editor)->getMessage(), "For the older instance");

    // The free functions use the newest processor.
    RecordingCallback::Record other;
    EXPECT_NE (cmn::showOkMessageBox ("For the newest", new RecordingCallback (other)), nullptr);
    ASSERT_NE (findBox (*newer.editor), nullptr);
    EXPECT_EQ (findBox (*newer.editor)->getMessage(), "For the newest");
}

// Without an editor the async call shows nothing and releases its callback uncalled. The direct
// calls return nullptr and delete their callback at once, both for a processor without an editor
// and for a null processor.
TEST_F (MessageBoxTest, WithoutAnEditorOrAProcessorNothingShowsAndTheCallbackIsReleasedUnused)
{
    {
        Instance inst (false);
        inst.processor->showOkCancelMessageBoxAsync ("No editor", new RecordingCallback (record), "OK");
        // The async variant releases its callback only later, so the record is polled.
        EXPECT_TRUE (pumpUntil ([&] { return record.deleted; }));
        EXPECT_EQ (record.calls, 0);

        RecordingCallback::Record direct;
        EXPECT_EQ (cmn::showOkMessageBox (inst.processor.get(), "No editor", new RecordingCallback (direct)), nullptr);
        EXPECT_TRUE (direct.deleted);
    }

    RecordingCallback::Record none;
    EXPECT_EQ (cmn::showMessageBox (nullptr, "No processor", new RecordingCallback (none), "Close"), nullptr);
    EXPECT_TRUE (none.deleted);
    EXPECT_EQ (none.calls, 0);
}

// For each icon type, the top-centre pixel must be the outline colour (alpha ignored) and a point
// 12 pixels inside the right edge must be the window background. The icon must be at least 30
// wide, roughly square, at least 15 from the top and at least 5 above the buttons.
TEST_F (MessageBoxTest, PaintsTheFrameTheBackgroundAndTheIconOfTheAlertWindows)
{
    auto& lf = *cmn::PluginLookAndFeel::getInstance();
    const int iconTypes[] = { Box::warningIcon, Box::infoIcon, Box::questionIcon };

    for (const int iconType : iconTypes)
    {
        SCOPED_TRACE (iconType);
        Box box ("Careful", iconType);
        box.addButton ("OK", 1);
        box.addButton ("Cancel", 0);
        const auto image = box.createComponentSnapshot (box.getLocalBounds());

        EXPECT_EQ (image.getPixelAt (box.getWidth() / 2, 0).withAlpha ((juce::uint8) 255), lf.outlineColour);
        EXPECT_EQ (image.getPixelAt (box.getWidth() - 12, box.getHeight() / 2), lf.windowBackgroundColour);

        // The icon shows whole, inside the box and above its buttons.
        const auto icon = findAlertIcon (image, lf.windowBackgroundColour);
        EXPECT_GE (icon.getWidth(), 30) << icon.toString();
        EXPECT_GE (icon.getY(), 15) << icon.toString();
        EXPECT_LE (icon.getBottom(), box.getButton (0)->getY() - 5) << icon.toString();
        EXPECT_NEAR (icon.getWidth(), icon.getHeight(), 3) << icon.toString();

        // One style: a JUCE alert window with the same icon, as the standalone application shows
        // its warnings, draws the very same one.
        juce::AlertWindow alert ("Title", "Careful", (juce::MessageBoxIconType) iconType);
        alert.addButton ("OK", 1);
        const auto alertImage = alert.createComponentSnapshot (alert.getLocalBounds());
        // A stock AlertWindow must show its icon at the same rectangle and match it pixel by
        // pixel; ASSERT_EQ ends the test at the first differing pixel.
        EXPECT_EQ (findAlertIcon (alertImage, lf.windowBackgroundColour), icon);
        for (int y = icon.getY(); y < icon.getBottom(); ++y)
            for (int x = icon.getX(); x < icon.getRight(); ++x)
                ASSERT_EQ (alertImage.getPixelAt (x, y), image.getPixelAt (x, y)) << x << ", " << y;
    }
}

TEST_F (MessageBoxTest, AShortBoxKeepsItsIconAboveItsButton)
{
    // A box squeezed to the smallest height the layout gives a line and a button.
    auto& lf = *cmn::PluginLookAndFeel::getInstance();
    Box box ("One line", Box::warningIcon);
    box.addButton ("OK", 1);
    juce::Component parent;
    parent.setSize (800, 160);
    parent.addAndMakeVisible (box);
    // Lays the box out inside the 800 x 160 parent; the assertion makes sure the case under test
    // really is a short box, no taller than 110 pixels.
    box.updateLayout (false);
    ASSERT_LE (box.getHeight(), 110);

    const auto image = box.createComponentSnapshot (box.getLocalBounds());
    const auto icon = findAlertIcon (image, lf.windowBackgroundColour);
    EXPECT_FALSE (icon.isEmpty());
    EXPECT_LE (icon.getBottom(), box.getButton (0)->getY() - 5) << icon.toString();
    EXPECT_NEAR (icon.getWidth(), icon.getHeight(), 3) << icon.toString();
}
