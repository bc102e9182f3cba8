#include "editor/PluginToolbar.h"

#include "editor/PluginEditor.h"
#include "ui/BinResManager.h"
#include "ui/PluginLookAndFeel.h"

namespace cmn
{
namespace
{
namespace icon
{
constexpr int menu = 64020, undo = 64030, redo = 64027, save = 64028, saveAs = 64029, sync = 64016,
              stateA = 64014, stateB = 64015, previous = 64022, next = 64023, remove = 64017, inputMuted = 64019;
}

constexpr const char* switchTooltip = "Switch between two plug-in states";
} // namespace

//==============================================================================
PluginToolbar::PluginToolbar (PluginEditor* owner)
    : editor (owner)
{
    setOpaque (true);
    auto& processor = editor->processor;

    menuButton = makeButton (icon::menu, {}, [this]
    {
        if (auto* panel = editor->getSidePanel())
            panel->showOrHide (true);
    });
    undoButton = makeButton (icon::undo, "Undo", [&processor] { processor.undo(); });
    redoButton = makeButton (icon::redo, "Redo", [&processor] { processor.redo(); });
    saveButton = makeButton (icon::save, "Save preset", [this]
    {
        postPresetAction ([] (PluginPresetManager& manager) { manager.saveCurrentPreset(); });
    });
    saveAsButton = makeButton (icon::saveAs, "Save preset as", [this]
    {
        postPresetAction ([] (PluginPresetManager& manager) { manager.askSavePresetAs(); });
    });

    // A click on the active state, or a sync of equal states, does nothing and adds no undo step.
    // The processor's own state decides, so a second click before the buttons are refreshed
    // cannot switch back.
    syncButton = makeButton (icon::sync, "Sync settings between two plug-in states", [this, &processor]
    {
        if (! processor.abStatesEqual())
            processor.copyActiveStateToOther();
        refreshButtons();
    });
    aButton = makeButton (icon::stateA, switchTooltip, [this, &processor]
    {
        if (processor.isBStateActive())
            processor.switchToStateA();
        refreshButtons();
    });
    bButton = makeButton (icon::stateB, switchTooltip, [this, &processor]
    {
        if (! processor.isBStateActive())
            processor.switchToStateB();
        refreshButtons();
    });

    previousButton = makeButton (icon::previous, "Previous preset", [this]
    {
        if (auto* manager = presetManager())
            manager->selectPreviousPreset();
    });
    nextButton = makeButton (icon::next, "Next preset", [this]
    {
        if (auto* manager = presetManager())
            manager->selectNextPreset();
    });
    deleteButton = makeButton (icon::remove, "Delete preset", [this]
    {
        postPresetAction ([] (PluginPresetManager& manager) { manager.askDeletePreset(); });
    });

    // Shown only by the standalone application, while the audio input is muted.
    inputMutedButton = createSvgButtonWithColours (icon::inputMuted, juce::Colour (0xffe92539), juce::Colour (0xffff5a69),
                                                   juce::Colour (0xffe92539), juce::Colour (0x80e92539),
                                                   juce::Colour (0xffe92539));
    inputMutedButton->setOpaque (false);
    inputMutedButton->setTooltip ("Audio input is muted to avoid feedback loop...");
    inputMutedButton->onClick = [this]
    {
        if (onInputMutedClicked)
            onInputMutedClicked();
    };
    addChildComponent (*inputMutedButton);

    combo = std::make_unique<PluginPresetCombo> (editor);
    combo->addChangeListener (this);
    addAndMakeVisible (*combo);

    processor.undoManager.addChangeListener (this);

    // The first refresh runs right after construction, once the preset manager exists.
    combo->sendChangeMessage();
}

PluginToolbar::~PluginToolbar()
{
    editor->processor.undoManager.removeChangeListener (this);
    combo->removeChangeListener (this);
}

std::unique_ptr<juce::DrawableButton> PluginToolbar::makeButton (int svgId, const juce::String& tooltip,
                                                                 std::function<void()> action)
{
    auto button = createSvgButton (svgId, 1.0f);
    if (button == nullptr)
        return button;

    button->setTooltip (tooltip);
    button->onClick = std::move (action);
    addAndMakeVisible (*button);
    return button;
}

PluginPresetManager* PluginToolbar::presetManager() const
{
    return editor->getPresetManager();
}

void PluginToolbar::postPresetAction (std::function<void (PluginPresetManager&)> action)
{
    juce::Component::SafePointer<PluginToolbar> self (this);
    juce::MessageManager::callAsync ([self, action = std::move (action)]
    {
        if (self == nullptr)
            return;
        if (auto* manager = self->presetManager())
            action (*manager);
    });
}

void PluginToolbar::setInputMuted (bool muted)
{
    inputMutedButton->setVisible (muted);
    resized();
}

//==============================================================================
void PluginToolbar::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &editor->processor.undoManager || source == combo.get())
        refreshButtons();
}

