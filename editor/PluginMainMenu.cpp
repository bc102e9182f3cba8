// The main menu in the side panel: the panel's construction, its header, content, rows and
// footer, and the editor's list model that draws the rows and runs their actions.

#include "editor/PluginMainMenu.h"

#include "engine/ProductInfo.h"
#include "ui/BinResManager.h"
#include "ui/PluginLookAndFeel.h"

namespace cmn
{
namespace
{
PluginLookAndFeel& palette()
{
    return *PluginLookAndFeel::getInstance();
}

constexpr int headerWidth = 250, headerHeight = 60;
} // namespace

//==============================================================================
void PluginEditor::createSidePanel()
{
    sidePanel = std::make_unique<PluginSidePanel> ("Panel");
    sidePanel->shadowWidth = 0;
    sidePanel->animate = true;

    auto header = std::make_unique<MainMenuHeader> (BinResManager::getImage (getLogoImageId()));
    header->setSize (headerWidth, headerHeight);
    sidePanel->titleBarHeight = header->getHeight();
    sidePanel->setTitleBarComponent (header.release(), true, true);

    menuFont = palette().regularFont.withHeight (palette().regularFont.getHeight() * 1.1f);
    sidePanel->setContent (new MainMenuContent (this, juce::roundToInt (menuFont.getHeight() * 2.5f)), true);

    // Outside the left edge and hidden until shown, so the keyboard's Tab never reaches it there.
    addChildComponent (*sidePanel);

    sidePanel->onPanelMove = [this] { resized(); };
    sidePanel->onPanelShowHide = [this] (bool shown)
    {
        if (shown)
        {
            resized();
            if (auto* handler = sidePanel->getAccessibilityHandler(); handler != nullptr && ! handler->hasFocus (false))
                handler->grabFocus();
            return;
        }

        juce::Component::SafePointer<PluginEditor> self (this);
        juce::Timer::callAfterDelay (PluginSidePanel::slideMilliseconds, [self]
        {
            if (self != nullptr)
                self->resized();
        });
    };
}

PluginEditor::MainMenuContent* PluginEditor::getMainMenuContent() const
{
    return sidePanel != nullptr ? dynamic_cast<MainMenuContent*> (sidePanel->getContent()) : nullptr;
}

int PluginEditor::getNumRows()
{
    return (int) getMainMenuItems().size();
}

void PluginEditor::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    auto* content = getMainMenuContent();
    paintMainMenuRow (row, g, width, height, content != nullptr && content->getList().getHoveredRow() == row);
}

void PluginEditor::paintMainMenuRow (int row, juce::Graphics& g, int width, int height, bool isMouseOver)
{
    auto& lf = palette();

    // Only the row under the pointer is highlighted; the selection is never drawn.
    if (isMouseOver)
    {
        g.setColour (lf.menuHighlightColour);
        g.fillRect (0, 0, width, height);
    }

    if (row >= getNumRows())
        return;

    g.setFont (menuFont);
    g.setColour (lf.textColour);
    g.drawText (getMainMenuItems()[(size_t) row].text, 12, 0, juce::jmax (0, width - 24), juce::jmax (0, height),
                juce::Justification::centredLeft, true);
}

juce::Component* PluginEditor::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    if (row < 0 || row >= getNumRows())
    {
        delete existing;   // an empty place below the last row: no stop
        return nullptr;
    }

    auto* stop = dynamic_cast<MainMenuContent::MainMenuRow*> (existing);
    if (stop == nullptr)
    {
        delete existing;
        stop = new MainMenuContent::MainMenuRow();
    }

    stop->setRow (row);
    return stop;
}

