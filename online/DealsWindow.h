#pragma once

#include "online/PromotionChecker.h"
#include "online/WebRequest.h"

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

/** A scrolling list of deal tiles: the valid deals that are not for this product. */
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

/** One deal: its thumbnail (fetched on the tile's own thread "dnwl_image"), name, description,
    last day, prices with a discount badge, and the "Buy now" and "Learn more..." buttons.
    Deleting a tile cancels its download at once. */
class PromotionChecker::PromoComponent : public juce::Component,
                                         public juce::Thread,
                                         private juce::Thread::Listener
{
public:
    explicit PromoComponent (const PromotionInfo::Deal& deal);
    ~PromoComponent() override;

    const PromotionInfo::Deal& getDeal() const noexcept { return deal; }
    juce::TextButton& getBuyButton() noexcept { return buyButton; }
    juce::TextButton& getLearnButton() noexcept { return learnButton; }
    juce::Image getThumbnail() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void run() override;

    /** The largest thumbnail side accepted; larger pictures are not decoded. */
    static constexpr int maxThumbnailSide = 4096;

private:
    void exitSignalSent() override { request.cancel(); }

    const PromotionInfo::Deal deal;
    const int bandHeight = 12;
    juce::TextButton buyButton { "Buy now" };
    juce::TextButton learnButton { "Learn more..." };
    juce::Rectangle<int> badgeBounds;
    mutable juce::CriticalSection thumbnailLock;
    juce::Image thumbnail;
    WebRequest request;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PromoComponent)
};

/** The pixel size a PNG, GIF or JPEG header announces, or an empty size when it cannot be read. */
juce::Rectangle<int> readImageHeaderSize (const void* data, size_t size);
} // namespace cmn
