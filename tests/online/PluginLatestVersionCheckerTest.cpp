/*
 * Runs the update checker against a loopback HTTP server and checks each report it delivers. The
 * fixture points probe slot 0 and the update-site root at that server and serves a per-platform
 * JSON document at one path. check() runs one request at a time until the listener hears back. The
 * free test pins down version parsing, integer reading and version comparison. The fixture tests
 * cover published versions compared as numbers, every failure outcome, the offline path, refusal
 * of overlapping requests, quick deletion while a request hangs, and deeply nested documents at
 * the size cap.
 */
#include "OnlineTestSupport.h"
#include "online/PluginLatestVersionChecker.h"
#include "online/PluginVersion.h"

#include <climits>

using namespace quillet::test;
using Checker = cmn::PluginLatestVersionChecker;
using Version = Checker::VersionNumber;

namespace
{
// Counts reports and keeps the checker behind the latest one, so check() can tell a fresh report
// from an earlier one and see which checker sent it.
struct RecordingListener : public Checker::Listener
{
    void latestVersionCheckFinished (Checker* c) override
    {
        ++calls;
        checker = c;
    }

    int calls = 0;
    Checker* checker = nullptr;
};

// Builds a document with one platform key. The size is spliced in raw, so the default "\"1234\""
// gives a JSON string while "123456789012" gives a JSON number. For example, document ("Linux",
// "1.2.0") gives {"Linux": {"version": "1.2.0", "notes": "Fixes.", ...}}.
std::string document (const std::string& os, const std::string& version,
                      const std::string& url = "https://www.marvane.invalid/download", const std::string& size = "\"1234\"")
{
    return "{\"" + os + "\": {\"version\": \"" + version + "\", \"notes\": \"Fixes.\", \"url\": \"" + url
           + "\", \"size\": " + size + "}}";
}

class CheckerTest : public ::testing::Test
{
protected:
    // A 404 route is enough for the probe. Both probe slot 0 and the update root name this server,
    // and apply() follows the edits here just as it does after every later config change.
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning());
        server.route ("/probe", LoopbackServer::status (404));   // any answer proves a connection
        online.config.probeSites.set (0, juce::String (server.url ("/probe")));
        online.config.updateSiteRoot = juce::String (server.url ("/"));
        online.apply();
    }

    // Replaces the reply at the document path, so the same checker fetches the new reply on its
    // next check.
    void serve (LoopbackServer::Reply reply) { server.route (documentPath, std::move (reply)); }

    /** Runs one check to its report. */
    void check (Checker& c)
    {
        // Taking the count first lets check() run many times on one checker. It then requires
        // exactly one new report within 5000 ms, and that report must come from c. An ASSERT
        // inside this void helper returns from the helper only, not from the test.
        const int before = listener.calls;
        ASSERT_TRUE (c.requestCheck (&listener));
        ASSERT_TRUE (pumpUntil ([&] { return listener.calls > before; }, 5000));
        EXPECT_EQ (listener.calls, before + 1);
        EXPECT_EQ (listener.checker, &c);
    }

    const std::string documentPath = "/MV_Quillet.json";
    LoopbackServer server;
    ScopedOnlineConfig online;
    RecordingListener listener;
};
} // namespace

