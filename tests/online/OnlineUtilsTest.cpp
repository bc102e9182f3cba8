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

    struct Case
    {
        std::string path;
        int maxRedirects;
        Outcome outcome;
        int status;
        std::string body;
    };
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
        if (c.outcome == Outcome::complete)
            EXPECT_EQ (response.getBodyAsText().toStdString(), c.body);
        EXPECT_LE (response.bytesReceived, options.maxBodyBytes);
        EXPECT_LT (ms, 3000.0);
    }

    WebRequest refused;
    const auto nowhere = juce::URL ("http://127.0.0.1:" + juce::String (LoopbackServer::refusedPort()) + "/");
    EXPECT_EQ (refused.get (nowhere, shortOptions()).outcome, Outcome::noAnswer);
}

TEST_F (OnlineUtilsTest, BodiesThatAreNoUtf8BecomeTextWithReplacementCharacters)
{
    // Sequences cut short (at the end too, where a walk over the text would step past it), stray
    // continuation bytes and bytes that start nothing; whole sequences stay as they are.
    struct Case { std::string bytes; juce::String text; };
    const juce::String r = juce::String::charToString ((juce::juce_wchar) 0xfffd);
    const Case cases[] = {
        { "plain", "plain" },
        { "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5", juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5") },
        { "a\xe0\xa0", "a" + r + r },
        { "[\"\xc3", "[\"" + r },
        { "\xf0\x9f\x8e", r + r + r },
        { "\x80x\xbf", r + "x" + r },
        { "\xf8\x88\x80\x80\x80", r + r + r + r + r },
        { "\xc3" "a", r + "a" },
    };

    for (auto& c : cases)
    {
        const auto text = WebRequest::decodeUtf8 (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (text, c.text) << c.bytes;
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8())) << c.bytes;
    }

    server.route ("/cut.json", LoopbackServer::json ("[\"\xe0\xa0"));
    WebRequest request;
    EXPECT_EQ (request.get (at ("/cut.json"), shortOptions()).getBodyAsText(), "[\"" + r + r);
}

TEST_F (OnlineUtilsTest, OnlyWebAddressesAreFetchedRedirectsIncluded)
{
    server.route ("/to-file", LoopbackServer::redirect (302, "file:///etc/passwd"));

    for (auto* address : { "file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "" })
    {
        WebRequest request;
        EXPECT_EQ (request.get (juce::URL (address), shortOptions()).outcome, Outcome::refused) << address;
    }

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
    options.connectTimeoutMs = 20000;
    options.deadlineMs = 20000;

    WebRequest::Response response;
    double ms = 0;
    std::thread worker ([&] { ms = millisecondsFor ([&] { response = request.get (at ("/hang"), options); }); });

    ASSERT_TRUE (pumpUntil ([&] { return server.requestsFor ("/hang") == 1; }, 3000));
    const auto cancelMs = millisecondsFor ([&] { request.cancel(); worker.join(); });

    EXPECT_EQ (response.outcome, Outcome::cancelled);
    EXPECT_LT (cancelMs, 250.0);
    EXPECT_LT (ms, 3000.0);

    server.route ("/ok", LoopbackServer::json ("{}"));
    EXPECT_EQ (request.get (at ("/ok"), options).outcome, Outcome::cancelled);
    EXPECT_EQ (server.requestsFor ("/ok"), 0);
}

TEST_F (OnlineUtilsTest, AnyAnswerMakesAnAddressReachableAndSilenceOrNoServerDoesNot)
{
    server.route ("/ok", LoopbackServer::json ("{}"));
    server.route ("/moved", LoopbackServer::redirect (301, "http://127.0.0.1:1/nowhere"));
    server.route ("/slow-body", LoopbackServer::trickle (std::string (1000, 'x'), 100));
    server.route ("/hang", LoopbackServer::silent());

    EXPECT_TRUE (OnlineUtils::isUrlAccessible (at ("/ok"), 400));
    EXPECT_TRUE (OnlineUtils::isUrlAccessible (at ("/missing"), 400));   // a 404 is an answer
    EXPECT_TRUE (OnlineUtils::isUrlAccessible (at ("/moved"), 400));

    // Only the headers are waited for, not a body that takes 100 s.
    bool reachable = false;
    EXPECT_LT (millisecondsFor ([&] { reachable = OnlineUtils::isUrlAccessible (at ("/slow-body"), 2000); }), 1500.0);
    EXPECT_TRUE (reachable);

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

    online.config.probeSites = { online.config.probeSites[0], juce::String (server.url ("/hang")),
                                 juce::String (server.url ("/third")), juce::String (server.url ("/fourth")) };
    online.config.probeTimeoutMs = 300;
    online.apply();

    EXPECT_TRUE (OnlineUtils::isInternetConnected());
    EXPECT_EQ (server.requestsFor ("/hang"), 1);
    EXPECT_EQ (server.requestsFor ("/third"), 1);
    EXPECT_EQ (server.requestsFor ("/fourth"), 0);

    online.config.probeSites.set (2, online.config.probeSites[0]);
    online.config.probeSites.set (3, online.config.probeSites[0]);
    online.apply();
    EXPECT_FALSE (OnlineUtils::isInternetConnected());

    // A cancelled probe tries nothing more.
    WebRequest cancelled;
    cancelled.cancel();
    online.config.probeSites = { juce::String (server.url ("/fourth")) };
    online.apply();
    EXPECT_FALSE (OnlineUtils::isInternetConnected (&cancelled));
    EXPECT_EQ (server.requestsFor ("/fourth"), 0);
}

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
    EXPECT_EQ (second.requestsFor ("/_check_online.txt"), 1);   // probed once, then cached
    EXPECT_EQ (server.requestsFor ("/_check_online.txt"), 0);

    EXPECT_EQ (OnlineUtils::getCartUrl ("qlt"), secondRoot + "/cart.php?id=qlt");
    EXPECT_EQ (OnlineUtils::getCartUrl ("other"), secondRoot + "/cart.php?id=qlt");
    EXPECT_EQ (OnlineUtils::getPurchaseUrl(), secondRoot + "/purchase/");

    // Offline: the fallback, kept for later calls without probing again.
    online.config.siteCandidates = { nowhere, nowhere };
    online.apply();
    EXPECT_EQ (OnlineUtils::getSiteUrl(), "https://www.marvane.invalid");
    online.config.siteCandidates = { secondRoot };
    cmn::OnlineConfig::set (online.config);
    OnlineUtils::forgetSiteAddresses();
    EXPECT_EQ (OnlineUtils::getSiteUrl(), secondRoot);

    EXPECT_EQ (OnlineUtils::getHostName ("https://www.marvane.com/a/b?c"), "www.marvane.com");
    EXPECT_EQ (OnlineUtils::getHostName ("http://user@host.invalid:8080"), "host.invalid");
}
