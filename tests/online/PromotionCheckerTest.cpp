/*
 * Tests the promotion code in two layers. The first is PromotionInfo's pure functions under a UTC
 * time zone: discount rounding, reading a deal's last day, validity, choosing which deals to show,
 * and reading a deals set from JSON. The second is PromotionChecker's thread against a loopback
 * server with an editor open. A checker fetches the deals document on its thread and posts the
 * result. As these tests show, the result then opens the deals window, opens a cart or purchase
 * page through the launcher, shows an error alert, or does nothing when silent, and the settings
 * value lsdid records the last set's id. Deleting a checker returns quickly and drops any result
 * it posted.
 */
#include "DealsTestSupport.h"
#include "OnlineDisplayTest.h"
#include "online/DealsWindow.h"
#include "online/PromotionChecker.h"

#include <ctime>

using namespace quillet::test;
using Deal = cmn::PromotionInfo::Deal;
using cmn::PromotionChecker;

namespace
{
// Builds UTC milliseconds from a month counted from 1, converting to juce::Time's month counted
// from 0; false asks for UTC rather than local time.
juce::int64 utc (int year, int month, int day, int hours, int minutes)
{
    return juce::Time (year, month - 1, day, hours, minutes, 0, 0, false).toMilliseconds();
}

// A deal with only its two price strings set.
Deal priced (const char* regular, const char* offered)
{
    Deal d;
    d.regPrice = regular;
    d.newPrice = offered;
    return d;
}

class DealTablesTest : public ::testing::Test
{
protected:
    // Setting TZ to UTC and calling tzset() makes any local-time conversion agree with the values
    // utc() builds.
    static void SetUpTestSuite()
    {
        ::setenv ("TZ", "UTC", 1);
        ::tzset();
    }
};
} // namespace

TEST_F (DealTablesTest, DiscountsAreTakenToMultiplesOfFive)
{
    struct Case { const char* regular; const char* offered; int discount; };
    // The paid share of the regular price, as a percentage, is rounded to a whole number and then
    // to the nearest multiple of five, and the discount is 100 minus that. For example, 67 rounds
    // to 65, giving 35, and 68 rounds to 70, giving 30. Characters around the numbers are ignored.
    // Paying more than the regular price gives a negative discount. A regular price that is zero,
    // empty, non-numeric or negative gives 0. The absurd case expects the paid share capped at one
    // million percent.
    const Case cases[] = {
        { "$100.00", "$65.00", 35 }, { "100", "67", 35 }, { "100", "68", 30 }, { "100", "100", 0 },
        { "@100!", "%50^", 50 }, { "100", "0", 100 }, { "100", "150", -50 },
        { "100", "62.5", 40 },    // paid 62.5 rounds to even (62), then down to 60
        { "100", "63.5", 35 },    // paid 64, up to 65
        { "0", "50", 0 }, { "", "", 0 }, { "free", "10", 0 }, { "-5", "1", 0 },
        { "0.001", "1e30", 100 - 1000000 },   // an absurd ratio is bounded, never overflowed
        { "1e-30", "1e30", 0 },               // no finite ratio at all
    };

    for (auto& c : cases)
        EXPECT_EQ (priced (c.regular, c.offered).getDiscountPercent(), c.discount) << c.regular << " " << c.offered;
}