void PluginToolbar::refreshButtons()
{
    auto& processor = editor->processor;
    auto* manager = presetManager();

    const bool isUser = manager != nullptr && manager->isCurrentPresetUser();
    const bool canUndo = processor.canUndo();
    const bool canRedo = processor.canRedo();

    // A button that its own press disables (Next at the end of the list, Undo at the start of the
    // history) would drop the keyboard focus: it goes to the nearest control after it in Tab order
    // that is still enabled, or else before it, and keeps its ring.
    juce::Component::SafePointer<juce::Component> focused (juce::Component::getCurrentlyFocusedComponent());
    const auto stops = focused != nullptr && isParentOf (focused) ? juce::KeyboardFocusTraverser().getAllComponents (this)
                                                                  : std::vector<juce::Component*>();

    undoButton->setEnabled (canUndo);
    redoButton->setEnabled (canRedo);
    deleteButton->setEnabled (isUser);
    saveButton->setEnabled (isUser && (canUndo || canRedo));
    previousButton->setEnabled (manager != nullptr && manager->canSelectPrevious());
    nextButton->setEnabled (manager != nullptr && manager->canSelectNext());
    if (syncButton != nullptr)
        syncButton->setEnabled (! processor.abStatesEqual());

    const bool bActive = processor.isBStateActive();
    if (aButton != nullptr)
        aButton->setToggleState (! bActive, juce::dontSendNotification);
    if (bButton != nullptr)
        bButton->setToggleState (bActive, juce::dontSendNotification);

    if (focused != nullptr && ! focused->isEnabled())
        if (auto* neighbour = nearestEnabledStop (stops, focused))
            neighbour->grabKeyboardFocus();
}

juce::Component* PluginToolbar::nearestEnabledStop (const std::vector<juce::Component*>& stops, const juce::Component* from)
{
    const auto at = std::find (stops.begin(), stops.end(), from);
    if (at == stops.end())
        return nullptr;

    auto usable = [] (juce::Component* c) { return c->isEnabled() && c->isShowing() && c->getWantsKeyboardFocus(); };
    if (auto after = std::find_if (at + 1, stops.end(), usable); after != stops.end())
        return *after;
    if (auto before = std::find_if (std::make_reverse_iterator (at), stops.rend(), usable); before != stops.rend())
        return *before;
    return nullptr;
}

//==============================================================================
void PluginToolbar::paint (juce::Graphics& g)
{
    g.fillAll (PluginLookAndFeel::getInstance()->barBackgroundColour);
}

int PluginToolbar::leftButtonsWidth (int ih) const
{
    // Previous; Sync and A/B, each group after a gap; the Save to Redo group.
    int width = 30;
    if (syncButton != nullptr)
        width += ih / 2 + ih;
    if (aButton != nullptr || bButton != nullptr)
        width += ih / 2 + (aButton != nullptr ? ih : 0) + (bButton != nullptr ? ih : 0);
    return width + juce::roundToInt ((float) ih * 6.5f);
}

int PluginToolbar::rightButtonsWidth (int ih) const
{
    // Next, a gap, Delete; the input-muted button after a further gap while it shows.
    return 30 + 2 * ih + (inputMutedButton->isVisible() ? ih / 2 + ih : 0);
}

