#include "OnlineTestSupport.h"
#include "online/OnlineUtils.h"
#include "online/WebRequest.h"

#include <thread>

using namespace quillet::test;
using cmn::OnlineUtils;
using cmn::WebRequest;
using Outcome = WebRequest::Outcome;

namespace
{
// Short limits keep every failing case to well under a second: at most 400 ms to connect and 600
// ms for the whole request.
WebRequest::Options shortOptions()
{
    WebRequest::Options o;
    o.connectTimeoutMs = 400;
    o.deadlineMs = 600;
    return o;
}

class OnlineUtilsTest : public ::testing::Test
{
protected:
    // Without a bound listener every test below would fail for a reason unrelated to the code
    // under test, so the fixture stops early.
    void SetUp() override { ASSERT_TRUE (server.isRunning()); }

    juce::URL at (const std::string& path) const { return juce::URL (juce::String (server.url (path))); }

    LoopbackServer server;
    ScopedOnlineConfig online;
};
} // namespace

TEST_F (OnlineUtilsTest, RequestOutcomesMatchWhatTheServerDid)
{
    server.route ("/doc.json", LoopbackServer::json (R"({"a":1})"));
    server.route ("/moved", LoopbackServer::redirect (301, server.url ("/doc.json")));
    server.route ("/big", LoopbackServer::json (std::string (70 * 1024, 'x')));
    auto unannounced = LoopbackServer::json (std::string (70 * 1024, 'y'));
    unannounced.sendLength = false;
    server.route ("/big-unannounced", unannounced);
    server.route ("/slow", LoopbackServer::trickle (std::string (100, 'z'), 50));
    server.route ("/hang", LoopbackServer::silent());

    // One row per request: the route, how many redirects may be followed, and what the response
    // must report.
    struct Case
    {
        std::string path;
        int maxRedirects;
        Outcome outcome;
        int status;
        std::string body;
    };
    // The "/slow" row times out because 100 bytes at one byte per 50 ms take 5000 ms, against a
    // 600 ms deadline. The two 70 KiB rows are expected to exceed options.maxBodyBytes, one
    // refused from its Content-Length and one cut off while reading because it sends no length.
    const Case cases[] = {
        { "/doc.json", 0, Outcome::complete, 200, R"({"a":1})" },
        { "/missing", 0, Outcome::complete, 404, "not found" },
        { "/moved", 0, Outcome::complete, 301, "" },                // not followed
        { "/moved", 5, Outcome::complete, 200, R"({"a":1})" },      // followed
        { "/big", 0, Outcome::tooLarge, 200, "" },                  // refused from its length
        { "/big-unannounced", 0, Outcome::tooLarge, 200, "" },      // cut off at the cap
        { "/slow", 0, Outcome::timedOut, 200, "" },                 // 5 s of body, 600 ms deadline
        { "/hang", 0, Outcome::noAnswer, -1, "" },
    };

    // Every case must also finish in under 3000 ms and never report more bytes received than the
    // body cap, whichever way it ends.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.path + " redirects " + std::to_string (c.maxRedirects));
        WebRequest request;
        auto options = shortOptions();
        options.maxRedirects = c.maxRedirects;

        WebRequest::Response response;
        const auto ms = millisecondsFor ([&] { response = request.get (at (c.path), options); });

        EXPECT_EQ (response.outcome, c.outcome);
        EXPECT_EQ (response.statusCode, c.status);
        // Only a complete response has a body worth comparing; the other outcomes are checked by
        // outcome and status alone.
        if (c.outcome == Outcome::complete)
            EXPECT_EQ (response.getBodyAsText().toStdString(), c.body);
        EXPECT_LE (response.bytesReceived, options.maxBodyBytes);
        EXPECT_LT (ms, 3000.0);
    }

    // A port with nothing listening refuses the connection, which counts as no answer, the same
    // outcome as a server that stays silent.
    WebRequest refused;
    const auto nowhere = juce::URL ("http://127.0.0.1:" + juce::String (LoopbackServer::refusedPort()) + "/");
    EXPECT_EQ (refused.get (nowhere, shortOptions()).outcome, Outcome::noAnswer);
}

namespace
{
// Splits on whitespace and keeps each hex token as one byte, so tokens are expected to lie between
// 00 and FF.
std::string bytesFromHex (const char* hex)
{
    std::string bytes;
    for (auto& token : juce::StringArray::fromTokens (hex, false))
        bytes += (char) token.getHexValue32();
    return bytes;
}

// Each whitespace-separated hex token becomes one code point, so an expected text can be written
// the same way as the input bytes.
juce::String textFromCodePoints (const char* hex)
{
    juce::String text;
    for (auto& token : juce::StringArray::fromTokens (hex, false))
        text += juce::String::charToString ((juce::juce_wchar) token.getHexValue32());
    return text;
}
} // namespace