// The cases show how a version text is split. Parts are separated by '.' or ','. Empty parts are
// skipped, so "1..2" gives 1.2.0. Spaces around parts are ignored. A fourth part is dropped and
// missing parts are 0. Out-of-range parts clamp to INT_MAX or INT_MIN, while versionString keeps
// the text as given.
TEST (PluginVersionTest, VersionTextsSplitIntoThreeNumbers)
{
    struct Case { const char* text; int major, minor, build; };
    const Case cases[] = {
        { "1.1.0", 1, 1, 0 }, { "2,5", 2, 5, 0 }, { "1..2", 1, 2, 0 }, { "3 . 4 . 5", 3, 4, 5 },
        { "1.2.3.4", 1, 2, 3 }, { "", 0, 0, 0 }, { "99999999999.-99999999999.7", INT_MAX, INT_MIN, 7 },
    };

    for (auto& c : cases)
    {
        const cmn::PluginVersion v (c.text);
        EXPECT_EQ (v.major, c.major) << c.text;
        EXPECT_EQ (v.minor, c.minor) << c.text;
        EXPECT_EQ (v.build, c.build) << c.text;
        EXPECT_EQ (v.versionString, c.text);
        EXPECT_EQ (v.productName, "MV Quillet");
    }

    // readLeadingInt skips leading spaces and a '+', stops at the first non-digit and clamps to
    // the int range. It gives 0 when no digit leads. readLeadingInt64 clamps at LLONG_MAX in the
    // same way.
    EXPECT_EQ (cmn::readLeadingInt ("  +42x"), 42);
    EXPECT_EQ (cmn::readLeadingInt ("-2147483648"), INT_MIN);
    EXPECT_EQ (cmn::readLeadingInt ("2147483648"), INT_MAX);
    EXPECT_EQ (cmn::readLeadingInt ("x1"), 0);
    EXPECT_EQ (cmn::readLeadingInt64 ("123456789012"), 123456789012LL);
    EXPECT_EQ (cmn::readLeadingInt64 ("99999999999999999999"), LLONG_MAX);

    // Versions compare by major, then minor, then build as numbers, so 1.10.0 is newer than 1.9.9
    // and equal versions are not newer.
    EXPECT_TRUE ((Version { 1, 10, 0 } > Version { 1, 9, 9 }));
    EXPECT_TRUE ((Version { 2, 0, 0 } > Version { 1, 99, 99 }));
    EXPECT_FALSE ((Version { 1, 1, 0 } > Version { 1, 1, 0 }));
    // The running version is 1.1.0 under the key "Linux", which is why the first published case
    // below is not newer.
    EXPECT_EQ (Checker::getCurrentVersion(), (Version { 1, 1, 0 }));
    EXPECT_EQ (Checker::getOsKey(), "Linux");
}

TEST_F (CheckerTest, PublishedVersionsAreComparedNumerically)
{
    // One checker through all cases in turn: a version that is not three parts keeps the
    // previous case's number.
    struct Case { const char* version; bool newer; Version latest; };
    // These cases parse differently from PluginVersion. "1..2" keeps its empty middle part, read
    // as 0, giving 1.0.2, not 1.2.0. "1.2." reads its empty build as 0. "x1" reads as 0 because no
    // digit leads. "1.0.9" becomes the latest version even though it is older than the running
    // one.
    const Case cases[] = {
        { "1.1.0", false, { 1, 1, 0 } },
        { "1.1.1", true, { 1, 1, 1 } },
        { "1.2.0", true, { 1, 2, 0 } },
        { "2.0.0", true, { 2, 0, 0 } },
        { "1.2", false, { 2, 0, 0 } },
        { "1.2.0.1", false, { 2, 0, 0 } },
        { "1..2", false, { 1, 0, 2 } },
        { "1.2.", true, { 1, 2, 0 } },
        { " 1.2.0", true, { 1, 2, 0 } },
        { "x1.2.0", false, { 0, 2, 0 } },
        { "1.0.9", false, { 1, 0, 9 } },
        { "99999999999.0.0", true, { INT_MAX, 0, 0 } },
        { "-99999999999.0.0", false, { INT_MIN, 0, 0 } },
    };

    Checker checker;
    // The document URL is the update-site root followed by the document path.
    EXPECT_EQ (checker.getUrl(), juce::String (server.url (documentPath)));

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        // The size is sent as an unquoted number beyond the int range, so getSize() must read it
        // as 64-bit.
        serve (LoopbackServer::json (document ("Linux", c.version, "https://www.marvane.invalid/dl", "123456789012")));
        check (checker);
        EXPECT_TRUE (checker.isDone());
        EXPECT_EQ (checker.getStatusCode(), 200);
        EXPECT_EQ (checker.isNewVersionAvailable(), c.newer);
        EXPECT_EQ (checker.getLatestVersion(), c.latest);
        // The download details are checked only for newer versions; for other cases the test makes
        // no claim about them.
        if (c.newer)
        {
            EXPECT_EQ (checker.getDownloadUrl(), "https://www.marvane.invalid/dl");
            EXPECT_EQ (checker.getReleaseNotes(), "Fixes.");
            EXPECT_EQ (checker.getSize(), 123456789012LL);
        }
    }
}

