// HTTPS as every kind of request uses it: a certificate that no trusted authority signed is
// refused, and a request that starts on https never follows a redirect down to plain http.

#include "OnlineDisplayTest.h"
#include "TempFolder.h"
#include "online/DealsWindow.h"
#include "online/OnlineUtils.h"
#include "online/PluginLatestVersionChecker.h"
#include "online/PluginLatestVersionDownloader.h"
#include "online/PromotionChecker.h"

#include <map>

using namespace quillet::test;
using cmn::OnlineUtils;
using cmn::PromotionChecker;
using cmn::WebRequest;
using Checker = cmn::PluginLatestVersionChecker;

namespace
{
std::string smallPng()
{
    juce::Image image (juce::Image::ARGB, 8, 6, false);
    image.clear (image.getBounds(), juce::Colours::lime);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return { static_cast<const char*> (out.getData()), out.getDataSize() };
}

const std::string updateDocument = R"({"Linux": {"version": "9.0.0", "notes": "", "url": "https://www.marvane.invalid/dl"}})";
const std::string dealsDocument = R"({"deals_id": "abc", "deals": [{"id": "x"}]})";
const std::string download (3000, 'd');

/** What each kind of request made of an address: whether it got what the server had. */
class SecureTransportTest : public OnlineDisplayTest, private Checker::Listener
{
protected:
    void setUpShown() override
    {
        ASSERT_TRUE (secure.isRunning());
        for (auto* s : { &server, &secure })
        {
            s->route ("/probe", LoopbackServer::status (404));
            s->route ("/_check_online.txt", LoopbackServer::status (200, "ok"));
            s->route ("/MV_Quillet.json", LoopbackServer::json (updateDocument));
            s->route ("/deals.json", LoopbackServer::json (dealsDocument));
            s->route ("/thumb.png", LoopbackServer::json (smallPng()));
            s->route ("/setup.exe", LoopbackServer::json (download));
        }
        folder = createUniqueTempFolder ("quillet_downloads");
    }

    void tearDownShown() override { folder.deleteRecursively(); }

    void trustTheSecureServer (bool trusted)
    {
        online.config.certificateAuthorities = trusted ? juce::String (secure.certificateFile()) : juce::String();
        online.apply();
    }

    /** Each kind of request, each reaching `root` + its path; true where it got the server's answer. */
    std::map<std::string, bool> requestEach (const juce::String& root, const juce::String& pathPrefix = {})
    {
        std::map<std::string, bool> got;
        const auto base = root + pathPrefix;

        online.config.probeSites = { base + "/probe" };
        online.config.siteCandidates = { base };
        online.config.updateSiteRoot = base + "/";
        online.apply();

        got["probe"] = OnlineUtils::isInternetConnected();
        got["site discovery"] = OnlineUtils::getSiteUrl() == base;

        // The update document, after a probe that reaches the plain server.
        online.config.probeSites = { juce::String (server.url ("/reach")) };
        online.apply();
        {
            Checker checker;
            reports = 0;
            checker.requestCheck (this);
            pumpUntil ([&] { return reports > 0; }, 5000);
            got["update document"] = checker.isNewVersionAvailable();
        }

        got["deals document"] = PromotionChecker::fetchDeals (base + "/deals.json").has_value();

        {
            auto deal = validDealWithThumbnail (base + "/thumb.png");
            PromotionChecker::PromoComponent tile (deal);
            pumpUntil ([&] { return ! tile.isThumbnailPending(); }, 5000);
            got["thumbnail"] = tile.getThumbnail().isValid();
        }

        {
            cmn::PluginLatestVersionDownloader downloader (base + "/setup.exe", 0, folder);
            juce::MemoryBlock data;
            got["download"] = downloader.downloadFile (data).isEmpty() && data.getSize() == download.size();
        }

        return got;
    }

    static cmn::PromotionInfo::Deal validDealWithThumbnail (const juce::String& url)
    {
        cmn::PromotionInfo::Deal d;
        d.id = "com.marvane.one";
        d.until = "2999-12-31";
        d.regPrice = "100";
        d.newPrice = "65";
        d.buyUrl = "https://www.marvane.invalid/buy";
        d.thumbUrl = url;
        return d;
    }

