/*
 * Checks the in-editor modal dialog shown by showFullClientDialog. It should cover its parent,
 * centre the content inside a frame with a title strip and a dismiss button, and dim only when it
 * is the first dialog on that parent. Escape and outside clicks close it only when both flags are
 * set. Closes are posted and run later, and the content is deleted with the dialog, which each
 * test sees through the flag TrackedComponent sets. Dragging clamps the content to a 20-pixel
 * margin, and the content keeps its screen place while the parent moves. Each test opens dialogs
 * over an 800 x 600 editor that SetUp puts on the desktop.
 */
#include "UiTestSupport.h"

#include "ui/FullClientDialog.h"

using namespace quillet::test;

namespace
{
// A black editor lets the dim veil's colour be measured in a snapshot.
struct Editor : public juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

class FullClientDialogTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        // The base class skips the test when no display is available, and the editor is then never
        // created.
        if (IsSkipped())
            return;
        editor = std::make_unique<Editor>();
        showOnDesktop (*editor);
    }

    void TearDown() override
    {
        DisplayTest::TearDown();
        editor.reset();
    }

    juce::Component::SafePointer<cmn::FullClientDialog> open (bool& contentDeleted, bool dismiss, bool outside,
                                                              int w = 300, int h = 200)
    {
        // The dialog owns the raw new'd content; the SafePointer becomes null once the dialog is
        // deleted.
        return cmn::showFullClientDialog (editor.get(), "Title", new TrackedComponent (contentDeleted, w, h),
                                          dismiss, outside, 0.25f);
    }

    std::unique_ptr<Editor> editor;
    // Content deletion flags; members, as the content may be deleted after a test's body.
    bool deleted = false, d1 = false, d2 = false;
};
} // namespace

TEST_F (FullClientDialogTest, NullContentOrParentShowsNothingAndTheContentIsNotLeaked)
{
    // Null content gives no dialog and adds no child to the parent.
    EXPECT_EQ (cmn::showFullClientDialog (editor.get(), "x", nullptr, true, true, 0.25f), nullptr);
    EXPECT_EQ (editor->getNumChildComponents(), 0);

    // With a null parent, the content passed in is still deleted and no modal state is left
    // behind.
    EXPECT_EQ (cmn::showFullClientDialog (nullptr, "x", new TrackedComponent (deleted), true, true, 0.25f), nullptr);
    EXPECT_TRUE (deleted);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (FullClientDialogTest, OpensModallyOverTheWholeParentWithTheContentCentredAndTheDismissButtonOnTheTitle)
{
    auto dialog = open (deleted, true, true);
    ASSERT_NE (dialog, nullptr);

    EXPECT_EQ (dialog->getParentComponent(), editor.get());
    // The dialog fills the parent's whole local area, and the parent is the editor itself.
    EXPECT_EQ (dialog->getBounds(), editor->getLocalBounds());
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_TRUE (dialog->isAlwaysOnTop());
    EXPECT_EQ (dialog->getName(), "Title");

    auto* content = dialog->getContent();
    // Centred in 800 x 600: (800 - 300) / 2 = 250 and (600 - 200) / 2 = 200.
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (250, 200, 300, 200));
    EXPECT_EQ (dialog->getTitleHeight(), 22);
    // The frame adds a 20-pixel margin on each side and the 22-pixel title on top: 300 + 40 = 340
    // wide, 200 + 22 + 40 = 262 high, at x 250 - 20 = 230 and y 200 - 22 - 20 = 158.
    EXPECT_EQ (dialog->getFrameBounds(), juce::Rectangle<int> (230, 158, 340, 262));

    auto* button = dialog->getDismissButton();
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getName(), "dismiss_btn");
    // The button sits at the title's right end: x 250 + 300 - 40 = 510, y 200 - 22 = 178.
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (510, 178, 40, 22));
    EXPECT_EQ (button->getTooltip(), "Dismiss");
}

TEST_F (FullClientDialogTest, ContentLargerThanTheParentStaysTwentyPixelsFromTheTopLeft)
{
    auto dialog = open (deleted, true, true, 1200, 900);
    ASSERT_NE (dialog, nullptr);
    // Centring 1200 x 900 in 800 x 600 would give negative coordinates; the content is held at the
    // 20-pixel margin instead.
    EXPECT_EQ (dialog->getContent()->getPosition(), juce::Point<int> (20, 20));
}

