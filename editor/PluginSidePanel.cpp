#include "editor/PluginSidePanel.h"

#include "ui/BinResManager.h"
#include "ui/PluginLookAndFeel.h"

namespace cmn
{
namespace
{
constexpr int closeIconId = 64012;
constexpr int escapeKeyCode = 27;
} // namespace

//==============================================================================
PluginSidePanel::PluginSidePanel (const juce::String& title)
    : titleLabel ("titleLabel", title)
{
    lookAndFeelChanged();

    dismissButton = createSvgButton (closeIconId, 1.0f);
    dismissButton->onClick = [this] { showOrHide (false); };
    dismissButton->setExplicitFocusOrder (2);   // after the content's controls
    addAndMakeVisible (*dismissButton);

    setDismissOnClickOutside (true);
    addAndMakeVisible (titleLabel);

    juce::Desktop::getInstance().addGlobalMouseListener (this);
    juce::Desktop::getInstance().getAnimator().addChangeListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    // Tab goes round the panel's controls. The panel itself takes no focus (Tab from it would
    // leave it): Escape reaches it from the focused control inside.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus (false);
    setOpaque (false);
    setVisible (false);
    setAlwaysOnTop (true);
}

PluginSidePanel::~PluginSidePanel()
{
    auto& desktop = juce::Desktop::getInstance();
    desktop.removeFocusChangeListener (this);
    desktop.removeGlobalMouseListener (this);
    desktop.getAnimator().removeChangeListener (this);
    desktop.getAnimator().cancelAnimation (this, false);

    if (parent != nullptr)
        parent->removeComponentListener (this);

    dismissComponent.reset();
    dismissButton.reset();
}

//==============================================================================
juce::Rectangle<int> PluginSidePanel::calculateBoundsInParent (int parentWidth, int parentHeight, bool shown) const
{
    return shown ? juce::Rectangle<int> (0, 0, juce::jmin (parentWidth, panelWidth), parentHeight)
                 : juce::Rectangle<int> (-panelWidth, 0, panelWidth, parentHeight);
}

void PluginSidePanel::setBoundsInParent()
{
    if (parent != nullptr)
        setBounds (calculateBoundsInParent (parent->getWidth(), parent->getHeight(), isShowing));
}

void PluginSidePanel::showOrHide (bool show)
{
    if (parent == nullptr)
        return;

    isShowing = show;
    const auto bounds = calculateBoundsInParent (parent->getWidth(), parent->getHeight(), isShowing);

    if (animate)
        juce::Desktop::getInstance().getAnimator().animateComponent (this, bounds, 1.0f, slideMilliseconds, true, 1.0, 0.0);
    else
        setBounds (bounds);

    if (isShowing)
    {
        setVisible (true);

        if (! hasKeyboardFocus (true))
        {
            if (auto* focused = getCurrentlyFocusedComponent(); focused != nullptr && parent->getTopLevelComponent()->isParentOf (focused))
                focusBefore = focused;
            grabKeyboardFocus();   // the content's first control
        }

        if (dismissComponent != nullptr)
            dismissComponent->updateArea (true);
        return;
    }

    // Sliding out, the panel takes no more keys: the focus goes back where it was.
    if (hasKeyboardFocus (true))
    {
        if (auto* before = focusBefore.getComponent(); before != nullptr && before->isShowing() && ! isParentOf (before))
            before->grabKeyboardFocus();
        else
            giveAwayKeyboardFocus();
    }
    focusBefore = nullptr;
}

void PluginSidePanel::globalFocusChanged (juce::Component* focused)
{
    // Open, the panel keeps the keyboard from the rest of its window (a dialog over it aside).
    if (! isShowing || parent == nullptr || focused == nullptr || focused == this || isParentOf (focused)
        || ! parent->getTopLevelComponent()->isParentOf (focused) || isCurrentlyBlockedByAnotherModalComponent())
        return;

    grabKeyboardFocus();
}

void PluginSidePanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The end of a slide; the animator reports the end of every component's animation.
    if (juce::Desktop::getInstance().getAnimator().isAnimating (this))
        return;

    // A slide that ends where the panel already was (opened and closed again at once) moves
    // nothing, so the dim layer is not told by a move: it is updated here.
    if (dismissComponent != nullptr)
        dismissComponent->updateArea (false);