int PluginToolbar::getMinimumWidth (int height) const
{
    const int ih = juce::jmax (0, height - 4);
    return 12 + 30 + ih / 2 + leftButtonsWidth (ih) + 4 + comboWidth + 4 + rightButtonsWidth (ih);
}

void PluginToolbar::resized()
{
    const int W = getWidth(), H = getHeight();
    const juce::Rectangle<int> inner (6, 2, juce::jmax (0, W - 12), juce::jmax (0, H - 4));
    const int ih = inner.getHeight();

    // The combo sits in the middle. Where that leaves too little room on its left for the buttons
    // there (a narrow window), it moves right as far as the buttons on its right allow.
    const int centredX = inner.getX() + (inner.getWidth() - comboWidth) / 2;
    const int fittingX = juce::jmin (inner.getX() + 30 + ih / 2 + leftButtonsWidth (ih) + 4,
                                     inner.getRight() - rightButtonsWidth (ih) - 4 - comboWidth);
    const juce::Rectangle<int> comboBounds (juce::jmax (centredX, fittingX), inner.getY(), comboWidth, ih);
    combo->setBounds (comboBounds);

    menuButton->setEdgeIndent (7);
    menuButton->setBounds (inner.getX(), inner.getY(), juce::jmin (inner.getWidth(), 30), ih);
    const int left = menuButton->getRight();

    auto leftRegion = juce::Rectangle<int> (left, inner.getY(), juce::jmax (0, comboBounds.getX() - 4 - left), ih);
    const int rightStart = comboBounds.getRight() + 4;
    auto rightRegion = juce::Rectangle<int> (rightStart, inner.getY(), juce::jmax (0, inner.getRight() - rightStart), ih);

    // The left region is filled from its right end.
    auto takeRight = [&leftRegion] (int width) { return leftRegion.removeFromRight (juce::jmin (leftRegion.getWidth(), width)); };

    previousButton->setBounds (takeRight (30));

    if (syncButton != nullptr)
    {
        takeRight (ih / 2);
        syncButton->setBounds (takeRight (ih));
    }

    if (aButton != nullptr || bButton != nullptr)
    {
        takeRight (ih / 2);
        if (bButton != nullptr)
            bButton->setBounds (takeRight (ih));
        if (aButton != nullptr)
            aButton->setBounds (takeRight (ih));
    }

    // Save, Save as and the Undo/Redo pair as one group centred in what is left.
    const int t = juce::roundToInt ((float) ih * 6.5f);
    auto group = juce::Rectangle<int> (leftRegion.getX() + (leftRegion.getWidth() - t) / 2, inner.getY(), t, ih);
    auto takeLeft = [&group] (int width) { return group.removeFromLeft (juce::jmin (group.getWidth(), width)); };

    saveButton->setBounds (takeLeft (ih));
    takeLeft ((2 * ih) / 3);
    saveAsButton->setBounds (takeLeft (ih));
    takeLeft (ih);

    const int u = juce::roundToInt ((float) ih * 2.5f);
    const juce::Rectangle<int> pair (group.getX() + (group.getWidth() - u) / 2, inner.getY(), u, ih);
    const int undoWidth = juce::jmin (u, ih);
    undoButton->setBounds (pair.withWidth (undoWidth));
    const int redoWidth = juce::jmin (u - undoWidth, ih);
    redoButton->setBounds (pair.getRight() - redoWidth, pair.getY(), redoWidth, ih);

    // The right region from its left end.
    auto takeNext = [&rightRegion] (int width) { return rightRegion.removeFromLeft (juce::jmin (rightRegion.getWidth(), width)); };
    nextButton->setBounds (takeNext (30));
    takeNext (ih);
    deleteButton->setBounds (takeNext (ih));

    // The standalone application's input-muted button, at the right end.
    inputMutedButton->setEdgeIndent (3);
    inputMutedButton->setBounds (rightRegion.removeFromRight (juce::jmin (rightRegion.getWidth(), ih)));
}
} // namespace cmn