void PluginEditor::selectedRowsChanged (int lastRowSelected)
{
    // Released at the end of a drag that took the panel along: the panel decides, no row is chosen.
    if (sidePanel != nullptr && sidePanel->isDraggingToCloseNow())
    {
        if (auto* content = getMainMenuContent())
            content->getList().deselectAllRows();
        return;
    }

    if (sidePanel != nullptr)
        sidePanel->showOrHide (false);

    // Deselecting calls back here with -1, which only closes the panel again.
    if (auto* content = getMainMenuContent())
        content->getList().deselectAllRows();

    if (lastRowSelected < 0 || lastRowSelected >= getNumRows())
        return;

    // The action runs after the click has been handled, with the panel already sliding out.
    juce::Component::SafePointer<PluginEditor> self (this);
    juce::MessageManager::callAsync ([self, lastRowSelected]
    {
        if (self == nullptr || lastRowSelected >= self->getNumRows())
            return;

        const auto action = self->getMainMenuItems()[(size_t) lastRowSelected].action;
        if (action)
            action();
    });
}

juce::MouseCursor PluginEditor::getMouseCursorForRow (int)
{
    return juce::MouseCursor::PointingHandCursor;
}

//==============================================================================
PluginEditor::MainMenuHeader::MainMenuHeader (const juce::Image& logoImage)
    : logo (logoImage)
{
}

juce::Rectangle<int> PluginEditor::MainMenuHeader::getLogoArea (int width, int height)
{
    const int y = juce::jmin (height, 15);
    const int logoHeight = juce::jmin (height - y, 30);
    const int x = juce::jmin (width, logoHeight / 2);
    return { x, y, 30, logoHeight };
}

void PluginEditor::MainMenuHeader::paint (juce::Graphics& g)
{
    g.fillAll (palette().accentColour);

    if (! logo.isValid())
        return;

    const auto area = getLogoArea (getWidth(), getHeight());

    // Rescaled once, then reused.
    if (logo.getWidth() != area.getWidth() || logo.getHeight() != area.getHeight())
        if (auto rescaled = resizeImageHighQuality (logo, area.getWidth(), area.getHeight()); rescaled.isValid())
            logo = rescaled;

    g.drawImage (logo, area.toFloat(), juce::RectanglePlacement::stretchToFit);
}

//==============================================================================
PluginEditor::MainMenuContent::MainMenuContent (PluginEditor* editor, int rowHeight)
{
    setOpaque (true);

    list = std::make_unique<MainMenuList>();
    list->setModel (editor);
    list->setRowHeight (rowHeight);
    // A row is chosen on the release, so that a press on it can still start a drag that closes
    // the panel (which then chooses nothing).
    list->setRowSelectedOnMouseDown (false);
    addAndMakeVisible (*list);

    footer = std::make_unique<MainMenuFooter> (editor);
    footer->setSize (headerWidth, MainMenuFooter::footerHeight);
    addAndMakeVisible (*footer);

    setSize (headerWidth, MainMenuFooter::footerHeight);
    setWantsKeyboardFocus (false);
}

PluginEditor::MainMenuContent::~MainMenuContent()
{
    footer.reset();
    list.reset();
}

void PluginEditor::MainMenuContent::paint (juce::Graphics& g)
{
    g.fillAll (palette().menuBackgroundColour);
}

void PluginEditor::MainMenuContent::resized()
{
    auto area = getLocalBounds();
    footer->setBounds (area.removeFromBottom (juce::jmin (MainMenuFooter::footerHeight, area.getHeight())));
    list->setBounds (area);
}

//==============================================================================
/** Follows the pointer over the list and its rows. */
class PluginEditor::MainMenuContent::MainMenuList::HoverTracker : public juce::MouseListener
{
public:
    explicit HoverTracker (MainMenuList& l) : list (l) {}

    void mouseEnter (const juce::MouseEvent& e) override { track (e); }
    void mouseMove (const juce::MouseEvent& e) override { track (e); }
    void mouseDrag (const juce::MouseEvent& e) override { track (e); }

    void mouseExit (const juce::MouseEvent& e) override
    {
        if (! list.getLocalBounds().contains (e.getEventRelativeTo (&list).getPosition()))
            list.setHoveredRow (-1);
    }

private:
    void track (const juce::MouseEvent& e)
    {
        const auto p = e.getEventRelativeTo (&list).getPosition();
        list.setHoveredRow (list.getLocalBounds().contains (p) ? list.getRowContainingPosition (p.x, p.y) : -1);
    }

    MainMenuList& list;
};