TEST_F (FullClientDialogTest, OnlyTheFirstDialogOnAParentDims)
{
    auto first = open (d1, true, true);
    auto second = open (d2, true, false);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_TRUE (first->isDimming());
    // The second dialog on the same parent does not dim, but it becomes the modal component on
    // top.
    EXPECT_FALSE (second->isDimming());
    EXPECT_TRUE (second->isCurrentlyModal());
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), second.getComponent());

    // The dim is a light veil: the black editor shows 0x808080 at alpha 0x40 in a corner.
    auto snapshot = editor->createComponentSnapshot ({ 0, 0, 10, 10 });
    const auto pixel = snapshot.getPixelAt (5, 5);
    // The veil is drawn over black, so red is about 0x80 x 0x40 / 0xff, close to 0x20.
    EXPECT_NEAR (pixel.getRed(), 0x20, 2);
}

TEST_F (FullClientDialogTest, EscapeAndOutsideClicksCloseOnlyWhenBothFlagsAreSet)
{
    struct Case { bool dismiss, outside, closes; };
    // Of the three flag combinations, only the one with both flags set closes.
    for (auto c : { Case { true, true, true }, Case { true, false, false }, Case { false, true, false } })
    {
        for (int input = 0; input < 2; ++input)
        {
            SCOPED_TRACE (juce::String (c.dismiss ? "dismiss " : "") + (c.outside ? "outside " : "") + (input == 0 ? "escape" : "click"));
            auto dialog = open (deleted, c.dismiss, c.outside);
            ASSERT_NE (dialog, nullptr);

            if (input == 0)
                editor->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
            else
                MouseDriver (*editor).click ({ 5, 5 });   // on the dim, outside the frame

            pumpFor (30);
            // A null SafePointer and a set content flag must agree with the expected outcome.
            EXPECT_EQ (dialog == nullptr, c.closes);
            EXPECT_EQ (deleted, c.closes);

            // Any dialog still open is cancelled and awaited, so each iteration starts with no
            // dialog.
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            ASSERT_TRUE (pumpUntil ([&] { return deleted; }));
        }
    }
}

TEST_F (FullClientDialogTest, ClicksOnTheBlockedEditorOrItsChildrenDoNotReachThem)
{
    struct Counter : public juce::Component
    {
        void mouseDown (const juce::MouseEvent&) override { ++presses; }
        int presses = 0;
    } behind;
    editor->addAndMakeVisible (behind);
    behind.setBounds (0, 0, 100, 100);

    auto dialog = open (deleted, true, false);
    // (10, 10) lies on the dim outside the frame; with outside clicks off the dialog stays, and
    // the child behind it gets nothing.
    MouseDriver (*editor).click ({ 10, 10 });
    pumpFor (20);
    EXPECT_EQ (behind.presses, 0);
    EXPECT_NE (dialog, nullptr);
}

TEST_F (FullClientDialogTest, DismissButtonClosesAsynchronouslyAndDeletesTheContent)
{
    auto dialog = open (deleted, true, false);
    ASSERT_NE (dialog, nullptr);

    // Clicking the dismiss button posts the close rather than closing at once.
    MouseDriver (*editor).click (*dialog->getDismissButton());
    EXPECT_NE (dialog, nullptr);   // closing is posted
    EXPECT_FALSE (deleted);

    ASSERT_TRUE (pumpUntil ([&] { return dialog == nullptr; }));
    EXPECT_TRUE (deleted);
    // After the posted close, the dialog is gone from the editor and no modal component remains.
    EXPECT_EQ (editor->getNumChildComponents(), 0);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (FullClientDialogTest, ContentClosesItsOwnDialogAndTheDialogStaysUntilTheCallbackReturns)
{
    auto dialog = open (deleted, false, false);
    // Returns true because the content is hosted by a dialog; the close is posted, so the dialog
    // is still alive right after.
    EXPECT_TRUE (cmn::closeHostingFullClientDialog (dialog->getContent()));
    EXPECT_NE (dialog, nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return deleted; }));

    // A close posted to a dialog that is gone by then is dropped.
    auto second = open (deleted, false, false);
    cmn::closeFullClientDialog (second.getComponent());
    // Two closes are posted, and the second finds the dialog already deleted; the extra pumping
    // lets it run and be dropped.
    cmn::closeFullClientDialog (second.getComponent());
    EXPECT_TRUE (pumpUntil ([&] { return deleted; }));
    pumpFor (20);
}

