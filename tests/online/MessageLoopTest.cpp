// Every online operation against servers that never answer: the message thread makes no request
// of its own (counted by WebRequest), so its loop never stops for longer than a moment. The
// longest gap is measured from the operation's start to its report, the report's dialog included.

#include "DealsTestSupport.h"
#include "OnlineDisplayTest.h"
#include "TempFolder.h"
#include "online/DealsWindow.h"
#include "online/PluginLatestVersionChecker.h"
#include "online/PluginLatestVersionDownloader.h"
#include "online/PromotionChecker.h"
#include "online/UpdateDialogs.h"

#include <limits>

using namespace quillet::test;
using cmn::PromotionChecker;
using Checker = cmn::PluginLatestVersionChecker;

namespace
{
/** Far below the time-outs the operations wait for (300 ms and more each), far above a turn of
    the loop that only lays out and paints in a plain build. */
constexpr double maxGapMs = timingIsMeaningful ? 200.0 : std::numeric_limits<double>::infinity();

/** The least of an operation's longest gaps over up to three runs, stopping at the first under the
    limit: a loaded machine may stall any one run, a wait of the operation's own shows in each. */
template <typename Run>
double leastOfRuns (Run&& run)
{
    double least = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3 && ! (least < maxGapMs); ++i)
        least = juce::jmin (least, run());
    return least;
}

template <typename WindowType>
WindowType* findTopLevel()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = dynamic_cast<WindowType*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return w;
    return nullptr;
}

juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* c : parent.getChildren())
    {
        if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && b->getButtonText() == text)
            return b;
        if (auto* b = findButton (*c, text))
            return b;
    }
    return nullptr;
}

class MessageLoopTest : public OnlineDisplayTest, private Checker::Listener
{
protected:
    void setUpShown() override
    {
        server.route ("/silent", LoopbackServer::silent());
        server.route ("/_check_online.txt", LoopbackServer::silent());
        server.route ("/probe", LoopbackServer::status (404));
        silentUrl = at ("/silent");
        online.config.probeSites = { silentUrl, silentUrl, silentUrl, silentUrl };
        online.config.probeTimeoutMs = 300;
        online.config.siteCandidates = { at (""), at ("") };
        online.config.siteCandidateTimeoutMs = 400;
        online.apply();
        ui = std::make_unique<OpenEditor>();
        warmUp();
        requestsBefore = cmn::WebRequest::getMessageThreadRequestCount();
    }

    void tearDownShown() override
    {
        EXPECT_EQ (cmn::WebRequest::getMessageThreadRequestCount(), requestsBefore);
        ui.reset();
    }

    /** Draws once what the operations show (the overlay, its messages, the deals window and a
        message box): loading fonts and pictures the first time is the interface's cost, paid
        once per process, not a wait of the operations. */
    void warmUp()
    {
        std::vector<std::unique_ptr<juce::Component>> contents;
        contents.push_back (std::make_unique<cmn::VersionIsAppOfDateDialog> (Checker::noInternetMessage));
        contents.push_back (std::make_unique<PromotionChecker::DealsDialog> ("Spring offers",
                                                                             std::vector { validDeal ("com.marvane.one") }));
        auto alert = std::make_unique<juce::AlertWindow> ("Title", "Message", juce::MessageBoxIconType::WarningIcon);
        alert->addButton ("OK", 1);
        contents.push_back (std::move (alert));

        for (auto& c : contents)
            (void) c->createComponentSnapshot (c->getLocalBounds());

        cmn::showFullClientDialog (ui->editor.get(), "Warming up", new cmn::VersionIsAppOfDateDialog ("Text"), true, false, 0.25f);
        pumpFor (50);
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpUntil ([this] { return ui->findDialog() == nullptr; });
    }

    /** Runs an update check to its report, shown over the editor as the editor shows it. */
    double gapDuringUpdateCheck()
    {
        closeEverything();
        Checker checker;
        reports = 0;
        return longestMessageLoopGap ([&] { ASSERT_TRUE (checker.requestCheck (this)); },
                                      [&] { return reports > 0 && ui->findDialog() != nullptr; });
    }

    void latestVersionCheckFinished (Checker* checker) override
    {
        ++reports;
        checker->showCheckResult (ui->editor.get());
    }

    /** Clicks the "Cancel" button inside `container` with the mouse, through the window's peer,
        and gives the longest gap until `done` holds. */
    static double gapWhileClicking (juce::Component& window, juce::Component* container, const std::function<bool()>& done)
    {
        auto* cancel = container != nullptr ? findButton (*container, "Cancel") : nullptr;
        EXPECT_NE (cancel, nullptr);
        if (cancel == nullptr)
            return 0;

        MouseDriver mouse (window);
        return longestMessageLoopGap ([&] { mouse.click (*cancel); }, done);
    }

    /** Closes what an earlier run left open, so that a run never finds its report already there. */
    void closeEverything()
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE (pumpUntil ([this] { return ui->findDialog() == nullptr && findTopLevel<juce::AlertWindow>() == nullptr; }));
    }

    juce::String silentUrl;
    int reports = 0;
    int requestsBefore = 0;
    ScopedTempHome home;
    std::unique_ptr<OpenEditor> ui;
};
} // namespace

