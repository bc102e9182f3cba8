/*
 * Shows a piece of content as a modal, draggable dialog drawn inside a parent component.
 * showFullClientDialog creates a Callback that owns a FullClientDialog; the dialog covers the
 * whole parent, owns the content and enters the modal state with that callback, and the modal
 * manager's deletion of the callback destroys the dialog and the content. Closing always goes
 * through closeFullClientDialog, which posts a command message so that handleCommandMessage leaves
 * the modal state later. The content's position is stored in window coordinates so it stays put
 * when the parent moves inside the window, and it is clamped inside a margin. paint draws a
 * dimming layer, a cached drop shadow, a rounded frame and a title above the content.
 */
#include "ui/FullClientDialog.h"
#include "ui/MessageBox.h"

#include "ui/PluginLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>

namespace cmn
{
namespace
{
// Every paint reads its colours and fonts from the shared look-and-feel instance.
PluginLookAndFeel& palette()
{
    return *PluginLookAndFeel::getInstance();
}

// The processor's dialogs reach this layer through its presenter; install it as soon as the
// overlay's code is part of a program.
const bool presenterInstalledAtStart = (installDialogPresenter(), true);
} // namespace

//==============================================================================
DismissButton::DismissButton()
    : juce::Button ("dismiss_btn")
{
    // A unit cross is built from two diagonals and stroked into a filled outline once; paintButton
    // only scales it into place.
    juce::Path lines;
    lines.startNewSubPath (0.0f, 0.0f);
    lines.lineTo (1.0f, 1.0f);
    lines.startNewSubPath (1.0f, 0.0f);
    lines.lineTo (0.0f, 1.0f);
    juce::PathStrokeType (0.15f).createStrokedPath (cross, lines);
}

void DismissButton::clicked()
{
    // Returns the button to its normal state after a click, so it is no longer drawn hovered or
    // pressed.
    setState (juce::Button::buttonNormal);
    repaint();
}

void DismissButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = palette();
    g.fillAll (highlighted ? lf.baseHighlightColour : lf.baseColour);

    auto colour = highlighted ? lf.textColour : lf.secondaryTextColour;
    // A disabled button and a pressed button both draw the cross faded to disabledAlpha.
    if (! isEnabled() || down)
        colour = colour.withAlpha (disabledAlpha);

    const auto h = (float) getHeight();
    // The cross square is 0.4 × height in size and is inset 0.3 × height inside a centred
    // height-square. A 48 x 24 button gives x 12 + 7.2 = 19.2, y 7.2 and a side of 9.6.
    const juce::Rectangle<float> square ((float) ((getWidth() - getHeight()) / 2) + 0.3f * h, 0.3f * h,
                                         juce::jmax (0.0f, 0.4f * h), juce::jmax (0.0f, 0.4f * h));
    if (square.isEmpty())
        return;

    g.setColour (colour);
    g.fillPath (cross, cross.getTransformToScaleToFit (square, true));
}

//==============================================================================
struct FullClientDialog::Callback : public juce::ModalComponentManager::Callback
{
    // The dialog is a member of the callback, so deleting the callback also destroys the dialog
    // and its content.
    Callback (juce::Component& parent, const juce::String& title, juce::Component* content,
              bool showDismissButton, bool closeOnOutsideClick, float dimAmount)
        : dialog (parent, title, content, showDismissButton, closeOnOutsideClick, dimAmount)
    {
    }

    // Nothing happens here; the cleanup comes from the callback being deleted.
    void modalStateFinished (int) override {}

    FullClientDialog dialog;
};