TEST_F (FullClientDialogTest, CloseHostingDialogEndsTheNearestHostWhetherWindowOrOverlay)
{
    // A null component is accepted and nothing happens.
    cmn::closeHostingDialog (nullptr);

    // Inside an in-editor dialog: that dialog closes.
    auto dialog = open (deleted, false, false);
    cmn::closeHostingDialog (dialog->getContent());
    EXPECT_TRUE (pumpUntil ([&] { return deleted; }));

    // Inside a dialog window: the window leaves its modal state, with result 0.
    juce::DialogWindow window ("Window", juce::Colours::black, true, false);
    auto* inner = new juce::Component();
    inner->setSize (100, 100);
    window.setContentOwned (inner, true);
    // Entered without deleting the window on exit, as the window lives on the stack.
    window.enterModalState (false);
    ASSERT_TRUE (window.isCurrentlyModal());
    cmn::closeHostingDialog (inner);
    EXPECT_FALSE (window.isCurrentlyModal());

    // A component hosted by neither is left alone.
    juce::Component loose;
    // Nothing hosts this component, so the call does nothing.
    cmn::closeHostingDialog (&loose);
}

TEST_F (FullClientDialogTest, DraggingMovesTheContentButNeverAboveOrLeftOfTheMarginNorOutOfTheDialog)
{
    auto dialog = open (deleted, false, false);
    auto* content = dialog->getContent();
    MouseDriver mouse (*editor);

    // Press on the title strip (inside the frame, outside the content) and drag.
    const juce::Point<int> start (300, 190);
    // (300, 190) lies in the title strip, which spans y 178..200 above the content at x 250..550.
    mouse.press (start);
    mouse.drag (start + juce::Point<int> (-40, 30));
    // The content follows the drag delta: 250 - 40 = 210 and 200 + 30 = 230.
    EXPECT_EQ (content->getPosition(), juce::Point<int> (210, 230));

    mouse.drag (start + juce::Point<int> (-1000, -1000));
    // Dragging far up and left stops at the 20-pixel margin.
    EXPECT_EQ (content->getPosition(), juce::Point<int> (20, 20));

    mouse.drag (start + juce::Point<int> (2000, 2000));
    // Dragging far down and right stops the content's bottom-right at the parent's corner.
    EXPECT_EQ (content->getBounds().getBottomRight(), juce::Point<int> (800, 600));
    mouse.release (start + juce::Point<int> (2000, 2000));

    // After release, moving the mouse no longer drags.
    mouse.move ({ 300, 300 });
    EXPECT_EQ (content->getBounds().getBottomRight(), juce::Point<int> (800, 600));
    // The frame keeps its 20-pixel margin to the left of the content.
    EXPECT_EQ (dialog->getFrameBounds().getX(), content->getX() - 20);
}

