/*
 * Keeps one process-wide OnlineConfig in a function-local static, built from the build's address
 * settings on first use and guarded by one mutex: get copies it under the lock, and set overwrites
 * it and then clears the cached site addresses.
 */
#include "online/OnlineConfig.h"

#include "engine/ProductInfo.h"
#include "online/OnlineUtils.h"

#include <mutex>

namespace cmn
{
namespace
{
juce::StringArray splitList (const char* text)
{
    juce::StringArray items;
    // Entries are split on blanks and empty ones dropped, so "a  b" yields two sites.
    items.addTokens (text, " ", {});
    items.removeEmptyStrings();
    return items;
}

std::mutex& configLock()
{
    static std::mutex lock;
    return lock;
}

OnlineConfig& current()
{
    static OnlineConfig config = OnlineConfig::builtIn();
    return config;
}
} // namespace

OnlineConfig OnlineConfig::builtIn()
{
    OnlineConfig c;
    c.probeSites = splitList (QUILLET_PROBE_SITES);
    c.updateSiteRoot = QUILLET_UPDATE_SITE_ROOT;
    c.siteCandidates = splitList (QUILLET_SITE_CANDIDATES);
    c.fallbackSiteRoot = QUILLET_SITE_FALLBACK;
    c.dealsUrl = QUILLET_DEALS_URL;
    return c;
}

OnlineConfig OnlineConfig::get()
{
    const std::lock_guard<std::mutex> lock (configLock());
    return current();
}

void OnlineConfig::set (const OnlineConfig& config)
{
    {
        const std::lock_guard<std::mutex> lock (configLock());
        current() = config;
    }
    // Cleared after the config lock is released, so here that lock and the site cache's lock are
    // never held together.
    OnlineUtils::forgetSiteAddresses();
}

juce::String OnlineConfig::getUpdateDocumentUrl() const
{
    return updateSiteRoot + juce::String (product::name).replace (" ", "_") + ".json";
}
} // namespace cmn
