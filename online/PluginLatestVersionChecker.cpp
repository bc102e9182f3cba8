/*
 * Checks for a newer release of the product in two stages. A worker thread probes connectivity,
 * fetches the update document, stores the status, the document and the flags under resultLock, and
 * then starts a timer. The timer callback reads the entry for this operating system, compares its
 * version with the built one and notifies the listeners. requestCheck refuses to start while
 * either stage is pending, and showCheckResult picks a dialog from the stored outcome.
 */
#include "online/PluginLatestVersionChecker.h"

#include "engine/ProductInfo.h"
#include "online/JsonParser.h"
#include "online/OnlineConfig.h"
#include "online/OnlineUtils.h"
#include "online/PluginVersion.h"
#include "online/UpdateDialogs.h"

namespace cmn
{
const char* const PluginLatestVersionChecker::noInternetMessage =
    "No internet sites seem to be accessible from your computer. Before trying again, please check that your network "
    "is working correctly, and make sure that any firewall/security software installed on your machine isn't blocking "
    "your web connection.";
const char* const PluginLatestVersionChecker::upToDateMessage = "The current version of \"_APP_\" is up to date.";
const char* const PluginLatestVersionChecker::dialogTitle = "Latest Version Checker";

// Compares the fields in order, numerically: 1.10.0 is newer than 1.9.9 because minor 10 beats 9.
bool PluginLatestVersionChecker::VersionNumber::operator> (const VersionNumber& other) const noexcept
{
    if (major != other.major)
        return major > other.major;
    if (minor != other.minor)
        return minor > other.minor;
    return build > other.build;
}

bool PluginLatestVersionChecker::VersionNumber::operator== (const VersionNumber& other) const noexcept
{
    return major == other.major && minor == other.minor && build == other.build;
}

//==============================================================================
PluginLatestVersionChecker::PluginLatestVersionChecker()
    : PluginLatestVersionChecker (OnlineConfig::get().getUpdateDocumentUrl())
{
}

// latestVersion starts as the built version, so before any answer nothing newer is reported.
PluginLatestVersionChecker::PluginLatestVersionChecker (const juce::String& documentUrl)
    : juce::Thread ("VersionCheker"),
      url (documentUrl),
      latestVersion (getCurrentVersion())
{
}

PluginLatestVersionChecker::~PluginLatestVersionChecker()
{
    // The worker is woken out of whatever request it waits for and ends at once; it is never
    // killed. Nothing is evaluated or reported afterwards.
    signalThreadShouldExit();
    request.cancel();
    waitForThreadToExit (-1);
    // Stopped only after the worker has ended, since the worker may have started the timer just
    // before it saw the exit signal.
    stopTimer();
}

PluginLatestVersionChecker::VersionNumber PluginLatestVersionChecker::getCurrentVersion()
{
    const PluginVersion current (product::version);
    return { current.major, current.minor, current.build };
}

juce::String PluginLatestVersionChecker::getOsKey()
{
    const auto os = juce::SystemStats::getOperatingSystemType();
    // The OS type is a bit set with bits per family, so masking matches every version within a
    // family; the returned names are the keys looked up in the update document.
    if ((os & juce::SystemStats::MacOSX) != 0)
        return "OSX";
    if ((os & juce::SystemStats::Windows) != 0)
        return "Windows";
    if ((os & juce::SystemStats::Linux) != 0)
        return "Linux";
    return "Unknown OS";
}

//==============================================================================
bool PluginLatestVersionChecker::requestCheck (Listener* listener)
{
    // A check in flight or awaiting evaluation refuses a second one, and its listener is then not
    // added.
    if (isThreadRunning() || isTimerRunning())
        return false;

    startCheck (listener);
    return true;
}

void PluginLatestVersionChecker::startCheck (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);   // ListenerList adds each listener once

    // A listener added while the thread runs is still notified when the current check's timer
    // fires.
    if (! isThreadRunning())
    {
        newVersionAvailable = false;
        startThread();
    }
}

void PluginLatestVersionChecker::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

bool PluginLatestVersionChecker::isDone() const
{
    const juce::ScopedLock sl (resultLock);
    return done;
}