TEST_F (FullClientDialogTest, TheContentKeepsItsPlaceInTheWindowWhileTheParentMovesOrResizes)
{
    // The dialog over a component inside the window, as the standalone's editor sits under its
    // banner.
    Editor inner;
    // An 800 x 600 child of the editor serves as the dialog's parent.
    inner.setBounds (0, 0, 800, 600);
    editor->addAndMakeVisible (inner);
    auto dialog = cmn::showFullClientDialog (&inner, "Title", new TrackedComponent (deleted, 300, 200), false, false, 0.25f);
    ASSERT_NE (dialog, nullptr);
    auto* content = dialog->getContent();
    EXPECT_EQ (content->getPosition(), juce::Point<int> (250, 200)) << "opens centred";

    content->setTopLeftPosition (40, 60);   // where the user put it
    const auto placed = content->getScreenPosition();

    // The parent moves and resizes inside its window (a banner shown or hidden above it, the
    // window manager's sizes, late and repeated): the content stays where it is on the screen.
    const juce::Rectangle<int> parentBounds[] = { { 0, 30, 800, 570 }, { 0, 0, 800, 600 }, { 0, 30, 800, 600 },
                                                  { 0, 0, 1000, 700 }, { 0, 30, 800, 570 }, { 0, 0, 800, 600 } };
    for (const auto& bounds : parentBounds)
    {
        // When the parent moves down 30, the content's local y drops from 60 to 30, so its screen
        // place stays the same.
        inner.setBounds (bounds);
        EXPECT_EQ (dialog->getBounds(), bounds.withZeroOrigin());
        EXPECT_EQ (content->getScreenPosition(), placed) << bounds.toString();
    }

    // A parent too small for that place: the content moves only as far as it must to stay inside,
    // and goes back once there is room.
    inner.setBounds (0, 0, 300, 250);
    // In 300 x 250, y goes from 60 to 30, leaving 250 - 200 - 30 = 20 pixels below. The 300-wide
    // content cannot fit with margins, so x goes from 40 to the 20-pixel left margin.
    EXPECT_EQ (content->getPosition(), juce::Point<int> (20, 30));
    inner.setBounds (0, 0, 800, 600);
    EXPECT_EQ (content->getScreenPosition(), placed);

    // Placing the content in code goes through the same clamp as a drag.
    content->setTopLeftPosition (0, 0);   // clamped like a drag
    EXPECT_EQ (content->getPosition(), juce::Point<int> (20, 20));

    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpUntil ([&] { return dialog == nullptr; });
}

TEST_F (FullClientDialogTest, ClosingTheEditorWhileOpenEndsTheDialogWithoutTouchingTheEditor)
{
    auto dialog = open (deleted, true, false);
    ASSERT_NE (dialog, nullptr);

    // Destroying the editor with the dialog open must end the dialog, delete the content and leave
    // no modal state.
    editor.reset();
    EXPECT_TRUE (pumpUntil ([&] { return dialog == nullptr; }));
    EXPECT_TRUE (deleted);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST (DismissButtonPaint, HighlightAndDisabledStatesChangeTheCross)
{
    cmn::DismissButton button;
    button.setSize (40, 22);
    auto render = [&] (bool highlighted, bool down)
    {
        juce::Image image (juce::Image::ARGB, 40, 22, true);
        juce::Graphics g (image);
        button.paintButton (g, highlighted, down);
        return image;
    };

    auto& lf = *cmn::PluginLookAndFeel::getInstance();
    // (1, 1) lies in the background corner, away from the cross.
    EXPECT_EQ (render (false, false).getPixelAt (1, 1), lf.baseColour);
    EXPECT_EQ (render (true, false).getPixelAt (1, 1), lf.baseHighlightColour);

    // The cross: its most covered pixel carries the secondary text colour normally, the text
    // colour when highlighted, and 0.6 of the way from the background when drawn down.
    const auto normal = render (false, false);
    juce::Point<int> brightest;
    // Scans for the pixel with the most green in the normal render and takes it as the cross's
    // most covered pixel.
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 40; ++x)
            if (normal.getPixelAt (x, y).getGreen() > normal.getPixelAt (brightest.x, brightest.y).getGreen())
                brightest = { x, y };

    const auto base = (float) lf.baseColour.getGreen();
    const auto full = (float) normal.getPixelAt (brightest.x, brightest.y).getGreen() - base;
    const auto down = (float) render (false, true).getPixelAt (brightest.x, brightest.y).getGreen() - base;
    // The tolerance of 12 allows for anti-aliasing at the cross's brightest pixel.
    EXPECT_NEAR (full, (float) lf.secondaryTextColour.getGreen() - base, 12.0f);
    // The pressed cross reaches about 0.6 of the normal cross's distance from the background.
    EXPECT_NEAR (down / full, 0.6f, 0.03f);
    EXPECT_GT (render (true, false).getPixelAt (brightest.x, brightest.y).getGreen(), normal.getPixelAt (brightest.x, brightest.y).getGreen());
}