TEST_F (DealTablesTest, LastDaysReadWithOrWithoutDashesAndEndAtOneMinuteToMidnight)
{
    const auto lastMinute = utc (2024, 5, 31, 23, 59);

    struct Case { const char* until; juce::int64 time; };
    // A date is read as a four-digit year, then a two-digit month and day, each optionally after a
    // dash, and any text after it is ignored. Month 13 rolls over into the next year. Any other
    // layout, a month of 00, or empty text gives 0.
    const Case cases[] = {
        { "2024-05-31", lastMinute }, { "20240531", lastMinute }, { "2024-0531", lastMinute },
        { "20240531 and more", lastMinute },
        { "2024-13-01", utc (2025, 1, 1, 23, 59) },   // normalised as the C library does
        { "2024/05/31", 0 }, { "2024-5-31", 0 }, { "24-05-31", 0 }, { "2024-00-10", 0 }, { "", 0 },
    };

    for (auto& c : cases)
    {
        Deal d;
        d.until = c.until;
        EXPECT_EQ (d.getUntilTime(), c.time) << c.until;
    }

    Deal d = priced ("100", "65");
    d.until = "2024-05-31";
    d.buyUrl = "https://www.marvane.invalid/buy";
    // A deal is valid only while at least a full second remains before 23:59 on its last day: 1000
    // ms before that passes and 999 ms fails.
    EXPECT_TRUE (d.isValid (lastMinute - 1000));
    EXPECT_FALSE (d.isValid (lastMinute - 999));
    EXPECT_FALSE (d.isValid (lastMinute + 1));

    auto noPage = d;
    noPage.buyUrl = {};
    auto noDiscount = d;
    noDiscount.newPrice = "100";
    auto freeRegular = d;
    freeRegular.regPrice = "0";
    // A missing buy page, equal prices, or a zero regular price each make the deal invalid, even a
    // full day ahead.
    for (auto* invalid : { &noPage, &noDiscount, &freeRegular })
        EXPECT_FALSE (invalid->isValid (lastMinute - 86400000));
}

TEST_F (DealTablesTest, TheWindowListsAFewValidDealsForOtherProductsInTheirOrder)
{
    const auto now = utc (2024, 5, 1, 12, 0);
    // Makes a valid 35% deal ending on the given day, with an id built from i unless one is given.
    auto deal = [] (int i, const char* until = "2024-05-31", const char* id = nullptr)
    {
        Deal d = priced ("100", "65");
        d.id = id != nullptr ? juce::String (id) : "com.marvane.d" + juce::String (i);
        d.until = until;
        d.buyUrl = "https://www.marvane.invalid/buy";
        return d;
    };

    // Deal 1 has expired and deal 2 carries the current product's id, so both are left out. The
    // rest stay in input order and stop at maxShownDeals, so after two are skipped the last one
    // shown is number maxShownDeals + 1.
    std::vector<Deal> deals { deal (0), deal (1, "2024-04-30"), deal (2, "2024-05-31", "com.marvane.qlt"), deal (3) };
    for (int i = 4; i < 40; ++i)
        deals.push_back (deal (i));

    const auto shown = cmn::PromotionInfo::selectShownDeals (deals, "com.marvane.qlt", now);
    ASSERT_EQ (shown.size(), cmn::PromotionInfo::maxShownDeals);
    EXPECT_EQ (shown[0].id, "com.marvane.d0");
    EXPECT_EQ (shown[1].id, "com.marvane.d3");
    EXPECT_EQ (shown.back().id, "com.marvane.d" + juce::String (cmn::PromotionInfo::maxShownDeals + 1));

    EXPECT_TRUE (cmn::PromotionInfo::selectShownDeals ({ deal (1, "2024-04-30"), deal (2, "2024-05-31", "com.marvane.qlt") },
                                                       "com.marvane.qlt", now).empty());
}

TEST_F (DealTablesTest, OnlyWellFormedDocumentsMakeASet)
{
    // Each text lacks either a non-empty deals_id or a deals array, and a failed read leaves the
    // set as it was.
    for (auto* text : { "not json", "[]", "{}", R"({"deals_id": "", "deals": []})", R"({"deals_id": "x"})",
                        R"({"deals_id": "x", "deals": {}})", R"({"deals_id": "x", "deals": "a"})" })
    {
        cmn::PromotionInfo::DealsSet set;
        set.id = "untouched";
        EXPECT_FALSE (cmn::PromotionInfo::readDealsSet (juce::JSON::parse (text), set)) << text;
        EXPECT_EQ (set.id, "untouched");
    }

    cmn::PromotionInfo::DealsSet set;
    ASSERT_TRUE (cmn::PromotionInfo::readDealsSet (
        juce::JSON::parse (R"({"deals_id": 7, "deals_name": "N", "deals": [1, "s", {"id": "a", "reg_price": 100, "thumb_url": "t"}, null, {}]})"), set));
    EXPECT_EQ (set.id, "7");
    EXPECT_EQ (set.name, "N");
    ASSERT_EQ (set.deals.size(), 2u);
    EXPECT_EQ (set.deals[0].id, "a");
    EXPECT_EQ (set.deals[0].regPrice, "100");
    EXPECT_EQ (set.deals[0].thumbUrl, "t");
    EXPECT_TRUE (set.deals[1].name.isEmpty());
}