    if (onPanelShowHide)
        onPanelShowHide (isShowing);

    if (isVisible() && ! isShowing)
        setVisible (false);
}

//==============================================================================
void PluginSidePanel::setTitleBarComponent (juce::Component* component, bool keepDismissButton, bool owned)
{
    if (titleBar.get() != component)
    {
        titleBar.set (component, owned);
        if (component != nullptr)
            addAndMakeVisible (*component);
        if (dismissButton != nullptr)
            dismissButton->toFront (false);
        resized();
    }

    shouldShowDismissButton = keepDismissButton;
}

void PluginSidePanel::setContent (juce::Component* component, bool owned)
{
    if (content.get() == component)
        return;

    content.set (component, owned);
    if (component != nullptr)
    {
        component->setExplicitFocusOrder (1);   // the keyboard starts in the content
        addAndMakeVisible (*component);
    }
    resized();
}

void PluginSidePanel::setDismissOnClickOutside (bool on)
{
    dismissOnClickOutside = on;

    if (! on)
    {
        dismissComponent.reset();
        return;
    }

    dismissComponent.reset();
    dismissComponent = std::make_unique<DismissComponent> (*this);
    addComponentListener (dismissComponent.get());
    dismissComponent->setAlwaysOnTop (true);

    if (parent != nullptr)
    {
        parent->addAndMakeVisible (*dismissComponent);
        toFront (true);
    }
}

//==============================================================================
void PluginSidePanel::parentHierarchyChanged()
{
    auto* newParent = getParentComponent();
    if (newParent == nullptr || newParent == parent.getComponent())
        return;

    if (parent != nullptr)
    {
        parent->removeComponentListener (this);
        if (dismissComponent != nullptr)
            parent->removeChildComponent (dismissComponent.get());
    }

    parent = newParent;
    parent->addComponentListener (this);

    if (dismissComponent != nullptr)
        parent->addAndMakeVisible (*dismissComponent);

    toFront (true);
}

void PluginSidePanel::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (&component != parent.getComponent() || ! wasResized)
        return;

    // A resized window keeps the panel in place, at once. A slide under way would end at the
    // bounds it was given for the old size, so it ends now instead.
    auto& animator = juce::Desktop::getInstance().getAnimator();
    if (animator.isAnimating (this))
        animator.cancelAnimation (this, true);

    setBoundsInParent();

    // The panel may keep its bounds (only the width changed), which the layer would not hear of.
    if (dismissComponent != nullptr)
        dismissComponent->updateArea (false);
}

void PluginSidePanel::moved()
{
    if (onPanelMove)
        onPanelMove();
}

void PluginSidePanel::resized()
{
    const int w = getWidth(), h = getHeight();

    const int s = juce::jmin (shadowWidth, w);
    shadowArea = { w - s, 0, s, h };
    const int x0 = 0;
    const int c = w - s;

    const int t = juce::jmin (titleBarHeight, h);
    const int m = juce::jmax (0, (t - 30) / 2);
    const int k = juce::jmin (m, 4);

    const bool showDismiss = shouldShowDismissButton && dismissButton != nullptr;
    if (dismissButton != nullptr)
    {
        dismissButton->setVisible (shouldShowDismissButton);
        dismissButton->setEdgeIndent (7);
        dismissButton->setBounds (x0 + c - k - 28, k + 2, 26, 26);
    }

    if (titleBar != nullptr)
        titleBar->setBounds (x0, 0, c, t);
    else
        titleLabel.setBounds (x0, 0, showDismiss ? juce::jmax (0, c - (k + 30)) : c, t);

    if (content != nullptr)
        content->setBounds (x0, t, c, h - t);
}

void PluginSidePanel::lookAndFeelChanged()
{
    if (auto* lf = PluginLookAndFeel::getInstance())
        titleLabel.setFont (lf->boldFont.withHeight (18.0f));
    titleLabel.setColour (juce::Label::textColourId, findColour (juce::SidePanel::titleTextColour));
    titleLabel.setJustificationType (juce::Justification::centred);
}