FullClientDialog::FullClientDialog (juce::Component& parent, const juce::String& title, juce::Component* contentToOwn,
                                    bool showDismissButton, bool closeOutside, float dim)
    : juce::Component (title),
      content (contentToOwn),
      dimAmount (dim),
      showDismiss (showDismissButton),
      closeOnOutsideClick (closeOutside)
{
    setBufferedToImage (false);
    setOpaque (false);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);   // Tab goes round the dialog
    // Minimum on-screen amounts larger than any component keep the dragged content wholly inside
    // the dialog.
    constrainer.setMinimumOnscreenAmounts (0x10000, 0x10000, 0x10000, 0x10000);
    // The title strip is 1.4 times the bold font's height. It also sets how far the frame reaches
    // above the content.
    titleHeight = juce::roundToInt (palette().boldFont.getHeight() * 1.4f);

    // The focused control is remembered only when it belongs to the same window, so
    // handleCommandMessage can give focus back to it.
    if (auto* focused = getCurrentlyFocusedComponent(); focused != nullptr && parent.getTopLevelComponent()->isParentOf (focused))
        focusBefore = focused;

    parent.addChildComponent (this);
    watchedParent = &parent;
    // The parent is listened to so that its moves can restore the content's window position. The
    // destructor removes the listener only while the parent still exists.
    parent.addComponentListener (this);

    if (showDismiss)
    {
        dismissButton = std::make_unique<DismissButton>();
        dismissButton->setTooltip ("Dismiss");
        dismissButton->setWantsKeyboardFocus (false);
        // The close is posted rather than done at once, so the button is not destroyed inside its
        // own click handler.
        dismissButton->onClick = [this] { closeFullClientDialog (this); };
        addAndMakeVisible (dismissButton.get());
    }

    addAndMakeVisible (content.get());
    // The dialog covers the whole parent, so clicks anywhere on the parent reach the dialog or its
    // content.
    setBounds (0, 0, parent.getWidth(), parent.getHeight());

    // The content is centred, pushed at least a margin from the top and left, and its place is
    // then stored in window coordinates.
    content->centreWithSize (content->getWidth(), content->getHeight());
    clampContentPosition();
    rememberContentPlace();

    setAlwaysOnTop (true);
    setVisible (true);
    // No focus ring is shown here; showFullClientDialog focuses the content again with the ring.
    focusContent (false);
    content->repaint();
}

FullClientDialog::~FullClientDialog()
{
    if (auto* parent = watchedParent.getComponent())
        parent->removeComponentListener (this);

    giveAwayKeyboardFocus();
    setVisible (false);

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    // The button and the content are destroyed only after the dialog has left its parent and given
    // up the focus.
    dismissButton.reset();
    content.reset();
}

//==============================================================================
juce::Rectangle<int> FullClientDialog::getFrameBounds()
{
    // The frame is the content grown by the margin on each side, plus the title strip above it.
    juce::Rectangle<int> frame;

    if (content != nullptr)
    {
        const auto c = content->getBounds();
        frame = { c.getX() - margin, c.getY() - titleHeight - margin,
                  c.getWidth() + 2 * margin, c.getHeight() + titleHeight + 2 * margin };
    }

    // A change in the frame's size throws away the cached shadow, which paint then redraws. A move
    // alone keeps the shadow.
    if (frame.getWidth() != frameBounds.getWidth() || frame.getHeight() != frameBounds.getHeight())
        shadowImage = {};

    frameBounds = frame;
    return frameBounds;
}

void FullClientDialog::placeDismissButton()
{
    // Called first so that frameBounds and the shadow cache follow the content even when there is
    // no button.
    getFrameBounds();

    if (dismissButton == nullptr || content == nullptr)
        return;

    const auto c = content->getBounds();
    const int cw = juce::jmax (c.getWidth(), 0);
    // The button is 1.8 title heights wide and sits at the right end of the title. With
    // titleHeight 20 it is 36 wide and 20 tall, and its left edge is content right - 36.
    const int e = juce::roundToInt ((float) titleHeight * 1.8f);

    dismissButton->setBounds (c.getX() + cw - juce::jmin (cw, e), c.getY() - titleHeight,
                              juce::jmax (e, 0), juce::jmin (juce::jmax (c.getHeight() + titleHeight, 0), titleHeight));
}

void FullClientDialog::updateFramePath()
{
    // repaint covers the whole dialog, so both the old outline and the new one are redrawn.
    repaint();
    framePath.clear();

    if (content == nullptr)
        return;

    const auto c = content->getBounds().toFloat();
    const auto t = (float) titleHeight;
    // The outline lies 4.5 pixels outside the content and title on every side, with corners of
    // radius 9.
    framePath.addRoundedRectangle (c.getX() - 4.5f, c.getY() - t - 4.5f,
                                   juce::jmax (c.getWidth() + 9.0f, 0.0f), juce::jmax (c.getHeight() + t + 9.0f, 0.0f),
                                   9.0f, 9.0f, true, true, true, true);
}

