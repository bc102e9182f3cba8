#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
/** A slider that draws its thumb from an image (the level faders' volume slider). The
    look-and-feel sizes such a slider's thumb from the image's proportions. */
class SliderThumbImageSource
{
public:
    virtual ~SliderThumbImageSource() = default;
    virtual const juce::Image& getThumbImage() const = 0;
};

/** The plug-in's dark theme: one palette, the two embedded Roboto fonts and the drawing
    overrides for buttons, alert boxes, popup menus, combo boxes, labels, sliders, title bars,
    tooltips, tabs and the keyboard focus outline.

    One process-wide instance (getInstance) is installed as JUCE's default look-and-feel by the
    editor and read directly by every panel. It is deleted with JUCE's other shutdown-deleted
    objects. Look-and-feels derived from this class are ordinary objects owned by whoever makes
    them; only the process-wide instance is deleted at shutdown. */
class PluginLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PluginLookAndFeel();
    ~PluginLookAndFeel() override;

    /** The process-wide instance, created on first call; safe on any thread. Returns null only
        when called from within the instance's own construction. */
    static PluginLookAndFeel* getInstance();

    /** Deletes the process-wide instance now (a later getInstance makes a new one). */
    static void deleteInstance();

    //==============================================================================
    virtual int getButtonHeight();
    virtual const juce::Colour& getExtraColour1();
    virtual const juce::Colour& getExtraColour2();
    virtual const juce::Colour& getExtraColour3();
    virtual const juce::Colour& getExtraColour4();

    //==============================================================================
    // Buttons
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    int getTextButtonWidthToFitText (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Alert windows
    /** As JUCE's, except a two-button question (OK and Cancel, which may replace a file): it opens
        with the focus ringed on Cancel, Escape is Cancel, and OK has no key of its own. Return
        answers only through the button that wears the ring. */
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                          const juce::String& button2, const juce::String& button3,
                                          juce::MessageBoxIconType iconType, int numButtons,
                                          juce::Component* associatedComponent) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;

    /** The icon of an alert window or an in-editor message box, one style for both: a warning
        triangle with "!", or a circle with "i" or "?" (iconType numbered as
        juce::MessageBoxIconType; 0 draws nothing), tinted, at (20, 20) in `box`, at most
        alertIconSize square and never reaching below 10 pixels above the box's buttons (or its
        bottom edge when it has none), so it always shows whole within the box. */
    void drawAlertIcon (juce::Graphics&, const juce::Component& box, int iconType);
    static constexpr int alertIconSize = 60;
    /** How far right of the box's edge the text starts when there is an icon. */
    static constexpr int alertIconSpace = 90;

    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    // Popup menus
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& sectionName) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    // Combo boxes
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    // Labels and sliders
    juce::Font getLabelFont (juce::Label&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;

    // Document windows
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;

    // Tooltips
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;

    // Tabs
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;

    // Keyboard focus (shown by KeyboardFocusIndicator)
    /** A rounded ring in the highlight colour, focusOutlineThickness wide, along the inside of
        the control's edge: inside its bounds, no neighbour or parent edge ever cuts it off. */
    std::unique_ptr<juce::FocusOutline> createFocusOutlineForComponent (juce::Component&) override;
    static constexpr float focusOutlineThickness = 2.0f;

    //==============================================================================
    // The palette (constant after construction; read from any thread).
    juce::Colour baseColour { 0xff17212b };
    juce::Colour baseHighlightColour { 0xff2c3847 };
    juce::Colour closeHighlightColour { 0xffe92539 };
    juce::Colour windowBackgroundColour { 0xff0e1621 };
    juce::Colour panelBackgroundColour { 0xff17212b };
    juce::Colour accentColour { 0xff276899 };
    juce::Colour outlineColour { 0xff484848 };
    juce::Colour textColour { 0xfffcfcfc };
    juce::Colour secondaryTextColour { 0xff708499 };
    juce::Colour highlightColour { 0xff6ab2f2 };
    juce::Colour extraColour1 { 0xff1d2a39 };
    juce::Colour extraColour2 { 0xff233446 };
    juce::Colour extraColour3;
    juce::Colour extraColour4;
    juce::Colour menuBackgroundColour { 0xff17212b };
    juce::Colour menuHighlightColour { 0xff202b36 };
    juce::Colour auxiliaryColour { 0xff2b5278 };
    juce::Colour barBackgroundColour { 0xff17212b };

    juce::Font regularFont;   ///< Roboto Regular, height 16
    juce::Font boldFont;      ///< Roboto Bold, height 16

private:
    juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLookAndFeel)
};
} // namespace cmn
