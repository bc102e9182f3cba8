/*
 * Shows a dialog listing promotional deals, or a short message when none apply. DealsDialog builds
 * a DealsComponent from the given deals and keeps it only if it produced at least one tile.
 * DealsComponent is a viewport over a DealsItemsHolder that owns one PromoComponent tile per deal
 * returned by PromotionInfo::selectShownDeals, stacked vertically. Each tile starts an
 * asynchronous thumbnail fetch, repaints itself when the fetch completes, and opens the deal's
 * links from its two buttons.
 */
#include "online/DealsWindow.h"

#include "engine/PluginProcessor.h"
#include "engine/ProductInfo.h"
#include "platform/DesktopLauncher.h"
#include "ui/FullClientDialog.h"
#include "ui/PluginLookAndFeel.h"

#include <cmath>

namespace cmn
{
namespace
{
// Shared look-and-feel that supplies the colours and fonts used by the painting and layout code
// below.
PluginLookAndFeel& palette()
{
    return *PluginLookAndFeel::getInstance();
}

juce::Font boldItalic (float height)
{
    return palette().boldFont.withHeight (height).withStyle (juce::Font::bold | juce::Font::italic);
}

/** The list's viewed component: the tiles one below the other on the window background. */
class DealsItemsHolder : public juce::Component
{
public:
    // Tiles are destroyed last-added first, so the bottom tile goes first and the top tile goes
    // last.
    ~DealsItemsHolder() override
    {
        while (! tiles.empty())
            tiles.pop_back();   // the last tile first
    }

    void paint (juce::Graphics& g) override { g.fillAll (palette().windowBackgroundColour); }