void FullClientDialog::focusContent (bool ringDefault)
{
    if (content == nullptr)
        return;

    if (auto* withDefault = dynamic_cast<IDefaultFocusContent*> (content.get()))
    {
        // The content's chosen default control gets the focus only when it lies inside the
        // content; otherwise the content itself takes the focus.
        if (auto* control = withDefault->getDefaultFocusComponent(); control != nullptr && content->isParentOf (control))
        {
            control->grabKeyboardFocus();
            // The ring appears only when the grab actually succeeded.
            if (ringDefault && control->hasKeyboardFocus (false))
                KeyboardFocusIndicator::ringFocusedControl();
            return;
        }
    }

    content->grabKeyboardFocus();
}

void FullClientDialog::clampContentPosition()
{
    if (content == nullptr)
        return;

    const auto c = content->getBounds();
    // Only the left and top edges are clamped to the margin; the drag constrainer and
    // restoreContentPlace limit the other edges.
    const auto clamped = c.withPosition (juce::jmax (c.getX(), margin), juce::jmax (c.getY(), margin));
    if (clamped != c)
        content->setBounds (clamped);
}

//==============================================================================
void FullClientDialog::resized()
{
    const juce::Rectangle<int> size (0, 0, getWidth(), getHeight());

    // The content is re-placed only when the size really changed. It returns to its stored place
    // when one exists, and is centred otherwise.
    if (size != lastSize && content != nullptr)
    {
        lastSize = size;
        if (placeInWindow.has_value())
            restoreContentPlace();
        else
            content->centreWithSize (content->getWidth(), content->getHeight());
        clampContentPosition();
    }

    // The button and the outline follow every call, including calls that keep the same size.
    placeDismissButton();
    updateFramePath();
}

void FullClientDialog::childBoundsChanged (juce::Component* child)
{
    // Only the content's own moves and resizes matter here, such as drags.
    if (child == nullptr || child != content.get())
        return;

    clampContentPosition();
    // A move made by restoreContentPlace is not stored, so a clamp forced by a small dialog does
    // not replace the place the content should return to.
    if (! placingContent)
        rememberContentPlace();
    placeDismissButton();
    updateFramePath();
}

juce::Point<int> FullClientDialog::getParentOffsetInWindow() const
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return {};
    // Returns the parent's top-left in its top-level window. Adding it to a local position gives a
    // window position that survives the parent moving.
    return parent->getTopLevelComponent()->getLocalPoint (parent, juce::Point<int>());
}

void FullClientDialog::rememberContentPlace()
{
    if (content != nullptr)
        placeInWindow = content->getPosition() + getParentOffsetInWindow();
}

void FullClientDialog::restoreContentPlace()
{
    if (content == nullptr || ! placeInWindow.has_value())
        return;

    // Inside the dialog, at least the margin from every edge where it fits.
    const auto wanted = *placeInWindow - getParentOffsetInWindow();
    const auto c = content->getBounds();
    // Example with a margin of 10: in a 600-wide dialog a 200-wide content keeps x between 10 and
    // 390. Content too wide to fit gets an upper limit of 10, so x is 10.
    const juce::Point<int> place (juce::jlimit (margin, juce::jmax (margin, getWidth() - c.getWidth() - margin), wanted.x),
                                  juce::jlimit (margin, juce::jmax (margin, getHeight() - c.getHeight() - margin), wanted.y));

    // The flag tells childBoundsChanged that this move is a restore, not a user move.
    const juce::ScopedValueSetter<bool> placing (placingContent, true);
    content->setTopLeftPosition (place);
}

void FullClientDialog::componentMovedOrResized (juce::Component& component, bool wasMoved, bool)
{
    // The parent moved inside its window (a banner shown or hidden above the editor): the content
    // goes back to its place in the window, so it stays where it was on the screen.
    if (&component == getParentComponent() && wasMoved)
        restoreContentPlace();
}

void FullClientDialog::parentSizeChanged()
{
    // The dialog follows the parent's size; resized then re-places the content.
    if (auto* parent = getParentComponent())
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
}

void FullClientDialog::parentHierarchyChanged()
{
    // Taken away from the component it covers (its editor closed): the modal manager then deletes
    // the callback, and with it this dialog and the content.
    if (getParentComponent() == nullptr && isCurrentlyModal (false))
    {
        // The dialog is hidden at once; its deletion comes later, from the modal manager.
        exitModalState (0);
        setVisible (false);
    }
}