bool PluginLatestVersionChecker::isOffline() const
{
    const juce::ScopedLock sl (resultLock);
    return offline;
}

int PluginLatestVersionChecker::getStatusCode() const
{
    const juce::ScopedLock sl (resultLock);
    return statusCode;
}

//==============================================================================
void PluginLatestVersionChecker::run()
{
    {
        const juce::ScopedLock sl (resultLock);
        // Cleared before any request so readers never see the previous check's outcome while this
        // one runs.
        done = false;
        offline = false;
    }

    const auto config = OnlineConfig::get();

    if (! OnlineUtils::isInternetConnected (&request))
    {
        // A cancelled probe also returns false; leaving here keeps a shutdown from being reported
        // as offline.
        if (threadShouldExit())
            return;

        {
            const juce::ScopedLock sl (resultLock);
            offline = true;
        }
        // A 1 ms timer carries the offline outcome to timerCallback, which finds no answer and
        // still notifies the listeners.
        startTimer (1);
        return;
    }

    if (threadShouldExit())
        return;

    // No redirect is followed: a 3xx answer stays a 3xx status.
    const auto options = WebRequest::Options::with (config.updateConnectTimeoutMs, config.updateDeadlineMs, 0,
                                                    config.updateMaxBytes);

    const auto response = request.get (juce::URL (url), options);

    if (threadShouldExit())
        return;

    {
        const juce::ScopedLock sl (resultLock);
        // Every status is stored, but the document is replaced only on 200; after any other status
        // the old one stays, and evaluation ignores it because it requires 200.
        statusCode = response.statusCode;

        // A 200 whose body did not arrive whole (cut off, too large) is no document: it must not
        // leave the previous check's document in place to be evaluated again.
        if (statusCode == 200)
            result = response.isComplete() ? JsonParser::parse (response.getBodyAsText()) : juce::var();

        done = true;
    }

    if (! threadShouldExit())
        startTimer (juce::jmax (1, config.updateEvaluationDelayMs));
}

void PluginLatestVersionChecker::timerCallback()
{
    stopTimer();

    juce::var document;
    bool answered = false;
    {
        const juce::ScopedLock sl (resultLock);
        answered = done && statusCode == 200 && result.isObject();
        document = result;
    }

    // Reset first, so any failed or unrecognised answer reports no update.
    newVersionAvailable = false;

    if (answered)
    {
        const auto entry = document[juce::Identifier (getOsKey())];
        if (! entry.isVoid())
        {
            const auto version = entry["version"].toString();
            const auto notes = entry["notes"].toString();
            const auto address = entry["url"].toString();
            const auto announcedSize = readLeadingInt64 (entry["size"].toString());

            if (version.isNotEmpty() && address.isNotEmpty())
            {
                juce::StringArray parts;
                parts.addTokens (version, ".", {});

                if (parts.size() == 3)
                {
                    latestVersion = { readLeadingInt (parts[0]), readLeadingInt (parts[1]), readLeadingInt (parts[2]) };

                    // With build 1.4.2 and an entry of 1.5.0, major ties and minor 5 beats 4, so
                    // the download address, notes and size are taken.
                    if (latestVersion > getCurrentVersion())
                    {
                        newVersionAvailable = true;
                        downloadUrl = address;
                        releaseNotes = notes;
                        size = announcedSize;
                    }
                }
            }
        }
    }

    // Listeners hear every outcome: offline, failed, up to date or newer.
    listeners.call ([this] (Listener& l) { l.latestVersionCheckFinished (this); });
}

//==============================================================================
void PluginLatestVersionChecker::showCheckResult (juce::Component* editor)
{
    // Offline is checked first; any other outcome without a newer version, including a non-200
    // status or an unreadable document, shows the up-to-date text with the product name put in for
    // _APP_.
    if (isOffline())
        VersionIsAppOfDateDialog::show (editor, noInternetMessage);
    else if (isDone() && newVersionAvailable)
        PluginLatestVersionUserDialog::show (this, product::name, releaseNotes);
    else
        VersionIsAppOfDateDialog::show (editor, juce::String (upToDateMessage).replace ("_APP_", product::name));
}
} // namespace cmn