    // Tiles are owned here and are also children of the holder; their vector order is their
    // top-to-bottom order.
    std::vector<std::unique_ptr<PromotionChecker::PromoComponent>> tiles;
};

// Returns null when the viewport shows no component or one of another type; callers treat that as
// an empty list.
DealsItemsHolder* holderOf (const juce::Viewport& viewport)
{
    return dynamic_cast<DealsItemsHolder*> (viewport.getViewedComponent());
}
} // namespace

//==============================================================================
PromotionChecker::DealsDialog::DealsDialog (const juce::String& headingText, const std::vector<PromotionInfo::Deal>& deals)
    : name (headingText)
{
    // The list is built first so that its tile count decides whether it is kept. If every deal is
    // filtered out, it is destroyed when the constructor ends and the dialog shows noOffersText
    // instead.
    auto list = std::make_unique<DealsComponent> (deals);
    if (list->getNumTiles() > 0)
    {
        dealsList = std::move (list);
        addAndMakeVisible (*dealsList);
    }

    addAndMakeVisible (cancelButton);
    // Cancel closes whatever dialog hosts this component.
    cancelButton.onClick = [this] { closeHostingDialog (this); };

    if (dealsList != nullptr)
        setSize (840, 720);
    else
        setSize (720, 240);
}

PromotionChecker::DealsDialog::~DealsDialog() = default;

// Uses a 10 px margin. The header takes up to 52 px only when both a list and a heading exist. A
// bottom strip of up to 60 px holds the centred 80x35 button. For example, at 840x720 with a
// heading: a=820 and the header spans 10..62. The strip starts at 650, so the button sits at (380,
// 655), and the list gets y=72 with height 568.
void PromotionChecker::DealsDialog::resized()
{
    const int a = getWidth() - 20;
    int c = getHeight() - 20;
    int y = 10;

    headerBounds = {};
    if (dealsList != nullptr && name.isNotEmpty())
    {
        headerBounds = { 10, y, a, juce::jmin (c, 52) };
        y += headerBounds.getHeight();
        c -= headerBounds.getHeight();
    }

    const int strip = juce::jmin (c, 60);
    const int stripTop = y + c - strip;
    const int gap = juce::jmin (strip, 5);
    const int rest = strip - gap - 20;
    cancelButton.setBounds (10 + (a - 80) / 2, stripTop + gap + (rest - 35) / 2, 80, 35);

    if (dealsList != nullptr)
        dealsList->setBounds (10, y + 10, a, juce::jmax (0, c - strip - 20));
}

// With a list, only the heading is drawn, at 80% of the header height. Without one, the message
// fills the area above the button in up to four lines at 1.25 times the regular font.
void PromotionChecker::DealsDialog::paint (juce::Graphics& g)
{
    auto& lf = palette();
    g.fillAll (lf.windowBackgroundColour);
    g.setColour (lf.textColour);

    if (dealsList != nullptr)
    {
        if (! headerBounds.isEmpty() && name.isNotEmpty())
        {
            g.setFont (boldItalic ((float) headerBounds.getHeight() * 0.8f));
            g.drawText (name, headerBounds, juce::Justification::centred, true);
        }
        return;
    }

    g.setFont (lf.regularFont.withHeight (lf.regularFont.getHeight() * 1.25f));
    g.drawFittedText (noOffersText, 20, 10, getWidth() - 40, cancelButton.getY() - 20, juce::Justification::centred, 4);
}

//==============================================================================
PromotionChecker::DealsComponent::DealsComponent (const std::vector<PromotionInfo::Deal>& deals)
{
    auto* processor = PluginProcessor::getCurrentProcessor();
    // Uses the current processor's bundle id when one exists; otherwise it falls back to the
    // built-in product id. This id and the current time let selectShownDeals decide which deals
    // appear.
    const juce::String ownProduct = processor != nullptr ? processor->bundleId : juce::String (product::bundleId);

    auto holder = std::make_unique<DealsItemsHolder>();

    for (auto& deal : PromotionInfo::selectShownDeals (deals, ownProduct, juce::Time::currentTimeMillis()))
    {
        auto tile = std::make_unique<PromoComponent> (deal);
        holder->addAndMakeVisible (*tile);
        // The holder is as wide as the widest tile and as tall as all tiles together. Each tile
        // sizes itself to 720x220, so three deals give 720x660 before the viewport resizes them.
        holderWidth = juce::jmax (holderWidth, tile->getWidth());
        holderHeight += tile->getHeight();
        holder->tiles.push_back (std::move (tile));
    }

    holder->setSize (holderWidth, holderHeight);
    int y = 0;
    for (auto& tile : holder->tiles)
    {
        tile->setBounds (0, y, holderWidth, tile->getHeight());
        y += tile->getHeight();
    }

    // Passing true makes the viewport own and later delete the holder.
    setViewedComponent (holder.release(), true);
}

PromotionChecker::DealsComponent::~DealsComponent() = default;

int PromotionChecker::DealsComponent::getNumTiles() const
{
    auto* holder = holderOf (*this);
    return holder != nullptr ? (int) holder->tiles.size() : 0;
}

// Returns null for an index outside 0..count-1 or when no holder exists.
PromotionChecker::PromoComponent* PromotionChecker::DealsComponent::getTile (int index) const
{
    auto* holder = holderOf (*this);
    return holder != nullptr && juce::isPositiveAndBelow (index, (int) holder->tiles.size())
               ? holder->tiles[(size_t) index].get() : nullptr;
}

void PromotionChecker::DealsComponent::resized()
{
    if (auto* holder = holderOf (*this))
    {
        // The width always reserves the scrollbar's thickness, whether the bar is showing or not.
        // Only widths change; tile heights stay fixed.
        const int width = juce::jmax (0, getWidth() - getScrollBarThickness());
        holder->setSize (width, holder->getHeight());
        for (auto& tile : holder->tiles)
            tile->setSize (width, tile->getHeight());
    }

    // Runs after the holder is resized, so the base class computes scroll ranges from the new
    // size.
    juce::Viewport::resized();
}

void PromotionChecker::DealsComponent::paint (juce::Graphics& g)
{
    juce::Viewport::paint (g);
}

void PromotionChecker::DealsComponent::paintOverChildren (juce::Graphics& g)
{
    // Soft shadows over the list's edges while more of it lies beyond them.
    auto* holder = getViewedComponent();
    // Shadows appear only when the list scrolls vertically.
    if (holder == nullptr || ! getVerticalScrollBar().isVisible())
        return;

    const int width = getMaximumVisibleWidth();
    // Rounds to 13 px.
    const int shadow = juce::roundToInt (0.65f * 20.0f);
    const int top = getViewPositionY();
    const int visible = getMaximumVisibleHeight();

    // The gradient fades from a dark edge to transparent at innerY. The rectangle starts at
    // whichever of the two is higher, so the bottom shadow covers visible-13 up to visible.
    auto drawShadow = [&] (int edgeY, int innerY)
    {
        juce::ColourGradient gradient (juce::Colour (0xd1000000), 0.0f, (float) edgeY,
                                       juce::Colour (0x00000000), 0.0f, (float) innerY, false);
        gradient.addColour (0.4, juce::Colour (0x33000000));
        gradient.addColour (0.6, juce::Colour (0x0d000000));
        g.setGradientFill (gradient);
        g.fillRect (0, juce::jmin (edgeY, innerY), width, shadow);
    };

    // The top shadow shows once scrolled away from the top. The bottom shadow shows while content
    // extends below the visible area.
    if (top > 0)
        drawShadow (0, shadow);
    if (top + visible < holder->getHeight())
        drawShadow (visible, visible - shadow);
}

//==============================================================================
PromotionChecker::PromoComponent::PromoComponent (const PromotionInfo::Deal& d)
    : deal (d)
{
    // Each button does nothing when its link is empty.
    buyButton.onClick = [this]
    {
        if (deal.buyUrl.isNotEmpty())
            quillet::platform::DesktopLauncher::openWebAddress (deal.buyUrl);
    };
    learnButton.onClick = [this]
    {
        if (deal.infoUrl.isNotEmpty())
            quillet::platform::DesktopLauncher::openWebAddress (deal.infoUrl);
    };
    addAndMakeVisible (buyButton);
    addAndMakeVisible (learnButton);
    // This fixed starting size is what DealsComponent sums into the holder height.
    setSize (720, 220);

    // The callback holds a SafePointer, so a fetch that completes after the tile is gone triggers
    // no repaint. The destructor also cancels the job.
    if (deal.thumbUrl.isNotEmpty())
        thumbnailJob = ThumbnailLoader::fetch (deal.thumbUrl, [safe = juce::Component::SafePointer<juce::Component> (this)]
        {
            if (safe != nullptr)
                safe->repaint();
        });
}

PromotionChecker::PromoComponent::~PromoComponent()
{
    if (thumbnailJob != nullptr)
        thumbnailJob->cancel();
}

juce::Image PromotionChecker::PromoComponent::getThumbnail() const
{
    // Yields an empty image when no fetch was started. isThumbnailPending is false in that case.
    return thumbnailJob != nullptr ? thumbnailJob->getImage() : juce::Image();
}

bool PromotionChecker::PromoComponent::isThumbnailPending() const
{
    return thumbnailJob != nullptr && ! thumbnailJob->isFinished();
}

void PromotionChecker::PromoComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // The picture column is four thirds of the height, capped at the width. At 720x220 the column
    // is 293, textX is 303 and textWidth is 407.
    const int column = juce::jmin (w, 4 * h / 3);
    const int textX = column + 10;
    const int textWidth = w - column - 20;

