/*
 * Provides the content of the About dialog. The constructor loads the logo, styles the link button
 * and sets the box to 400 x 400. getRows stacks the logo, name, version and notice rows from the
 * top of a 20 px inset, and paint draws into those rows. resized places the link just above the
 * bottom of the inset. A click on the link goes to the desktop launcher. If no browser starts, the
 * launcher calls back, and the failure is shown over the editor only if the editor still exists.
 */
#include "editor/PluginAboutBox.h"

#include "editor/PluginEditor.h"
#include "engine/ProductInfo.h"
#include "online/OnlineConfig.h"
#include "platform/DesktopLauncher.h"
#include "ui/BinResManager.h"
#include "ui/MessageBox.h"
#include "ui/PluginLookAndFeel.h"

namespace cmn
{
namespace
{
PluginLookAndFeel& palette()
{
    return *PluginLookAndFeel::getInstance();
}

constexpr int inset = 20;
constexpr int logoSize = 120;

// Returns nullptr for the standalone application, so versionText adds no format there. Types it
// does not know read "Undefined".
const char* wrapperName (juce::AudioProcessor::WrapperType type)
{
    switch (type)
    {
        case juce::AudioProcessor::wrapperType_VST:         return "VST";
        case juce::AudioProcessor::wrapperType_VST3:        return "VST3";
        case juce::AudioProcessor::wrapperType_AudioUnit:   return "AU";
        case juce::AudioProcessor::wrapperType_AudioUnitv3: return "AUv3";
        case juce::AudioProcessor::wrapperType_AAX:         return "AAX";
        case juce::AudioProcessor::wrapperType_Unity:       return "Unity";
        case juce::AudioProcessor::wrapperType_LV2:         return "LV2";
        case juce::AudioProcessor::wrapperType_Standalone:  return nullptr;
        case juce::AudioProcessor::wrapperType_Undefined:
        default:                                            return "Undefined";
    }
}
} // namespace

const char* const PluginAboutBox::noticeText = "Made by Marvane. All rights reserved.";
const char* const PluginAboutBox::linkText = "Discover more plug-ins from Marvane";

//==============================================================================
PluginAboutBox::LinkButton::LinkButton (const juce::String& text, const juce::String& target)
    : juce::HyperlinkButton (text, juce::URL (target)),
      address (target)
{
}

// Overrides HyperlinkButton's own handling, so the link opens only through the launcher.
// onOpenFailed is passed along to be called when no browser can be started.
void PluginAboutBox::LinkButton::clicked()
{
    quillet::platform::DesktopLauncher::openWebAddress (address, onOpenFailed);
}

juce::String PluginAboutBox::linkFailureText (const juce::String& address)
{
    // The address is included so the user can open the page by hand.
    return "The web page could not be opened: no web browser could be started.\n\n"
           "Its address is:\n" + address;
}

//==============================================================================
juce::String PluginAboutBox::makerSiteAddress()
{
    return OnlineConfig::get().fallbackSiteRoot;   // as configured; the box never asks the network
}

juce::String PluginAboutBox::versionText (juce::AudioProcessor::WrapperType wrapperType)
{
    // The format is appended directly after the version with no space between them, so a VST3
    // build reads as the version followed by "(VST3)".
    juce::String text = juce::String ("ver. ") + product::version;
    if (const char* name = wrapperName (wrapperType))
        text << "(" << name << ")";
    return text;
}

// The logo comes from the resource id the editor names. The link's target is the configured site
// root.
PluginAboutBox::PluginAboutBox (PluginEditor& owner)
    : editor (owner),
      logo (BinResManager::getImage (owner.getLogoImageId())),
      linkButton (linkText, makerSiteAddress())
{
    auto& lf = palette();
    setOpaque (true);

    // The link is drawn in the bold font, 1.25 px taller than that font, and centred.
    linkButton.setFont (lf.boldFont.withHeight (lf.boldFont.getHeight() + 1.25f), false, juce::Justification::centred);
    linkButton.setTooltip ({});   // the address is not shown on hover
    linkButton.setColour (juce::HyperlinkButton::textColourId, lf.highlightColour.darker (0.4f));
    addAndMakeVisible (linkButton);

    // Told over the editor, which may outlive this box (the launcher can fail a moment later).
    juce::Component::SafePointer<PluginEditor> safeEditor (&owner);
    // The address is copied into the callback, so the message can still show it after this box is
    // deleted. safeEditor is null if the editor has gone first.
    linkButton.onOpenFailed = [safeEditor, address = linkButton.getAddress()]
    {
        if (safeEditor != nullptr)
            showOkMessageBox (&safeEditor->processor, linkFailureText (address), nullptr);
    };

    // Setting the size calls resized, which places the link button.
    setSize (400, 400);
}

PluginAboutBox::~PluginAboutBox()
{
    logo = {};
}

// The button sits 10 px above the bottom of the inset area and is at most 30 px high. For a 400 px
// box: area 360, b 350, and the button spans y 340 to 370.
void PluginAboutBox::resized()
{
    const int area = juce::jmax (getHeight() - 2 * inset, 0);
    const int b = area - juce::jmin (area, 10);
    const int buttonHeight = juce::jmin (b, 30);
    linkButton.setBounds (inset, inset + b - buttonHeight, juce::jmax (getWidth() - 2 * inset, 0), buttonHeight);
}

PluginAboutBox::Rows PluginAboutBox::getRows() const
{
    // Rows are taken from the top of the inset area one after another, each limited to what is left.
    const int width = juce::jmax (getWidth() - 2 * inset, 0);
    int top = inset;
    int remaining = juce::jmax (getHeight() - 2 * inset, 0);

    auto take = [&top, &remaining] (int wanted)
    {
        const int row = juce::jmin (remaining, wanted);
        // Each row starts with zero width; the name, version and notice rows are given the full
        // inset width below.
        const juce::Rectangle<int> r (inset, top, 0, row);
        top += row;
        remaining -= row;
        return r;
    };

    Rows rows;
    // Without a valid logo, rows.logo stays empty and the 10 px gap after it is not taken.
    if (logo.isValid())
    {
        const auto row = take (logoSize);
        // The logo is centred across the width and sits in the first row. For a 400 x 400 box it
        // lands at (140, 20).
        rows.logo = { inset + (width - logoSize) / 2, inset + (row.getHeight() - logoSize) / 2, logoSize, logoSize };
        take (10);
    }

    // At 400 x 400 the rows work out as follows. The name row is 70 px high at y 150, with a font
    // height of 24.5. The version row is round(30.625) = 31 px high. After two 20 px gaps, the
    // notice row starts at y 291.
    rows.name = take (70).withWidth (width);
    rows.nameFontHeight = (float) rows.name.getHeight() * 0.35f;
    rows.version = take (juce::roundToInt (rows.nameFontHeight * 1.25f)).withWidth (width);
    // These two takes only skip space; nothing is drawn in them.
    take (20);
    take (20);
    rows.notice = take (24).withWidth (width);
    return rows;
}

void PluginAboutBox::paint (juce::Graphics& g)
{
    auto& lf = palette();
    g.fillAll (lf.windowBackgroundColour);

    const auto rows = getRows();

    if (logo.isValid())
    {
        // If the rescale fails, the original image is kept and stretched into the 120 x 120 row.
        if (logo.getWidth() != logoSize || logo.getHeight() != logoSize)
            if (auto rescaled = resizeImageHighQuality (logo, logoSize, logoSize); rescaled.isValid())
                logo = rescaled;   // once: later paints reuse it

        // Skips drawing the image when nothing of the box needs repainting.
        if (! g.getClipBounds().isEmpty())
            g.drawImage (logo, rows.logo.toFloat(), juce::RectanglePlacement::stretchToFit);
    }

    const auto nameFont = lf.boldFont.withHeight (rows.nameFontHeight);
    g.setColour (lf.textColour);
    g.setFont (nameFont);
    g.drawFittedText (product::name, rows.name, juce::Justification::centred, 1, 0.0f);

    // The version font is three quarters of the name font, for example 18.375 for a 24.5 name
    // font.
    g.setFont (nameFont.withHeight (nameFont.getHeight() * 0.75f));
    g.drawFittedText (versionText (editor.processor.wrapperType), rows.version, juce::Justification::centredTop, 1, 0.0f);

    // The notice font is three quarters of its row height: 18 for the 24 px row.
    g.setFont (lf.regularFont.withHeight ((float) rows.notice.getHeight() * 0.75f));
    g.drawFittedText (noticeText, rows.notice, juce::Justification::centred, 1, 0.0f);
}
} // namespace cmn