//==============================================================================
namespace
{
class PromotionCheckerTest : public OnlineDisplayTest
{
protected:
    // The probe answers 404 and _check_online.txt answers 200. siteCandidates names this server,
    // which is why the launched cart and purchase pages begin with root.
    void setUpShown() override
    {
        server.route ("/probe", LoopbackServer::status (404));
        server.route ("/_check_online.txt", LoopbackServer::status (200, "ok"));
        online.config.siteCandidates = { root };
        online.apply();
        ui = std::make_unique<OpenEditor>();
    }

    void tearDownShown() override { ui.reset(); }

    /** Runs a checker until its thread is done and what it posted has run. */
    void runChecker (bool silent)
    {
        // The checker lives only for this call. Pumping until its thread ends and then for 50 ms
        // more lets its posted result run before the destructor, which would otherwise drop it, as
        // the last test shows.
        PromotionChecker checker (juce::String (server.url ("/deals.json")), silent);
        checker.startThread();
        ASSERT_TRUE (pumpUntil ([&] { return ! checker.isThreadRunning(); }, 5000));
        pumpFor (50);
    }

    void serveDeals (const std::string& id, const std::string& deals)
    {
        server.route ("/deals.json", LoopbackServer::json (dealsDocument (id, deals)));
    }

    // The id of the last deals set, as stored in the settings file.
    juce::String lastShown() const { return ui->processor->getSettingsFile()->getValue ("lsdid"); }

    void closeWindow()
    {
        // Cancelling every modal component closes the deals window; the pump then waits until
        // findDialog() no longer finds it.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpUntil ([&] { return ui->findDialog() == nullptr; });
    }

    // Returns the first top-level window that is an AlertWindow, which is how the error box
    // appears.
    static juce::AlertWindow* findAlert()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return w;
        return nullptr;
    }

    ScopedTempHome home;
    const juce::String root = server.url ("");
    std::unique_ptr<OpenEditor> ui;
};
} // namespace

// A 404 carrying a valid document still yields a set, so the status is not checked. Truncated
// JSON, deep nesting, a silent server and an unrouted path all give nothing.
TEST_F (PromotionCheckerTest, FetchReadsWhateverTheStatusAndGivesNothingForBadDocuments)
{
    server.route ("/ok", LoopbackServer::json (dealsDocument ("abc", dealObject ("a"))));
    server.route ("/404", LoopbackServer::status (404, dealsDocument ("abc", dealObject ("a"))));
    server.route ("/bad", LoopbackServer::json ("{\"deals_id\": \"abc\""));
    server.route ("/deep", LoopbackServer::json (std::string (100000, '[')));
    // Brackets up to the size cap behind a string a bracket count would misread.
    server.route ("/hidden-deep", LoopbackServer::json ("['\"'," + std::string ((size_t) online.config.dealsMaxBytes - 5, '[')));
    server.route ("/hang", LoopbackServer::silent());

    auto ok = PromotionChecker::fetchDeals (juce::String (server.url ("/ok")));
    ASSERT_TRUE (ok.has_value());
    EXPECT_EQ (ok->id, "abc");
    EXPECT_EQ (ok->name, "Spring offers");
    ASSERT_EQ (ok->deals.size(), 1u);
    EXPECT_TRUE (ok->deals[0].isValid());
    EXPECT_TRUE (PromotionChecker::fetchDeals (juce::String (server.url ("/404"))).has_value());

    for (auto* path : { "/bad", "/deep", "/hidden-deep", "/hang", "/missing" })
        EXPECT_FALSE (PromotionChecker::fetchDeals (juce::String (server.url (path))).has_value()) << path;
}