TEST_F (CheckerTest, EveryOutcomeIsReportedAndOnlyANewerLinuxEntryOffersAnUpdate)
{
    const auto newer = document ("Linux", "1.2.0");
    // The same document sent with sendLength off is still expected to give an update.
    auto noLength = LoopbackServer::json (newer);
    noLength.sendLength = false;

    struct Case
    {
        const char* name;
        LoopbackServer::Reply reply;
        bool newVersion;
        int status;
        bool done = true;
    };
    // The status is the HTTP code even when the body is ignored: the 404 carries a valid newer
    // document and the 301 is not followed. The value -1 marks that no answer came at all. The
    // 70000-character url and the trickled body both leave status 200 but give no update.
    Case cases[] = {
        { "newer", LoopbackServer::json (newer), true, 200 },
        { "newer, no length", noLength, true, 200 },
        { "404", LoopbackServer::status (404, newer), false, 404 },
        { "301", LoopbackServer::redirect (301, server.url ("/elsewhere")), false, 301 },
        { "not JSON", LoopbackServer::json ("<html>" + newer), false, 200 },
        { "a JSON array", LoopbackServer::json ("[" + newer + "]"), false, 200 },
        { "other platforms only", LoopbackServer::json (document ("Windows", "9.0.0") + document ("OSX", "9.0.0")), false, 200 },
        { "empty url", LoopbackServer::json (document ("Linux", "1.2.0", "")), false, 200 },
        { "too large", LoopbackServer::json (document ("Linux", "1.2.0", "https://x.invalid/" + std::string (70000, 'a'))), false, 200 },
        { "slow trickle", LoopbackServer::trickle (newer, 40), false, 200 },
        { "never answers", LoopbackServer::silent(), false, -1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case after a successful one, so a stale document can never be what is evaluated.
        Checker checker;
        // Priming with a newer result makes c.newVersion == false prove that a failing case clears
        // the earlier result rather than leaving it in place.
        serve (LoopbackServer::json (newer));
        check (checker);
        ASSERT_TRUE (checker.isNewVersionAvailable());

        serve (c.reply);
        check (checker);
        EXPECT_EQ (checker.isDone(), c.done);
        // No case here is offline, because the probe still answers and only the document request
        // is disturbed.
        EXPECT_FALSE (checker.isOffline());
        EXPECT_EQ (checker.getStatusCode(), c.status);
        EXPECT_EQ (checker.isNewVersionAvailable(), c.newVersion);
    }

    // A refused port: an answerless check, reported like the others.
    online.config.updateSiteRoot = "http://127.0.0.1:" + juce::String (LoopbackServer::refusedPort()) + "/";
    // A refused connection is reported with status -1 and isDone() true. In the offline test
    // below, isDone() instead stays false.
    online.apply();
    Checker refused;
    check (refused);
    EXPECT_TRUE (refused.isDone());
    EXPECT_EQ (refused.getStatusCode(), -1);
    EXPECT_FALSE (refused.isNewVersionAvailable());
}

TEST_F (CheckerTest, WithoutAnySiteTheCheckReportsOfflineAndAsksNothing)
{
    // Slot 0 now holds the same value as slot 1, so the probe finds no site, as isOffline() then
    // confirms.
    online.config.probeSites.set (0, online.config.probeSites[1]);
    online.apply();
    serve (LoopbackServer::json (document ("Linux", "1.2.0")));

    Checker checker;
    check (checker);
    EXPECT_TRUE (checker.isOffline());
    EXPECT_FALSE (checker.isDone());
    EXPECT_FALSE (checker.isNewVersionAvailable());
    // An offline check never asks for the document.
    EXPECT_EQ (server.requestsFor (documentPath), 0);
}

TEST_F (CheckerTest, ASecondRequestIsIgnoredWhileTheFirstRunsOrAwaitsItsReport)
{
    // The delay keeps the report waiting on a timer after the thread ends. requestCheck refuses
    // both while the thread runs and while that timer is pending.
    online.config.updateEvaluationDelayMs = 300;
    online.apply();
    serve (LoopbackServer::trickle (document ("Linux", "1.2.0"), 2));

    Checker checker;
    ASSERT_TRUE (checker.requestCheck (&listener));
    EXPECT_FALSE (checker.requestCheck (&listener));                      // thread running
    ASSERT_TRUE (pumpUntil ([&] { return ! checker.isThreadRunning(); }, 3000));
    EXPECT_TRUE (checker.isTimerRunning());
    EXPECT_FALSE (checker.requestCheck (&listener));                      // report pending
    ASSERT_TRUE (pumpUntil ([&] { return listener.calls == 1; }, 3000));
    // Pumping on after the first report shows that the refused requests queued no second report
    // and made no second fetch.
    pumpFor (100);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (server.requestsFor (documentPath), 1);
    EXPECT_TRUE (checker.requestCheck (&listener));                       // idle again
    ASSERT_TRUE (pumpUntil ([&] { return listener.calls == 2; }, 3000));
}

TEST_F (CheckerTest, DeletingTheCheckerDuringAHungProbeOrRequestReturnsAtOnceAndReportsNothing)
{
    server.route ("/silent", LoopbackServer::silent());
    // With 20 s timeouts, only cancellation can make the reset below finish quickly.
    online.config.probeTimeoutMs = 20000;
    online.config.updateConnectTimeoutMs = 20000;
    online.config.updateDeadlineMs = 20000;

    for (const bool duringProbe : { true, false })
    {
        SCOPED_TRACE (duringProbe ? "probe" : "request");
        const std::string hungPath = duringProbe ? "/silent" : documentPath;
        // On the probe pass, slot 0 points at /silent so the hang happens during probing. On the
        // request pass, the probe answers and the silent document hangs instead.
        online.config.probeSites.set (0, juce::String (server.url (duringProbe ? "/silent" : "/probe")));
        online.apply();
        serve (LoopbackServer::silent());

        const int before = server.requestsFor (hungPath);
        auto checker = std::make_unique<Checker>();
        ASSERT_TRUE (checker->requestCheck (&listener));
        // Waiting until the server has seen the hung request ensures the thread is blocked when
        // the destructor is timed.
        ASSERT_TRUE (pumpUntil ([&] { return server.requestsFor (hungPath) > before; }, 3000));

        // Deletion must return within 250 ms, and the 100 ms pump afterwards shows no report is
        // delivered.
        EXPECT_LT (millisecondsFor ([&] { checker.reset(); }), 250.0);
        pumpFor (100);
        EXPECT_EQ (listener.calls, 0);
    }
}

TEST_F (CheckerTest, AFullSizeDocumentOfHiddenBracketsIsReportedAsNoDocument)
{
    // A string in single quotes holding a double quote, then brackets up to the size cap: a
    // bracket count that knows only double quotes sees one level, a parser without a limit
    // recurses once per bracket.
    for (const std::string head : { "['\"',", "[\"'\",", "[\"\\\"\"," })
    {
        SCOPED_TRACE (head);
        const auto cap = (size_t) online.config.updateMaxBytes;
        // Adding cap - head.size() brackets makes the body exactly updateMaxBytes long, so only
        // the nesting can make it fail.
        serve (LoopbackServer::json (head + std::string (cap - head.size(), '[')));

        Checker checker;
        check (checker);
        EXPECT_TRUE (checker.isDone());
        EXPECT_EQ (checker.getStatusCode(), 200);
        // The check is expected to finish normally with status 200 and no update.
        EXPECT_FALSE (checker.isNewVersionAvailable());
    }
}