    auto& lf = palette();
    const int buttonHeight = juce::jmin (h - 20, lf.getButtonHeight());
    const auto widest = juce::jmax (lf.regularFont.getStringWidthFloat (buyButton.getButtonText()),
                                    lf.regularFont.getStringWidthFloat (learnButton.getButtonText()));
    // Both buttons share one width, m. The leftover text width is split into three equal gaps:
    // left, between and right. For example, widest=60 gives m=105 and o=65.
    const int m = juce::jmin (juce::roundToInt (1.75f * widest), textWidth / 2);
    const int o = (textWidth - 2 * m) / 3;
    const int y = h - 10 - buttonHeight;

    buyButton.setBounds (textX + o, y, m, buttonHeight);
    learnButton.setBounds (textX + o + m + o, y, m, buttonHeight);
}

void PromotionChecker::PromoComponent::paint (juce::Graphics& g)
{
    auto& lf = palette();
    const int w = getWidth(), h = getHeight();
    // A top band of bandHeight (clamped to the tile height) uses the window colour. Below it, the
    // column width tw is derived from the remaining height hh, not the full height as in resized.
    const int b = juce::jmin (h, bandHeight);

    g.fillAll (lf.panelBackgroundColour);
    g.setColour (lf.windowBackgroundColour);
    g.fillRect (0, 0, w, b);

    const int hh = h - b;
    const int tw = juce::jmin (w, 4 * hh / 3);

    // Name, description and last day in the text column.
    g.setColour (lf.textColour);
    int y = b;
    const int nameHeight = juce::jmin (hh, 38);
    g.setFont (boldItalic (36.0f));
    g.drawText (deal.name, tw, y, w - tw, nameHeight, juce::Justification::centred, true);
    y += nameHeight + 12;

    // Each text block is clamped to the space left below it, never negative. The description wraps
    // to at most two lines.
    const int descrHeight = juce::jmax (0, juce::jmin (52, h - y));
    g.setFont (boldItalic (24.0f));
    g.drawFittedText (deal.descr, tw, y, w - tw, descrHeight, juce::Justification::centred, 2, 1.0f);
    y += descrHeight + 12;

    const int untilHeight = juce::jmax (0, juce::jmin (12, h - y));
    g.setFont (lf.boldFont);
    // Shows the date only, without the time.
    g.drawText ("Valid until: " + juce::Time (deal.getUntilTime()).toString (true, false), tw, y, w - tw, untilHeight,
                juce::Justification::centred, true);

    // The price row at the bottom of the picture column, the picture above it.
    const int rowH = juce::jmin (hh, 38);
    const int rowY = h - rowH;

    if (auto image = getThumbnail(); image.isValid())
        g.drawImage (image, juce::Rectangle<int> (10, b + 10, juce::jmax (0, tw - 20), juce::jmax (0, hh - rowH - 20)).toFloat(),
                     juce::RectanglePlacement::centred);

    const auto priceFont = lf.boldFont.withHeight (24.0f).withStyle (juce::Font::bold);
    g.setFont (priceFont);
    const int discount = deal.getDiscountPercent();

    // With no discount, the regular price is centred under the picture and the badge area is
    // cleared.
    if (discount <= 0)
    {
        badgeBounds = {};
        g.drawText (deal.regPrice, 0, rowY, tw, rowH, juce::Justification::centred, true);
        return;
    }

    // The new price is right-aligned in the left half. The regular price sits left-aligned in the
    // right half at reduced alpha.
    const int half = tw / 2;
    g.drawText (deal.newPrice, 5, rowY, juce::jmax (0, half - 10), rowH, juce::Justification::centredRight, false);

    g.setColour (lf.textColour.withAlpha ((juce::uint8) 0xbf));
    g.drawText (deal.regPrice, half + 5, rowY, juce::jmax (0, tw - half - 10), rowH, juce::Justification::centredLeft, false);
    const int textWidth = (int) std::ceil (priceFont.getStringWidthFloat (deal.regPrice));
    // A 3 px bar through the middle of the regular price strikes it out. Its width is clipped to
    // the half-column.
    g.fillRect (half + 3, rowY + (rowH - 3) / 2, juce::jmin (textWidth, tw - half - 10) + 4, 3);

    // The badge: a sixteen-pointed red star with the discount on it.
    const int size = juce::jmin (half, (hh - rowH) / 2);
    badgeBounds = { tw - size, b, size, size };
    const auto centre = badgeBounds.toFloat().getCentre();
    juce::Path star;
    // Sixteen tips at radius size/2, one every pi/8 starting straight up and going clockwise (sin
    // for x, minus cos for y). Between each pair, a notch at radius 0.4*size lies pi/16 after the
    // tip.
    for (int i = 0; i < 16; ++i)
    {
        const auto tip = (float) i * juce::MathConstants<float>::pi / 8.0f;
        const auto notch = tip + juce::MathConstants<float>::pi / 16.0f;
        const auto at = [&] (float angle, float radius)
        {
            return juce::Point<float> (centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle));
        };

        if (i == 0)
            star.startNewSubPath (at (tip, 0.5f * (float) size));
        else
            star.lineTo (at (tip, 0.5f * (float) size));
        star.lineTo (at (notch, 0.4f * (float) size));
    }
    star.closeSubPath();

    g.setColour (juce::Colour (0xffff0000));
    g.fillPath (star);
    g.setColour (juce::Colours::white);
    g.setFont (lf.boldFont.withHeight ((float) size / 3.0f));
    // Drawn at a third of the badge size, e.g. "-30%".
    g.drawText ("-" + juce::String (discount) + "%", badgeBounds, juce::Justification::centred, false);
}
} // namespace cmn
