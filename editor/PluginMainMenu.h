#pragma once

// The parts of the editor's main menu inside the side panel: the header with the product logo,
// and the content that stacks the list of menu rows above a footer with the product's name and
// version. The rows themselves are drawn and chosen by the editor (its juce::ListBoxModel).

#include "editor/PluginEditor.h"

namespace cmn
{
/** The side panel's title bar: the product logo on the accent colour. */
class PluginEditor::MainMenuHeader : public juce::Component
{
public:
    explicit MainMenuHeader (const juce::Image& logo);

    void paint (juce::Graphics&) override;

    /** Where the logo goes in a header of the given size. */
    static juce::Rectangle<int> getLogoArea (int width, int height);

    const juce::Image& getLogo() const noexcept { return logo; }

private:
    juce::Image logo;   // replaced by its rescaled copy when drawn

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainMenuHeader)
};

//==============================================================================
/** The side panel's content: the menu rows above the footer. Opaque. */
class PluginEditor::MainMenuContent : public juce::Component
{
public:
    class MainMenuList;
    class MainMenuFooter;
    class MainMenuRow;

    MainMenuContent (PluginEditor* editor, int rowHeight);
    ~MainMenuContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    MainMenuList& getList() const noexcept { return *list; }
    MainMenuFooter& getFooter() const noexcept { return *footer; }

private:
    std::unique_ptr<MainMenuList> list;
    std::unique_ptr<MainMenuFooter> footer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainMenuContent)
};

//==============================================================================
/** The list of menu rows; its model is the editor. It keeps track of the row under the pointer
    so that the editor can highlight it. */
class PluginEditor::MainMenuContent::MainMenuList : public juce::ListBox
{
public:
    MainMenuList();
    ~MainMenuList() override;

    /** The row under the pointer, or -1. */
    int getHoveredRow() const noexcept { return hoveredRow; }

    /** The keyboard stop of a row, or null while the row has none. */
    MainMenuRow* getRowStop (int row) const;

    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    /** Keys are the rows' own (MainMenuRow): the list's moving of its selection with the keys
        would choose entries. */
    bool keyPressed (const juce::KeyPress&) override { return false; }

private:
    class HoverTracker;

    void setColours();
    void setHoveredRow (int row);

    bool initialUpdateDone = false;
    int hoveredRow = -1;
    std::unique_ptr<HoverTracker> hoverTracker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainMenuList)
};

//==============================================================================
/** A menu row's keyboard stop, laid over the row: it takes the keyboard focus (and so the focus
    ring) for its row and lets the mouse through to the row beneath. Up and Down move to the row
    above or below (round from one end to the other), ringed; Return or the space bar chooses the
    row, as a click does, while it wears the ring. */
class PluginEditor::MainMenuContent::MainMenuRow : public juce::Component
{
public:
    MainMenuRow();

    void setRow (int newRow) noexcept { row = newRow; }
    int getRow() const noexcept { return row; }

    bool keyPressed (const juce::KeyPress&) override;

private:
    int row = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainMenuRow)
};

//==============================================================================
/** The maker and product name and the version, below the menu rows. */
class PluginEditor::MainMenuContent::MainMenuFooter : public juce::Component
{
public:
    explicit MainMenuFooter (PluginEditor* editor);

    void paint (juce::Graphics&) override;

    static constexpr int footerHeight = 60;

private:
    PluginEditor* editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainMenuFooter)
};
} // namespace cmn