TEST_F (MessageLoopTest, UpdateCheckWhileNoProbeSiteAnswers)
{
    EXPECT_LT (leastOfRuns ([&] { return gapDuringUpdateCheck(); }), maxGapMs);
    EXPECT_EQ (server.requestsFor ("/silent") % 4, 0);   // all four sites, each given its time
    auto* message = dynamic_cast<cmn::VersionIsAppOfDateDialog*> (ui->findDialog()->getContent());
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getMessage(), Checker::noInternetMessage);
}

TEST_F (MessageLoopTest, UpdateCheckWhileTheDocumentNeverComes)
{
    server.route ("/MV_Quillet.json", LoopbackServer::silent());
    online.config.probeSites.set (0, at ("/probe"));
    online.config.updateSiteRoot = at ("/");
    online.apply();

    EXPECT_LT (leastOfRuns ([&] { return gapDuringUpdateCheck(); }), maxGapMs);
    EXPECT_GE (server.requestsFor ("/MV_Quillet.json"), 1);
}

TEST_F (MessageLoopTest, DealsFeedWhileTheDocumentNeverComesAndNoProbeSiteAnswers)
{
    EXPECT_LT (leastOfRuns ([&]
    {
        closeEverything();
        PromotionChecker checker (silentUrl, false);
        return longestMessageLoopGap ([&] { checker.startThread(); }, [&] { return findTopLevel<juce::AlertWindow>() != nullptr; });
    }), maxGapMs);
    ASSERT_NE (findTopLevel<juce::AlertWindow>(), nullptr);
}

TEST_F (MessageLoopTest, DealsFeedWithOnlyThisProductsDealsWhileNoSiteCandidateAnswers)
{
    // No deal for the window to list: the cart page opens instead, and finding it probes every
    // candidate site; none answers, so the fallback's cart page opens.
    server.route ("/deals.json", LoopbackServer::json (dealsDocument ("own", dealObject ("com.marvane.qlt") + ","
                                                                                + dealObject ("com.marvane.qlt"))));
    EXPECT_LT (leastOfRuns ([&]
    {
        closeEverything();
        launcher.calls.clear();
        online.apply();   // forgets the site root found by the run before
        PromotionChecker checker (at ("/deals.json"), false);
        return longestMessageLoopGap ([&] { checker.startThread(); }, [&] { return ! launcher.calls.empty(); });
    }), maxGapMs);

    ASSERT_EQ (launcher.calls.size(), 1u);
    EXPECT_EQ (launcher.calls[0][1], "https://www.marvane.invalid/cart.php?id=tst");
    EXPECT_EQ (server.requestsFor ("/_check_online.txt") % 2, 0);
    EXPECT_EQ (ui->findDialog(), nullptr);
}

TEST_F (MessageLoopTest, DealsWindowOpenAndClosedWhileNoThumbnailComes)
{
    std::string deals;
    for (int i = 0; i < 3; ++i)
        deals += (i > 0 ? "," : "") + dealObject ("com.marvane.d" + std::to_string (i), "2999-12-31", silentUrl.toStdString());
    server.route ("/deals.json", LoopbackServer::json (dealsDocument ("three", deals)));
    online.config.thumbnailTimeoutMs = 20000;
    online.config.thumbnailDeadlineMs = 20000;
    online.apply();

    EXPECT_LT (leastOfRuns ([&]
    {
        closeEverything();
        const int fetched = server.requestsFor ("/silent");
        PromotionChecker checker (at ("/deals.json"), false);
        double gap = longestMessageLoopGap ([&] { checker.startThread(); }, [&] { return ui->findDialog() != nullptr; });
        EXPECT_NE (ui->findDialog(), nullptr);
        EXPECT_TRUE (pumpUntil ([&] { return server.requestsFor ("/silent") == fetched + 3; }, 3000));

        // Closed with the mouse while every thumbnail still hangs.
        gap = juce::jmax (gap, gapWhileClicking (*ui->editor, ui->findDialog(), [&] { return ui->findDialog() == nullptr; }));
        EXPECT_EQ (ui->findDialog(), nullptr);
        return gap;
    }), maxGapMs);
}

TEST_F (MessageLoopTest, DownloadWhileTheServerNeverAnswersAndItsCancelling)
{
    const auto folder = createUniqueTempFolder ("quillet_downloads");
    online.config.downloadConnectTimeoutMs = 20000;
    online.config.downloadDeadlineMs = 20000;
    online.apply();

    EXPECT_LT (leastOfRuns ([&]
    {
        closeEverything();
        const int fetched = server.requestsFor ("/silent");
        cmn::PluginLatestVersionDownloader downloader (silentUrl, 0, folder);
        double gap = longestMessageLoopGap ([&] { downloader.launchThread(); }, [&]
        {
            return server.requestsFor ("/silent") == fetched + 1 && findTopLevel<juce::AlertWindow>() != nullptr;
        });
        pumpFor (300);

        // Cancelled with the mouse while the server still says nothing.
        auto* progress = findTopLevel<juce::AlertWindow>();
        EXPECT_NE (progress, nullptr);
        if (progress != nullptr)
            gap = juce::jmax (gap, gapWhileClicking (*progress, progress, [&] { return ! downloader.isThreadRunning(); }));
        EXPECT_FALSE (downloader.isThreadRunning());
        EXPECT_EQ (downloader.getErrorMessage(), "Canceled by user");
        return gap;
    }), maxGapMs);
    folder.deleteRecursively();
}