TEST_F (PromotionCheckerTest, ASetShownBeforeIsSkippedOnlyWhenSilent)
{
    // The id " abc " is stored as "abc", so the surrounding spaces are trimmed.
    serveDeals (" abc ", dealObject ("com.marvane.other"));

    runChecker (false);
    ASSERT_NE (ui->findDialog(), nullptr);
    EXPECT_EQ (ui->findDialog()->getName(), "Latest Deals");
    EXPECT_EQ (lastShown(), "abc");
    closeWindow();

    // Silent with an id equal to lsdid: nothing is shown. Not silent: the same set is shown again.
    runChecker (true);
    EXPECT_EQ (ui->findDialog(), nullptr);

    runChecker (false);
    EXPECT_NE (ui->findDialog(), nullptr);
    closeWindow();

    // A new set without a valid deal: silently nothing, though it counts as the last set.
    serveDeals ("def", dealObject ("com.marvane.other", "2001-01-01") + "," + dealObject ("com.marvane.qlt"));
    runChecker (true);
    EXPECT_EQ (ui->findDialog(), nullptr);
    EXPECT_EQ (lastShown(), "def");
    EXPECT_TRUE (launcher.calls.empty());

    // Not silent: the cart page opens in its place.
    runChecker (false);
    EXPECT_EQ (ui->findDialog(), nullptr);
    ASSERT_EQ (launcher.calls.size(), 1u);
    EXPECT_EQ (launcher.calls[0][1], (root + "/cart.php?id=tst").toStdString());

    // ... and when the cart page does not open, the window says there are no offers.
    launcher.starts = false;
    runChecker (false);
    auto* dialog = ui->findDialog();
    ASSERT_NE (dialog, nullptr);
    auto* content = dynamic_cast<PromotionChecker::DealsDialog*> (dialog->getContent());
    ASSERT_NE (content, nullptr);
    EXPECT_FALSE (content->hasDealsList());
}

TEST_F (PromotionCheckerTest, AFailedFetchOpensThePurchasePageOrReportsTheErrorUnlessSilent)
{
    server.route ("/deals.json", LoopbackServer::json ("<html>"));

    // Silent, with no probe route configured yet, shows neither a page nor an alert.
    runChecker (true);
    EXPECT_TRUE (launcher.calls.empty());
    EXPECT_EQ (findAlert(), nullptr);

    // Once probe slot 0 points at this server, a failed fetch opens the purchase page and shows no
    // alert.
    online.config.probeSites.set (0, juce::String (server.url ("/probe")));
    online.apply();
    runChecker (false);
    ASSERT_EQ (launcher.calls.size(), 1u);
    EXPECT_EQ (launcher.calls[0][1], (root + "/purchase/").toStdString());
    EXPECT_EQ (findAlert(), nullptr);

    // Offline: the error box, naming the maker's site.
    online.config.probeSites.set (0, online.config.probeSites[1]);
    online.apply();
    runChecker (false);
    // No page is launched in the offline case; the count stays at the one from before.
    EXPECT_EQ (launcher.calls.size(), 1u);
    auto* alert = findAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Marvane Server Communication Error");
    EXPECT_EQ (PromotionChecker::getErrorMessage(),
               "Failed to communicate with the Marvane update server.\nPlease try again in a few minutes.\n\n"
               "If this problem persists you can check promotions from www.marvane.invalid");
}

TEST_F (PromotionCheckerTest, ASetArrivingAfterItsCheckerIsGoneIsDroppedAndDeletionNeverWaits)
{
    serveDeals ("abc", dealObject ("com.marvane.other"));
    {
        PromotionChecker checker (juce::String (server.url ("/deals.json")), false);
        checker.startThread();
        // The thread has ended, but the message loop has not run yet when the checker goes out of
        // scope.
        ASSERT_TRUE (checker.waitForThreadToExit (5000));   // the set is posted, not yet delivered
    }
    pumpFor (100);
    EXPECT_EQ (ui->findDialog(), nullptr);
    // The dropped set leaves lsdid unwritten as well as showing no window.
    EXPECT_TRUE (lastShown().isEmpty());

    server.route ("/deals.json", LoopbackServer::silent());
    online.config.dealsTimeoutMs = 20000;
    online.config.dealsDeadlineMs = 20000;
    online.apply();
    auto checker = std::make_unique<PromotionChecker> (juce::String (server.url ("/deals.json")), false);
    checker->startThread();
    // The count of 2 includes the first part's fetch, so the new thread is certainly blocked on
    // the silent reply when reset() is timed.
    ASSERT_TRUE (pumpUntil ([&] { return server.requestsFor ("/deals.json") == 2; }, 3000));
    EXPECT_LT (millisecondsFor ([&] { checker.reset(); }), 250.0);
}