TEST_F (OnlineUtilsTest, BodiesThatAreNoUtf8BecomeTextWithOneReplacementPerMaximalSubpart)
{
    // Bytes in, code points out, as Unicode's tables of U+FFFD substitution show them: the four
    // tables of the standard itself, then single cases after Markus Kuhn's decoder stress test.
    struct Case { const char* bytes; const char* codePoints; };
    const Case cases[] = {
        // well-formed, at the edges of each length and of the ranges the lead byte narrows
        { "70 6C 61 69 6E",                    "70 6C 61 69 6E" },
        { "C2 80 DF BF",                       "80 7FF" },
        { "E0 A0 80 EC BF BF ED 9F BF EE 80 80 EF BF BF", "800 CFFF D7FF E000 FFFF" },
        { "F0 90 80 80 F3 BF BF BF F4 8F BF BF", "10000 FFFFF 10FFFF" },
        { "C3 A9 E2 82 AC F0 9F 8E B5",        "E9 20AC 1F3B5" },

        // the standard's tables: non-shortest forms, surrogates, other ill-formed, truncated
        { "C0 AF E0 80 BF F0 81 82 41",        "FFFD FFFD FFFD FFFD FFFD FFFD FFFD FFFD 41" },
        { "ED A0 80 ED BF BF ED AF 41",        "FFFD FFFD FFFD FFFD FFFD FFFD FFFD FFFD 41" },
        { "F4 91 92 93 FF 41 80 BF 42",        "FFFD FFFD FFFD FFFD FFFD 41 FFFD FFFD 42" },
        { "E1 80 E2 F0 91 92 F1 BF 41",        "FFFD FFFD FFFD FFFD 41" },
        { "61 F1 80 80 E1 80 C2 62 80 63 80 BF 64", "61 FFFD FFFD FFFD 62 FFFD 63 FFFD FFFD 64" },

        // overlong forms of "/" and of NUL, the largest overlong forms
        { "C0 AF",                             "FFFD FFFD" },
        { "E0 80 AF",                          "FFFD FFFD FFFD" },
        { "F0 80 80 AF",                       "FFFD FFFD FFFD FFFD" },
        { "F8 80 80 80 AF",                    "FFFD FFFD FFFD FFFD FFFD" },
        { "C0 80 78",                          "FFFD FFFD 78" },
        { "E0 80 80",                          "FFFD FFFD FFFD" },
        { "C1 BF E0 9F BF F0 8F BF BF",        "FFFD FFFD FFFD FFFD FFFD FFFD FFFD FFFD FFFD" },

        // surrogates, alone and paired
        { "ED A0 80",                          "FFFD FFFD FFFD" },
        { "ED BF BF",                          "FFFD FFFD FFFD" },
        { "ED A0 80 ED B0 80",                 "FFFD FFFD FFFD FFFD FFFD FFFD" },

        // above U+10FFFF and lead bytes that start nothing
        { "F4 90 80 80",                       "FFFD FFFD FFFD FFFD" },
        { "F5 80 80 80",                       "FFFD FFFD FFFD FFFD" },
        { "F7 BF BF BF",                       "FFFD FFFD FFFD FFFD" },
        { "FC 84 80 80 80 80",                 "FFFD FFFD FFFD FFFD FFFD FFFD" },
        { "F5 F6 F7 F8 FE FF 41",              "FFFD FFFD FFFD FFFD FFFD FFFD 41" },

        // stray continuation bytes, sequences cut short (also at the end, where a walk over the
        // text would step past it), a lead followed by another lead or by plain text
        { "80 78 BF",                          "FFFD 78 FFFD" },
        { "61 E0 A0",                          "61 FFFD" },
        { "5B 22 C3",                          "5B 22 FFFD" },
        { "F0 9F 8E",                          "FFFD" },
        { "C3 61",                             "FFFD 61" },
        { "E2 82 E2 82 AC",                    "FFFD 20AC" },
        { "F4 8F BF",                          "FFFD" },
    };

    // Beyond the exact text, the decoded result must itself be valid UTF-8, so no input byte
    // sequence can reach the String unchanged when it is ill-formed.
    for (auto& c : cases)
    {
        const auto bytes = bytesFromHex (c.bytes);
        const auto text = WebRequest::decodeUtf8 (bytes.data(), bytes.size());
        EXPECT_EQ (text, textFromCodePoints (c.codePoints)) << c.bytes;
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8())) << c.bytes;
    }

    // An overlong "/" can no longer climb out of a path, from a body fetched as every body is.
    const juce::String r = juce::String::charToString ((juce::juce_wchar) 0xfffd);
    // The body ends partway through a multi-byte sequence. Traced through the expected text: each
    // C0 AF gives two replacements, and the E0 A0 left at the end gives one, so the text reads r r
    // .. r r r.
    server.route ("/cut.json", LoopbackServer::json ("[\"https://a.example/x/\xc0\xaf..\xc0\xaf\xe0\xa0"));
    WebRequest request;
    EXPECT_EQ (request.get (at ("/cut.json"), shortOptions()).getBodyAsText(),
               "[\"https://a.example/x/" + r + r + ".." + r + r + r);
}