//==============================================================================
void FullClientDialog::paint (juce::Graphics& g)
{
    auto& lf = palette();

    // The same translucent grey is used for any dimAmount above 0; the amount itself does not
    // change the shade.
    if (dimAmount > 0.0f)
        g.fillAll (juce::Colour (0xff808080).withAlpha ((juce::uint8) 0x40));

    const auto frame = getFrameBounds();

    // The shadow is rendered into an image once for each frame size and reused until
    // getFrameBounds clears it. The 10-pixel insets leave room for the blur.
    if (shadowImage.isNull() && frame.getWidth() > 0 && frame.getHeight() > 0)
    {
        shadowImage = juce::Image (juce::Image::ARGB, frame.getWidth(), frame.getHeight(), true);
        juce::Graphics sg (shadowImage);
        juce::Path shape;
        shape.addRoundedRectangle (10.0f, 10.0f, (float) frame.getWidth() - 20.0f, (float) frame.getHeight() - 20.0f, 12.0f);
        juce::DropShadow (juce::Colour (0x80000000), 10, { 0, 2 }).drawForPath (sg, shape);
    }

    if (shadowImage.isValid())
        g.drawImageAt (shadowImage, frame.getX(), frame.getY());

    g.setColour (lf.panelBackgroundColour);
    g.fillPath (framePath);

    if (titleHeight > 0 && content != nullptr)
    {
        const auto c = content->getBounds();
        juce::Rectangle<int> titleArea (c.getX(), c.getY() - titleHeight, juce::jmax (c.getWidth(), 0), juce::jmax (titleHeight, 0));

        if (dismissButton != nullptr)
        {
            // The title ends where the dismiss button starts, so the text does not run under the
            // button.
            const int x = juce::jmin (c.getX(), dismissButton->getX());
            titleArea = titleArea.withX (x).withWidth (dismissButton->getX() - x);
        }

        g.setColour (lf.textColour);
        g.setFont (lf.regularFont);
        g.drawFittedText (getName(), titleArea, juce::Justification::centred, 1);
    }

    g.setColour (lf.outlineColour);
    // The outline is stroked last, over both the filled frame and the title.
    g.strokePath (framePath, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

//==============================================================================
void FullClientDialog::mouseDown (const juce::MouseEvent& e)
{
    const auto frame = getFrameBounds();

    // A press on the frame around the content starts a drag of the content. A press anywhere else
    // on the dialog closes it or brings the modal components forward.
    if (content != nullptr && frame.contains (e.getPosition()))
    {
        dragger.startDraggingComponent (content.get(), e);
        dragging = true;
        return;
    }

    closeOrBringToFront();
}

void FullClientDialog::mouseDrag (const juce::MouseEvent& e)
{
    // The constrainer keeps the dragged content inside the dialog.
    if (dragging && content != nullptr)
        dragger.dragComponent (content.get(), e, &constrainer);
}

void FullClientDialog::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void FullClientDialog::mouseExit (const juce::MouseEvent&)
{
    // Leaving the dialog also ends the drag, so a later drag event does not move the content.
    dragging = false;
}

bool FullClientDialog::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::tabKey) && ! hasKeyboardFocus (true))
    {
        // Sent here by the modal rules from a control behind the dialog, or with nothing focused:
        // Tab starts at the first control, Shift+Tab at the last, as the keyboard goes round.
        const auto controls = juce::KeyboardFocusTraverser().getAllComponents (this);
        // With no focusable control the Tab key is still consumed, so it never reaches the blocked
        // window.
        if (! controls.empty())
        {
            auto* control = key.getModifiers().isShiftDown() ? controls.back() : controls.front();
            control->grabKeyboardFocus();
            KeyboardFocusIndicator::ringFocusedControl();
        }
        return true;
    }

    // Every key other than Tab and Escape goes on to the usual key handling.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;

    // A message box answers Escape with its cancelling button even when the key came to the
    // dialog from outside the box (the keyboard focus elsewhere in the blocked window).
    if (auto* box = dynamic_cast<MessageBox*> (content.get()); box != nullptr && box->keyPressed (key))
        return true;

    // Escape acts like a click outside: it closes only a dialog that closes on outside clicks, and
    // otherwise brings the modal components to the front.
    inputAttemptWhenModal();
    return true;
}

