/*
 * Runs the deals check on its own thread and hands the outcome to the message thread through
 * posted lambdas guarded by a weak reference. run fetches and reads the document and, for a set,
 * works out the cart address the window may need; onDealsReceived then filters repeats, and
 * createDealsWindow shows the window or opens that address. Without a set, a non-silent check
 * opens the purchase page or shows an error box.
 */
#include "online/PromotionChecker.h"

#include "engine/PluginProcessor.h"
#include "engine/ProductInfo.h"
#include "online/DealsWindow.h"
#include "online/JsonParser.h"
#include "online/OnlineConfig.h"
#include "online/OnlineUtils.h"
#include "platform/DesktopLauncher.h"

namespace cmn
{
PromotionChecker::PromotionChecker (bool isSilent)
    : PromotionChecker (OnlineConfig::get().dealsUrl, isSilent)
{
}

PromotionChecker::PromotionChecker (const juce::String& url, bool isSilent)
    : juce::Thread ("PromotionChecker"),
      silent (isSilent),
      dealsUrl (url)
{
    // Product identity is taken once, on the constructing thread; without a current processor both
    // stay empty and no cart address is looked up.
    if (auto* processor = PluginProcessor::getCurrentProcessor())
    {
        ownProduct = processor->bundleId;
        productCode = processor->getProductCode();
    }

    self = this;
    addListener (this);
}

PromotionChecker::~PromotionChecker()
{
    // A set already posted to the message thread finds the checker gone and is dropped.
    masterReference.clear();
    signalThreadShouldExit();   // cancels the running request through exitSignalSent
    waitForThreadToExit (-1);
    removeListener (this);
}

std::optional<PromotionInfo::DealsSet> PromotionChecker::fetchDeals (const juce::String& url, WebRequest* request)
{
    const auto config = OnlineConfig::get();
    const auto options = WebRequest::Options::with (config.dealsTimeoutMs, config.dealsDeadlineMs, 5, config.dealsMaxBytes);

    WebRequest own;
    // The caller's request is used when given, so cancelling it stops this fetch; otherwise a
    // local one serves.
    const auto response = (request != nullptr ? *request : own).get (juce::URL (url), options);
    if (! response.isComplete())
        return std::nullopt;

    PromotionInfo::DealsSet set;
    if (! PromotionInfo::readDealsSet (JsonParser::parse (response.getBodyAsText()), set))
        return std::nullopt;

    return set;
}

void PromotionChecker::run()
{
    auto set = fetchDeals (dealsUrl, &request);
    if (threadShouldExit())
        return;

    if (set)
    {
        // When the window would list no deal it opens the cart page instead. Finding that page
        // may probe every candidate site, so it is done here, with the window's own choice of
        // deals, and the message thread is handed the address.
        juce::String cartUrl;
        // Looked up only for a non-silent check whose window would list no deal, the case in which
        // createDealsWindow opens the cart page.
        if (! silent && productCode.isNotEmpty()
            && PromotionInfo::selectShownDeals (set->deals, ownProduct, juce::Time::currentTimeMillis()).empty())
            cartUrl = OnlineUtils::getCartUrl (productCode, &request);

        if (threadShouldExit())
            return;

        // The set is moved into the lambda; if the checker is deleted before it runs, the weak
        // reference is null and the set is dropped.
        juce::MessageManager::callAsync ([weak = self, set = std::move (*set), quiet = silent, cartUrl]
        {
            if (weak != nullptr)
                onDealsReceived (set.id, set.name, set.deals, quiet, cartUrl);
        });
        return;
    }

    if (silent)
        return;

    juce::String purchasePage;
    // The purchase page is sought only when the connectivity probe succeeds; otherwise the lambda
    // goes straight to the error box.
    if (OnlineUtils::isInternetConnected (&request))
        purchasePage = OnlineUtils::getPurchaseUrl (&request);

    if (threadShouldExit())
        return;

    juce::MessageManager::callAsync ([weak = self, purchasePage]
    {
        if (weak == nullptr)
            return;

        // The error box shows when there is no purchase page or it could not be opened.
        if (purchasePage.isNotEmpty() && quillet::platform::DesktopLauncher::openWebAddress (purchasePage))
            return;

        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, getErrorTitle(), getErrorMessage());
    });
}

juce::String PromotionChecker::getErrorTitle()
{
    return juce::String (product::maker) + " Server Communication Error";
}

juce::String PromotionChecker::getErrorMessage()
{
    return "Failed to communicate with the " + juce::String (product::maker) + " update server.\n"
           "Please try again in a few minutes.\n\n"
           "If this problem persists you can check promotions from "
         + OnlineUtils::getHostName (OnlineConfig::get().fallbackSiteRoot);
}

void PromotionChecker::onDealsReceived (const juce::String& id, const juce::String& name,
                                        const std::vector<PromotionInfo::Deal>& deals, bool silent,
                                        const juce::String& cartUrl)
{
    auto* processor = PluginProcessor::getCurrentProcessor();
    auto* settings = processor != nullptr ? processor->getSettingsFile() : nullptr;
    if (settings == nullptr)
        return;

    const auto trimmed = id.trim();
    // For a silent check the trimmed id is compared with the last one stored; a non-silent check
    // always goes on.
    if (silent && settings->getValue (lastShownKey) == trimmed)
        return;

    // The id is stored before the window is built, so it counts as shown even when
    // createDealsWindow then shows nothing.
    settings->setValue (lastShownKey, trimmed);
    createDealsWindow (name, deals, silent, cartUrl);
}

void PromotionChecker::createDealsWindow (const juce::String& name, const std::vector<PromotionInfo::Deal>& deals,
                                          bool silent, const juce::String& cartUrl)
{
    auto dialog = std::make_unique<DealsDialog> (name, deals);
    // The dialog is built first because whether it lists any deal decides the path; a silent check
    // without one shows nothing.
    if (silent && ! dialog->hasDealsList())
        return;

    auto* processor = PluginProcessor::getCurrentProcessor();
    if (processor == nullptr)
        return;

    // A non-silent check with no deal to list opens the cart page when one is known and opens;
    // otherwise the dialog is shown even without a list.
    if (! dialog->hasDealsList() && cartUrl.isNotEmpty() && quillet::platform::DesktopLauncher::openWebAddress (cartUrl))
        return;

    // Without an open editor the dialog is not taken, and it goes with this scope.
    if (processor->showEditorDialog (windowTitle, dialog.get(), true, false))
        dialog.release();
}
} // namespace cmn