TEST_F (OnlineUtilsTest, OnlyWebAddressesAreFetchedRedirectsIncluded)
{
    // The redirect target is a file address, so following it must be refused even though the first
    // request went to an http address.
    server.route ("/to-file", LoopbackServer::redirect (302, "file:///etc/passwd"));

    // Each address is refused before anything is sent, the empty one included, because only web
    // schemes are fetched.
    for (auto* address : { "file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "" })
    {
        WebRequest request;
        EXPECT_EQ (request.get (juce::URL (address), shortOptions()).outcome, Outcome::refused) << address;
    }

    // With redirects allowed, the request must still neither complete nor carry any body from the
    // file target.
    WebRequest request;
    auto options = shortOptions();
    options.maxRedirects = 5;
    const auto response = request.get (at ("/to-file"), options);
    EXPECT_NE (response.outcome, Outcome::complete);
    EXPECT_TRUE (response.body.isEmpty());
}

TEST_F (OnlineUtilsTest, CancelWakesARequestAtOnceAndEndsEveryLaterOne)
{
    server.route ("/hang", LoopbackServer::silent());

    WebRequest request;
    auto options = shortOptions();
    // Both limits are 20 s, so only cancel() can end the request within the times checked below.
    options.connectTimeoutMs = 20000;
    options.deadlineMs = 20000;

    WebRequest::Response response;
    double ms = 0;
    std::thread worker ([&] { ms = millisecondsFor ([&] { response = request.get (at ("/hang"), options); }); });

    // Waiting until the server has seen the request means cancel() interrupts a request in flight,
    // not one that has not yet connected.
    ASSERT_TRUE (pumpUntil ([&] { return server.requestsFor ("/hang") == 1; }, 3000));
    // The time includes joining the worker, so the blocked get() must return within 250 ms of
    // cancel().
    const auto cancelMs = millisecondsFor ([&] { request.cancel(); worker.join(); });

    EXPECT_EQ (response.outcome, Outcome::cancelled);
    EXPECT_LT (cancelMs, 250.0);
    EXPECT_LT (ms, 3000.0);

    // A WebRequest stays cancelled: the later get() reports cancelled without connecting, which
    // the zero count for "/ok" confirms.
    server.route ("/ok", LoopbackServer::json ("{}"));
    EXPECT_EQ (request.get (at ("/ok"), options).outcome, Outcome::cancelled);
    EXPECT_EQ (server.requestsFor ("/ok"), 0);
}

TEST_F (OnlineUtilsTest, AnyAnswerMakesAnAddressReachableAndSilenceOrNoServerDoesNot)
{
    server.route ("/ok", LoopbackServer::json ("{}"));
    // The redirect target is port 1, where nothing is expected to listen; the 301 itself already
    // counts as an answer.
    server.route ("/moved", LoopbackServer::redirect (301, "http://127.0.0.1:1/nowhere"));
    server.route ("/slow-body", LoopbackServer::trickle (std::string (1000, 'x'), 100));
    server.route ("/hang", LoopbackServer::silent());

    EXPECT_TRUE (OnlineUtils::isUrlAccessible (at ("/ok"), 400));
    EXPECT_TRUE (OnlineUtils::isUrlAccessible (at ("/missing"), 400));   // a 404 is an answer
    EXPECT_TRUE (OnlineUtils::isUrlAccessible (at ("/moved"), 400));

    // Only the headers are waited for, not a body that takes 100 s.
    bool reachable = false;
    // At one byte per 100 ms the 1000-byte body takes 100 s, so returning within 1500 ms shows
    // only the status line and headers are awaited.
    EXPECT_LT (millisecondsFor ([&] { reachable = OnlineUtils::isUrlAccessible (at ("/slow-body"), 2000); }), 1500.0);
    EXPECT_TRUE (reachable);

    // A silent server must count as unreachable once the 300 ms limit passes, well within 1500 ms.
    EXPECT_LT (millisecondsFor ([&] { reachable = OnlineUtils::isUrlAccessible (at ("/hang"), 300); }), 1500.0);
    EXPECT_FALSE (reachable);

    const auto nowhere = juce::URL ("http://127.0.0.1:" + juce::String (LoopbackServer::refusedPort()) + "/");
    EXPECT_FALSE (OnlineUtils::isUrlAccessible (nowhere, 300));
}

TEST_F (OnlineUtilsTest, ProbeTriesTheSitesInOrderAndStopsAtTheFirstAnswer)
{
    server.route ("/hang", LoopbackServer::silent());
    server.route ("/third", LoopbackServer::status (404));
    server.route ("/fourth", LoopbackServer::json ("{}"));

    // The first site is the refused address the fixture set, the second stays silent for its 300
    // ms, the third answers with a 404, and the fourth must never be asked.
    online.config.probeSites = { online.config.probeSites[0], juce::String (server.url ("/hang")),
                                 juce::String (server.url ("/third")), juce::String (server.url ("/fourth")) };
    online.config.probeTimeoutMs = 300;
    online.apply();

    EXPECT_TRUE (OnlineUtils::isInternetConnected());
    EXPECT_EQ (server.requestsFor ("/hang"), 1);
    EXPECT_EQ (server.requestsFor ("/third"), 1);
    EXPECT_EQ (server.requestsFor ("/fourth"), 0);

    // With sites 2 and 3 also refused, only the silent site is left to try, so the probe finds no
    // answer.
    online.config.probeSites.set (2, online.config.probeSites[0]);
    online.config.probeSites.set (3, online.config.probeSites[0]);
    online.apply();
    EXPECT_FALSE (OnlineUtils::isInternetConnected());

    // A cancelled probe tries nothing more.
    WebRequest cancelled;
    // Cancelled before the probe starts, so even a site that would answer is never contacted.
    cancelled.cancel();
    online.config.probeSites = { juce::String (server.url ("/fourth")) };
    online.apply();
    EXPECT_FALSE (OnlineUtils::isInternetConnected (&cancelled));
    EXPECT_EQ (server.requestsFor ("/fourth"), 0);
}

// The first candidate is refused, so the second server is the first to answer; the third must
// never be probed.
TEST_F (OnlineUtilsTest, SiteDiscoveryTakesTheFirstAnsweringCandidateOnceAndPagesKeepTheirFirstForm)
{
    LoopbackServer second;
    second.route ("/_check_online.txt", LoopbackServer::status (200, "ok"));
    server.route ("/_check_online.txt", LoopbackServer::status (200, "ok"));

    const juce::String nowhere = online.config.siteCandidates[0];
    const juce::String secondRoot = second.url ("");
    online.config.siteCandidates = { nowhere, secondRoot, juce::String (server.url ("")) };
    online.apply();

    EXPECT_EQ (OnlineUtils::getSiteUrl(), secondRoot);
    EXPECT_EQ (OnlineUtils::getSiteUrl(), secondRoot);
    // The second call returns the same root without another request, so the discovered root is
    // cached.
    EXPECT_EQ (second.requestsFor ("/_check_online.txt"), 1);   // probed once, then cached
    EXPECT_EQ (server.requestsFor ("/_check_online.txt"), 0);

    EXPECT_EQ (OnlineUtils::getCartUrl ("qlt"), secondRoot + "/cart.php?id=qlt");
    // The cart page is fixed by its first call: asking for another id still returns the address
    // built for "qlt".
    EXPECT_EQ (OnlineUtils::getCartUrl ("other"), secondRoot + "/cart.php?id=qlt");
    EXPECT_EQ (OnlineUtils::getPurchaseUrl(), secondRoot + "/purchase/");

    // Offline: the fallback, kept for later calls without probing again.
    online.config.siteCandidates = { nowhere, nowhere };
    online.apply();
    EXPECT_EQ (OnlineUtils::getSiteUrl(), "https://www.marvane.invalid");
    // Candidates change, and forgetSiteAddresses drops the stored fallback, so the next call
    // probes anew and finds secondRoot.
    online.config.siteCandidates = { secondRoot };
    cmn::OnlineConfig::set (online.config);
    OnlineUtils::forgetSiteAddresses();
    EXPECT_EQ (OnlineUtils::getSiteUrl(), secondRoot);

    // The host name loses the scheme, path, query, user part and port.
    EXPECT_EQ (OnlineUtils::getHostName ("https://www.marvane.com/a/b?c"), "www.marvane.com");
    EXPECT_EQ (OnlineUtils::getHostName ("http://user@host.invalid:8080"), "host.invalid");
}
