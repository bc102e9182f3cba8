#pragma once

#include "online/PromotionChecker.h"
#include "online/ThumbnailLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
/** The "Latest Deals" window's content: the set's heading, the list of valid deals and a
    "Cancel" button, or a no-offers text when no deal is valid. */
class PromotionChecker::DealsDialog : public juce::Component
{
public:
    static constexpr const char* noOffersText =
        "Currently there are no special offers available. Stay tuned not to miss it in the future.";

    DealsDialog (const juce::String& name, const std::vector<PromotionInfo::Deal>& deals);
    ~DealsDialog() override;

    bool hasDealsList() const noexcept { return dealsList != nullptr; }
    DealsComponent* getDealsList() const noexcept { return dealsList.get(); }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    juce::Rectangle<int> getHeaderBounds() const noexcept { return headerBounds; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Rectangle<int> headerBounds;
    juce::String name;
    juce::TextButton cancelButton { "Cancel" };
    std::unique_ptr<DealsComponent> dealsList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DealsDialog)
};

/** A scrolling list of deal tiles: the deals PromotionInfo::selectShownDeals picks (the valid
    ones that are not for this product, at most PromotionInfo::maxShownDeals). */
class PromotionChecker::DealsComponent : public juce::Viewport
{
public:
    explicit DealsComponent (const std::vector<PromotionInfo::Deal>& deals);
    ~DealsComponent() override;

    int getNumTiles() const;
    PromoComponent* getTile (int index) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void paintOverChildren (juce::Graphics&) override;

private:
    int holderWidth = 0, holderHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DealsComponent)
};

/** One deal: its thumbnail (fetched through the ThumbnailLoader's few shared threads), name,
    description, last day, prices with a discount badge, and the "Buy now" and "Learn more..."
    buttons. Deleting a tile cancels its fetch and never waits for it. */
class PromotionChecker::PromoComponent : public juce::Component
{
public:
    explicit PromoComponent (const PromotionInfo::Deal& deal);
    ~PromoComponent() override;

    const PromotionInfo::Deal& getDeal() const noexcept { return deal; }
    juce::TextButton& getBuyButton() noexcept { return buyButton; }
    juce::TextButton& getLearnButton() noexcept { return learnButton; }
    juce::Image getThumbnail() const;

    /** True while the thumbnail is still being fetched. */
    bool isThumbnailPending() const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    const PromotionInfo::Deal deal;
    const int bandHeight = 12;
    juce::TextButton buyButton { "Buy now" };
    juce::TextButton learnButton { "Learn more..." };
    juce::Rectangle<int> badgeBounds;
    std::shared_ptr<ThumbnailLoader::Job> thumbnailJob;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PromoComponent)
};
} // namespace cmn
