#include "online/OnlineUtils.h"

#include "online/OnlineConfig.h"

#include <mutex>

namespace cmn
{
namespace
{
/** The cached addresses. Lookups run outside the lock: two first callers may both probe, and
    the last store wins (both roots are valid). */
struct SiteCache
{
    std::mutex lock;
    juce::String siteRoot, cartPageUrl, purchasePageUrl;
    juce::uint32 generation = 0;   // moved on by forgetSiteAddresses, so a lookup of an old record is dropped
};

SiteCache& cache()
{
    static SiteCache c;
    return c;
}

/** A page on the site root, made on its first use and cached with the root it was made on. */
juce::String cachedPage (juce::String SiteCache::* page, const juce::String& path, WebRequest* request)
{
    auto& c = cache();
    {
        const std::lock_guard<std::mutex> lock (c.lock);
        if ((c.*page).isNotEmpty())
            return c.*page;
    }

    const auto root = OnlineUtils::getSiteUrl (request);
    const std::lock_guard<std::mutex> lock (c.lock);
    if (c.siteRoot != root)
        return root + path;   // the root was not settled (a cancelled lookup): nothing is cached
    if ((c.*page).isEmpty())
        c.*page = root + path;
    return c.*page;
}
} // namespace

bool OnlineUtils::isUrlAccessible (const juce::URL& url, int timeoutMs, WebRequest* request)
{
    WebRequest own;
    auto& r = request != nullptr ? *request : own;

    WebRequest::Options options;
    options.connectTimeoutMs = timeoutMs;
    options.deadlineMs = timeoutMs;
    options.maxRedirects = 5;
    options.headersOnly = true;
    options.keepBody = false;

    return r.get (url, options).answered();
}

bool OnlineUtils::isInternetConnected (WebRequest* request)
{
    const auto config = OnlineConfig::get();

    for (auto& site : config.probeSites)
    {
        if (request != nullptr && request->isCancelled())
            return false;

        if (isUrlAccessible (juce::URL (site), config.probeTimeoutMs, request))
            return true;
    }

    return false;
}

juce::String OnlineUtils::getSiteUrl (WebRequest* request)
{
    auto& c = cache();
    juce::uint32 generation;
    {
        const std::lock_guard<std::mutex> lock (c.lock);
        if (c.siteRoot.isNotEmpty())
            return c.siteRoot;
        generation = c.generation;
    }

    const auto config = OnlineConfig::get();
    juce::String found;

    for (auto& candidate : config.siteCandidates)
    {
        if (request != nullptr && request->isCancelled())
            break;

        if (isUrlAccessible (juce::URL (candidate + "/_check_online.txt"), config.siteCandidateTimeoutMs, request))
        {
            found = candidate;
            break;
        }
    }

    // A cancelled lookup proved nothing about the candidates: it answers with the fallback but
    // leaves the cache for a later lookup.
    const bool cancelled = request != nullptr && request->isCancelled();
    if (found.isEmpty())
        found = config.fallbackSiteRoot;

    const std::lock_guard<std::mutex> lock (c.lock);
    if (! cancelled && generation == c.generation)
        c.siteRoot = found;
    return found;
}

juce::String OnlineUtils::getCartUrl (const juce::String& id, WebRequest* request)
{
    return cachedPage (&SiteCache::cartPageUrl, "/cart.php?id=" + id, request);
}

juce::String OnlineUtils::getPurchaseUrl (WebRequest* request)
{
    return cachedPage (&SiteCache::purchasePageUrl, "/purchase/", request);
}

void OnlineUtils::forgetSiteAddresses()
{
    auto& c = cache();
    const std::lock_guard<std::mutex> lock (c.lock);
    c.siteRoot.clear();
    c.cartPageUrl.clear();
    c.purchasePageUrl.clear();
    ++c.generation;
}

juce::String OnlineUtils::getHostName (const juce::String& address)
{
    auto rest = address.fromFirstOccurrenceOf ("://", false, false);
    if (rest.isEmpty())
        rest = address;

    const auto authority = rest.upToFirstOccurrenceOf ("/", false, false)
                               .upToFirstOccurrenceOf ("?", false, false)
                               .upToFirstOccurrenceOf ("#", false, false);
    const auto hostAndPort = authority.fromLastOccurrenceOf ("@", false, false);
    return hostAndPort.contains ("]") || ! hostAndPort.contains (":")
               ? hostAndPort
               : hostAndPort.upToLastOccurrenceOf (":", false, false);
}
} // namespace cmn
