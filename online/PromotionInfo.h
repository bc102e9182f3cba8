#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace cmn
{
/** The deals feed's records. */
struct PromotionInfo
{
    /** One special offer, every field read as text from the deal's object in the deals document
        (a missing member is empty). Addresses come from the network and are opened or fetched
        only when they are http or https addresses. */
    struct Deal
    {
        Deal() = default;
        explicit Deal (const juce::DynamicObject& object);

        juce::String id;          ///< the product the deal is for (a bundle identifier)
        juce::String name;
        juce::String descr;
        juce::String until;       ///< last day: year, month, day, e.g. 2024-05-31 or 20240531
        juce::String regPrice;    ///< regular price text; currency marks allowed
        juce::String newPrice;
        juce::String bkUrl;
        juce::String thumbUrl;
        juce::String buyUrl;
        juce::String infoUrl;

        /** 23:59:00 local time of the last day in milliseconds since 1970; 0 for a date that
            does not read (not four, two and two digits, optionally joined by "-"; month 0). */
        juce::int64 getUntilTime() const;

        /** Not past its day (at `nowMs`), with a discount and a purchase page. */
        bool isValid (juce::int64 nowMs) const;
        bool isValid() const { return isValid (juce::Time::currentTimeMillis()); }

        /** 100 less the price paid in percent of the regular price, taken to a multiple of 5;
            0 when the regular price is not above 0. */
        int getDiscountPercent() const;
    };

    /** One fetched set of deals. */
    struct DealsSet
    {
        juce::String id;
        juce::String name;
        std::vector<Deal> deals;
    };

    /** The most deals the window lists. */
    static constexpr size_t maxShownDeals = 10;

    /** The deals the window lists: in order, the valid ones (at `nowMs`) that are not for
        `ownProduct`, at most maxShownDeals of them. */
    static std::vector<Deal> selectShownDeals (const std::vector<Deal>& deals, const juce::String& ownProduct,
                                               juce::int64 nowMs);

    /** Reads a deals document; false (and `set` untouched) when it is not an object with a
        non-empty "deals_id" and a "deals" array. Elements of "deals" that are not objects are
        skipped. */
    static bool readDealsSet (const juce::var& document, DealsSet& set);
};
} // namespace cmn