    void latestVersionCheckFinished (Checker*) override { ++reports; }

    LoopbackServer secure { LoopbackServer::Transport::tls };
    juce::File folder;
    int reports = 0;
};

const char* const requestKinds[] = { "probe", "site discovery", "update document", "deals document", "thumbnail", "download" };
} // namespace

TEST_F (SecureTransportTest, EveryKindOfRequestRefusesACertificateNoTrustedAuthoritySigned)
{
    const juce::String root = secure.url ("");

    trustTheSecureServer (false);
    auto got = requestEach (root);
    for (auto* kind : requestKinds)
        EXPECT_FALSE (got[kind]) << kind;

    // The server was reached every time and the client broke off in the handshake: no request
    // was ever sent over the connection.
    EXPECT_TRUE (pumpUntil ([&] { return secure.handshakesFailed() >= 6; }, 3000)) << secure.handshakesFailed();
    EXPECT_EQ (secure.handshakesCompleted(), 0);
    for (auto* path : { "/probe", "/_check_online.txt", "/MV_Quillet.json", "/deals.json", "/thumb.png", "/setup.exe" })
        EXPECT_EQ (secure.requestsFor (path), 0) << path;

    // The same server, once its certificate is trusted: every kind gets its answer, so the
    // refusals above were the certificate's.
    trustTheSecureServer (true);
    got = requestEach (root);
    for (auto* kind : requestKinds)
        EXPECT_TRUE (got[kind]) << kind;
    EXPECT_GE (secure.handshakesCompleted(), 6);
}

TEST_F (SecureTransportTest, AnHttpsRequestNeverFollowsARedirectToPlainHttp)
{
    trustTheSecureServer (true);

    // Every path under /down/ on the secure server redirects to the plain server, every path
    // under /up/ on the plain server to the secure one, and /along/ stays on the secure one.
    for (auto* path : { "/probe", "/_check_online.txt", "/MV_Quillet.json", "/deals.json", "/thumb.png", "/setup.exe" })
    {
        secure.route (std::string ("/down") + path, LoopbackServer::redirect (302, server.url (path)));
        secure.route (std::string ("/along") + path, LoopbackServer::redirect (302, secure.url (path)));
        server.route (std::string ("/up") + path, LoopbackServer::redirect (302, secure.url (path)));
    }

    auto got = requestEach (secure.url (""), "/down");
    // The probe and discovery take any answer as proof of a connection and follow nothing; the
    // update document follows no redirect at all. None of them reached the plain server.
    EXPECT_TRUE (got["probe"]);
    EXPECT_FALSE (got["deals document"]);
    EXPECT_FALSE (got["thumbnail"]);
    EXPECT_FALSE (got["download"]);
    for (auto* path : { "/probe", "/_check_online.txt", "/MV_Quillet.json", "/deals.json", "/thumb.png", "/setup.exe" })
        EXPECT_EQ (server.requestsFor (path), 0) << path;

    // Redirects that stay on https, or go up to it from http, are followed.
    for (auto [root, prefix] : { std::pair (secure.url (""), "/along"), std::pair (server.url (""), "/up") })
    {
        SCOPED_TRACE (prefix);
        got = requestEach (root, prefix);
        EXPECT_TRUE (got["deals document"]);
        EXPECT_TRUE (got["thumbnail"]);
        EXPECT_TRUE (got["download"]);
    }

    // The request itself: the redirect is refused, nothing of the plain server's body arrives.
    WebRequest request;
    auto options = WebRequest::Options::with (2000, 3000, 5, 64 * 1024);
    const auto response = request.get (juce::URL (juce::String (secure.url ("/down/deals.json"))), options);
    EXPECT_EQ (response.outcome, WebRequest::Outcome::refused);
    EXPECT_TRUE (response.body.isEmpty());
    EXPECT_EQ (server.requestsFor ("/deals.json"), 0);
}