PluginEditor::MainMenuContent::MainMenuList::MainMenuList()
    : juce::ListBox ({}, nullptr),
      hoverTracker (std::make_unique<HoverTracker> (*this))
{
    setColours();
    setWantsKeyboardFocus (false);
    addMouseListener (hoverTracker.get(), true);
}

PluginEditor::MainMenuContent::MainMenuList::~MainMenuList()
{
    removeMouseListener (hoverTracker.get());
}

void PluginEditor::MainMenuContent::MainMenuList::setColours()
{
    auto& lf = palette();
    setColour (juce::ListBox::backgroundColourId, lf.menuBackgroundColour);
    setColour (juce::ListBox::outlineColourId, lf.menuBackgroundColour);
    setColour (juce::ListBox::textColourId, lf.textColour);
}

void PluginEditor::MainMenuContent::MainMenuList::lookAndFeelChanged()
{
    juce::ListBox::lookAndFeelChanged();
    setColours();
}

PluginEditor::MainMenuContent::MainMenuRow* PluginEditor::MainMenuContent::MainMenuList::getRowStop (int row) const
{
    return dynamic_cast<MainMenuRow*> (getComponentForRowNumber (row));   // the row's own component
}

void PluginEditor::MainMenuContent::MainMenuList::setHoveredRow (int row)
{
    if (row == hoveredRow)
        return;

    repaintRow (hoveredRow);
    hoveredRow = row;
    repaintRow (hoveredRow);
}

void PluginEditor::MainMenuContent::MainMenuList::paint (juce::Graphics& g)
{
    if (! initialUpdateDone)
    {
        initialUpdateDone = true;
        updateContent();
    }

    // The list's own background colour: near-white text stays readable on it.
    g.fillAll (palette().menuBackgroundColour);
}

//==============================================================================
PluginEditor::MainMenuContent::MainMenuRow::MainMenuRow()
{
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (false, false);   // the row beneath takes the clicks and the hover
}

bool PluginEditor::MainMenuContent::MainMenuRow::keyPressed (const juce::KeyPress& key)
{
    auto* list = findParentComponentOfClass<MainMenuList>();
    if (list == nullptr || key.getModifiers().isAnyModifierKeyDown())
        return false;

    const int rows = list->getModel() != nullptr ? list->getModel()->getNumRows() : 0;
    if (rows <= 0 || row < 0)
        return false;

    if (key.isKeyCode (juce::KeyPress::upKey) || key.isKeyCode (juce::KeyPress::downKey))
    {
        const int next = (row + (key.isKeyCode (juce::KeyPress::downKey) ? 1 : rows - 1)) % rows;
        list->scrollToEnsureRowIsOnscreen (next);
        if (auto* stop = list->getRowStop (next))
        {
            stop->grabKeyboardFocus();
            KeyboardFocusIndicator::ringFocusedControl();
        }
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::returnKey) || key.isKeyCode (juce::KeyPress::spaceKey))
    {
        // Only an entry the user can see is focused is chosen (a menu opened with the mouse
        // shows none until an arrow or Tab is pressed).
        if (KeyboardFocusIndicator::isRinged (*this))
            list->selectRow (row);   // as a click: the panel closes, then the entry runs
        return true;
    }

    return false;
}

//==============================================================================
PluginEditor::MainMenuContent::MainMenuFooter::MainMenuFooter (PluginEditor* owner)
    : editor (owner)
{
}

void PluginEditor::MainMenuContent::MainMenuFooter::paint (juce::Graphics& g)
{
    auto& lf = palette();
    const int w = getWidth(), h = getHeight();

    g.fillAll (lf.menuBackgroundColour);

    const int x = juce::jmin (w, 20);
    const int width = w - x;
    g.setColour (lf.secondaryTextColour);

    g.setFont (lf.regularFont.withHeight (lf.regularFont.getHeight() * 1.15f));
    g.drawText (juce::String (product::maker) + " " + editor->processor.getProductDisplayName(), x, 0, width,
                juce::jmin (h, 22), juce::Justification::centredLeft, true);

    g.setFont (lf.regularFont);
    g.drawText ("Version " + juce::String (product::version), x, 22, width, juce::jmin (h - 22, 22),
                juce::Justification::centredLeft, true);
}
} // namespace cmn
