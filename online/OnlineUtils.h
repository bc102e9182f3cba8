#pragma once

#include "online/WebRequest.h"

#include <juce_core/juce_core.h>

namespace cmn
{
/** The framework's small web utilities: a reachability test, the connectivity probe, the
    discovery of the maker's site root and two shop pages built on it. Addresses and time limits
    come from OnlineConfig.

    Every operation blocks its calling thread for as long as its requests take, so none of them
    belongs on the message thread. Each takes an optional WebRequest through which the caller
    can cancel it from another thread: once that request is cancelled the operation returns at
    once with the answer it would give offline. Safe on any thread; the cached addresses are
    shared by every plug-in instance in the process. */
class OnlineUtils
{
public:
    virtual ~OnlineUtils() = default;

    /** True when the server at the address answered at all, whatever the status (a 404 is
        reachable); false for no connection, a silent server or no answer within timeoutMs. */
    static bool isUrlAccessible (const juce::URL& url, int timeoutMs, WebRequest* request = nullptr);

    /** Tries the probe sites in order and stops at the first that answers. */
    static bool isInternetConnected (WebRequest* request = nullptr);

    /** The maker's site root: the first candidate that serves "/_check_online.txt", else the
        fallback. Found once and then cached for the life of the process. */
    static juce::String getSiteUrl (WebRequest* request = nullptr);

    /** The cart page (site root + "/cart.php?id=" + the id of the first call), cached. */
    static juce::String getCartUrl (const juce::String& id, WebRequest* request = nullptr);

    /** The purchase page (site root + "/purchase/"), cached. */
    static juce::String getPurchaseUrl (WebRequest* request = nullptr);

    /** Forgets the cached site root and pages (done when the configuration is replaced). */
    static void forgetSiteAddresses();

    /** The host name of an address ("https://www.example.com/x" gives "www.example.com"). */
    static juce::String getHostName (const juce::String& address);
};
} // namespace cmn
