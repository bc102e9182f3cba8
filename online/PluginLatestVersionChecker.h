#pragma once

#include "online/WebRequest.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
/** The update check: whether a newer version of the product is published.

    One check probes connectivity and then fetches the update document, both on the checker's
    own thread ("VersionCheker"), so the message thread never waits for the network; the
    evaluation and the report to the listeners follow on the message thread, by a timer. The
    editor owns one checker for its lifetime and is its only listener:

        checker = std::make_unique<PluginLatestVersionChecker>();   // when the editor is built
        checker->requestCheck (this);                               // "Check for latest update..."
        void latestVersionCheckFinished (PluginLatestVersionChecker* c) override { c->showCheckResult (this); }

    Deleting the checker cancels a running probe or request and returns at once; no evaluation
    or listener call happens afterwards. */
class PluginLatestVersionChecker : public juce::Thread,
                                   public juce::Timer
{
public:
    struct VersionNumber
    {
        int major = 0, minor = 0, build = 0;

        /** Lexicographic on (major, minor, build). */
        bool operator> (const VersionNumber& other) const noexcept;
        bool operator== (const VersionNumber& other) const noexcept;
        bool operator!= (const VersionNumber& other) const noexcept { return ! operator== (other); }
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void latestVersionCheckFinished (PluginLatestVersionChecker* checker) = 0;
    };

    /** Texts of the report. */
    static const char* const noInternetMessage;
    static const char* const upToDateMessage;   ///< "_APP_" stands for the product name
    static const char* const dialogTitle;

    /** A checker of the configured update document (OnlineConfig::getUpdateDocumentUrl). */
    PluginLatestVersionChecker();
    explicit PluginLatestVersionChecker (const juce::String& documentUrl);
    ~PluginLatestVersionChecker() override;

    /** The menu action: starts a check unless one is under way (its thread runs or its report
        is pending), in which case the request is ignored. True when a check started. Message
        thread. */
    bool requestCheck (Listener* listener);

    /** Adds a listener (once) and starts the thread unless it runs. */
    void startCheck (Listener* listener);
    void removeListener (Listener* listener);

    /** Shows the report of the last check over the editor: the no-internet message, the
        new-version dialog or the up-to-date message. Message thread. */
    void showCheckResult (juce::Component* editor);

    //==============================================================================
    const juce::String& getUrl() const noexcept { return url; }
    bool isDone() const;
    bool isOffline() const;               ///< the last check's probe found no site
    int getStatusCode() const;
    bool isNewVersionAvailable() const noexcept { return newVersionAvailable; }
    VersionNumber getLatestVersion() const noexcept { return latestVersion; }
    static VersionNumber getCurrentVersion();
    const juce::String& getReleaseNotes() const noexcept { return releaseNotes; }
    const juce::String& getDownloadUrl() const noexcept { return downloadUrl; }
    juce::int64 getSize() const noexcept { return size; }

    /** The key of the running system in the update document ("Linux" here). */
    static juce::String getOsKey();

    void run() override;
    void timerCallback() override;

private:
    const juce::String url;

    // Written by the worker, read by the evaluation; guarded by resultLock.
    mutable juce::CriticalSection resultLock;
    int statusCode = -1;
    juce::var result;
    bool done = false;
    bool offline = false;

    // Message thread only.
    bool newVersionAvailable = false;
    juce::String downloadUrl;
    juce::String releaseNotes;
    juce::int64 size = 0;
    VersionNumber latestVersion;
    juce::ListenerList<Listener> listeners;

    WebRequest request;   // the probe's and the document's requests; cancelled on deletion

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLatestVersionChecker)
};
} // namespace cmn