void PluginSidePanel::paint (juce::Graphics& g)
{
    if (! shadowArea.isEmpty())
    {
        // A shadow strip on the inner edge, fading out towards the parent.
        const auto shadow = shadowArea.toFloat();
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.25f), shadow.getX(), 0.0f,
                                                 juce::Colours::transparentBlack, shadow.getRight(), 0.0f, false));
        g.fillRect (shadowArea);
    }

    g.setColour (PluginLookAndFeel::getInstance()->panelBackgroundColour);
    g.fillRect (getLocalBounds().withTrimmedRight (shadowArea.getWidth()));
}

bool PluginSidePanel::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == escapeKeyCode && ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown()))
    {
        juce::Component::SafePointer<PluginSidePanel> self (this);
        juce::MessageManager::callAsync ([self]
        {
            if (self != nullptr)
                self->showOrHide (false);
        });
    }

    // Never consumed: other key listeners see Escape too.
    return false;
}

//==============================================================================
void PluginSidePanel::mouseDrag (const juce::MouseEvent& e)
{
    if (parent == nullptr)
        return;

    if (isDraggingToClose)
    {
        // Follows the pointer to the left, never further right than where it started.
        const int x = parent->getLocalPoint (nullptr, e.getScreenPosition()).x;
        amountMoved = dragAnchorX - x;
        setBounds (getBounds().withX (startingBounds.getX() - juce::jmax (amountMoved, 0)));
        return;
    }

    if (! isShowing || juce::Desktop::getInstance().getAnimator().isAnimating (this))
        return;

    // Only a press on the dim layer or on the panel itself starts a drag to close.
    auto* origin = e.originalComponent;
    const bool fromLayer = origin != nullptr && origin == dismissComponent.get();
    const bool fromPanel = origin != nullptr && (origin == this || isParentOf (origin));

    if (fromLayer && getLocalBounds().contains (getLocalPoint (nullptr, e.getScreenPosition())))
    {
        // From outside: taken up as the pointer enters the panel, measured from its right edge.
        isDraggingToClose = true;
        startingBounds = getBounds();
        dragAnchorX = startingBounds.getRight();
    }
    else if (fromPanel && e.getDistanceFromDragStart() >= dragStartDistance)
    {
        // From inside: measured from where the press was.
        isDraggingToClose = true;
        startingBounds = getBounds();
        dragAnchorX = parent->getLocalPoint (nullptr, e.getMouseDownScreenPosition()).x;
    }
    else
    {
        return;
    }

    mouseDrag (e);
}

void PluginSidePanel::mouseUp (const juce::MouseEvent&)
{
    if (! isDraggingToClose)
        return;

    // Pulled at least half the panel's width: closes; less: springs back.
    const bool stayOpen = amountMoved < panelWidth / 2;
    amountMoved = 0;
    isDraggingToClose = false;
    showOrHide (stayOpen);
}

std::unique_ptr<juce::AccessibilityHandler> PluginSidePanel::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group);
}

//==============================================================================
PluginSidePanel::DismissComponent::DismissComponent (PluginSidePanel& panel)
    : owner (panel)
{
    setOpaque (false);
    setAlwaysOnTop (true);
}

PluginSidePanel::DismissComponent::~DismissComponent()
{
    owner.removeComponentListener (this);
}

void PluginSidePanel::DismissComponent::updateArea (bool force)
{
    auto* p = getParentComponent();
    if (p == nullptr)
        return;

    const auto parentArea = p->getLocalBounds();
    const auto overlap = owner.getBoundsInParent().getIntersection (parentArea);   // through its transform
    setBounds ((overlap.getWidth() > 0 && overlap.getHeight() > 0) || force ? parentArea : juce::Rectangle<int>());
}

void PluginSidePanel::DismissComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x80000000));
}

void PluginSidePanel::DismissComponent::mouseUp (const juce::MouseEvent&)
{
    // A click closes the panel; a drag that took the panel along is the panel's to finish (this
    // layer hears of the release first). A panel already sliding out is left to finish.
    if (! owner.isDraggingToCloseNow() && owner.isPanelShowing())
        owner.showOrHide (false);
}

void PluginSidePanel::DismissComponent::componentMovedOrResized (juce::Component&, bool, bool)
{
    updateArea (false);
}
} // namespace cmn