void FullClientDialog::inputAttemptWhenModal()
{
    closeOrBringToFront();
}

void FullClientDialog::closeOrBringToFront()
{
    if (closesOnOutsideClick())
        closeFullClientDialog (this);
    else
        juce::ModalComponentManager::getInstance()->bringModalComponentsToFront (true);
}

bool FullClientDialog::canModalEventBeSentToComponent (const juce::Component* target)
{
    if (target == nullptr)
        return false;

    // With outside-click closing, events aimed at the plug-in editor itself pass through. Alert
    // windows and draggable components receive events in every case.
    if (closesOnOutsideClick() && dynamic_cast<const juce::AudioProcessorEditor*> (target) != nullptr)
        return true;

    return dynamic_cast<const juce::AlertWindow*> (target) != nullptr
        || dynamic_cast<const IDraggableComponent*> (target) != nullptr;
}

void FullClientDialog::handleCommandMessage (int commandId)
{
    if (commandId != closeCommandId)
        return;

    // This runs from the posted message, so the close never happens inside the caller's own event
    // handler.
    exitModalState (0);

    // The focus goes back where it was when the dialog opened (with the ring, when the keyboard
    // brought it here), rather than to the window's first control.
    if (auto* before = focusBefore.getComponent(); before != nullptr && hasKeyboardFocus (true) && before->isShowing()
                                                   && ! isParentOf (before) && ! before->isCurrentlyBlockedByAnotherModalComponent())
        before->grabKeyboardFocus();

    // Hiding happens after the focus is handed back, so the remembered control takes focus from a
    // dialog that is still showing.
    setVisible (false);
}

//==============================================================================
juce::Component::SafePointer<FullClientDialog> showFullClientDialog (juce::Component* parent, const juce::String& title,
                                                                     juce::Component* content, bool showDismissButton,
                                                                     bool closeOnOutsideClick, float dimAmount)
{
    // The content is owned from here on: it is deleted when there is no parent and owned by the
    // dialog otherwise. A null content returns null with nothing to free.
    JUCE_ASSERT_MESSAGE_THREAD

    if (content == nullptr)
        return nullptr;

    if (parent == nullptr)
    {
        delete content;   // ownership passed to us; there is nothing to show it on
        return nullptr;
    }

    // Only the first dialog over a parent dims it; later dialogs pass 0 so the grey is not laid on
    // twice.
    for (auto* child : parent->getChildren())
        if (dynamic_cast<FullClientDialog*> (child) != nullptr)
            dimAmount = 0.0f;

    // From enterModalState on, the modal manager owns the callback, and with it the dialog.
    auto* callback = new FullClientDialog::Callback (*parent, title, content, showDismissButton, closeOnOutsideClick, dimAmount);
    auto& dialog = callback->dialog;

    content->setVisible (true);
    dialog.setVisible (true);
    dialog.setBounds (0, 0, parent->getWidth(), parent->getHeight());
    // The content is focused again, this time showing the ring on a default control.
    dialog.focusContent (true);
    // deleteWhenDismissed is false because the dialog is a member of the callback and is destroyed
    // when the callback is deleted.
    dialog.enterModalState (true, callback, false);

    // The returned SafePointer turns null once the dialog has been deleted after closing.
    return juce::Component::SafePointer<FullClientDialog> (&dialog);
}

void closeFullClientDialog (juce::Component* dialog)
{
    // Only posts the request; the dialog leaves the modal state when the message is handled.
    if (dialog != nullptr)
        dialog->postCommandMessage (FullClientDialog::closeCommandId);
}

bool closeHostingFullClientDialog (juce::Component* content)
{
    if (content == nullptr)
        return false;

    // Finds the nearest enclosing dialog; returns false when the content is not shown in one.
    auto* dialog = content->findParentComponentOfClass<FullClientDialog>();
    if (dialog == nullptr)
        return false;

    closeFullClientDialog (dialog);
    return true;
}

void closeHostingDialog (juce::Component* component)
{
    if (component == nullptr)
        return;

    // A DialogWindow around the component leaves its modal state directly; otherwise the enclosing
    // FullClientDialog, if there is one, is asked to close.
    if (auto* window = component->findParentComponentOfClass<juce::DialogWindow>())
    {
        window->exitModalState (0);
        return;
    }

    closeHostingFullClientDialog (component);
}
} // namespace cmn
