#pragma once

#include "online/PromotionInfo.h"
#include "online/WebRequest.h"

#include <juce_events/juce_events.h>

#include <optional>

namespace cmn
{
/** The deals feed: fetches the maker's current special offers on its own thread and shows them
    in the "Latest Deals" window over the current processor's editor.

    With `silent` set a failed fetch ends without a word, a set shown before (its id is kept in
    the settings file under "lsdid") is not shown again, and a set without a valid deal is not
    shown; without it every outcome gives the user something to see. Deleting the checker drops
    a set that has not been shown yet and cancels its requests at once. No operation of the
    plug-in constructs one. */
class PromotionChecker : public juce::Thread,
                         private juce::Thread::Listener
{
public:
    class DealsDialog;
    class DealsComponent;
    class PromoComponent;

    static constexpr const char* lastShownKey = "lsdid";
    static constexpr const char* windowTitle = "Latest Deals";

    /** A checker of the configured deals document. */
    explicit PromotionChecker (bool silent = true);
    PromotionChecker (const juce::String& dealsUrl, bool silent);
    ~PromotionChecker() override;

    void run() override;

    /** Fetches and reads the deals document; none when it cannot be had or read. */
    static std::optional<PromotionInfo::DealsSet> fetchDeals (const juce::String& url, WebRequest* request = nullptr);

    /** The message-thread part: skips a set shown before (when silent), remembers the set's id
        and opens the window. */
    static void onDealsReceived (const juce::String& id, const juce::String& name,
                                 const std::vector<PromotionInfo::Deal>& deals, bool silent,
                                 const juce::String& cartUrl = {});

    /** Builds and shows the window over the current processor's editor, or, when it would list
        no deal, opens cartUrl instead (if that is given and opens). Message thread; it looks
        nothing up on the network: the worker finds the cart page before it posts the set. */
    static void createDealsWindow (const juce::String& name, const std::vector<PromotionInfo::Deal>& deals, bool silent,
                                   const juce::String& cartUrl = {});

    /** The error box's title and text (the text ends with the maker's site's domain). */
    static juce::String getErrorTitle();
    static juce::String getErrorMessage();

private:
    void exitSignalSent() override { request.cancel(); }

    const bool silent;
    const juce::String dealsUrl;
    juce::String ownProduct, productCode;   // the current processor's, when the checker was made
    WebRequest request;
    juce::WeakReference<PromotionChecker> self;   // made on the constructing thread, copied by the worker

    JUCE_DECLARE_WEAK_REFERENCEABLE (PromotionChecker)
    JUCE_DECLARE_NON_COPYABLE (PromotionChecker)
};
} // namespace cmn
