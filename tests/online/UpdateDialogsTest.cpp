/*
 * Runs update checks against the loopback server and follows each report into the window an editor
 * would show. The fixture points the first probe site and the update site root at that server.
 * Each finished check bumps a report count and hands its result to a black host component placed
 * on the desktop. checkWith serves a fresh update document and pumps the message loop until a new
 * report arrives, so tests call it before looking for any window. The helpers then find the
 * up-to-date or offline message inside its overlay among the host's children, or the new-version
 * dialog among the top-level windows.
 */
#include "FakeXdgOpen.h"
#include "OnlineDisplayTest.h"
#include "TempFolder.h"
#include "online/PluginLatestVersionChecker.h"
#include "online/UpdateDialogs.h"
#include "ui/FullClientDialog.h"

using namespace quillet::test;
using Checker = cmn::PluginLatestVersionChecker;

namespace
{
// Stands in for an editor: an opaque black component that receives the overlay as a child, which
// is where findOverlay looks.
struct Host : public juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

// Returns the first direct child of the host that is a FullClientDialog, or null; grandchildren
// are not searched.
cmn::FullClientDialog* findOverlay (juce::Component& host)
{
    for (auto* c : host.getChildren())
        if (auto* d = dynamic_cast<cmn::FullClientDialog*> (c))
            return d;
    return nullptr;
}

// The message dialog is the overlay's content; null when there is no overlay or when its content
// is some other component.
cmn::VersionIsAppOfDateDialog* findMessage (juce::Component& host)
{
    auto* overlay = findOverlay (host);
    return overlay != nullptr ? dynamic_cast<cmn::VersionIsAppOfDateDialog*> (overlay->getContent()) : nullptr;
}

// Walks every top-level window and returns the first dialog window whose content is a new-version
// dialog; null when none is open, which the up-to-date case asserts.
juce::DialogWindow* findNewVersionWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (dynamic_cast<cmn::PluginLatestVersionUserDialog*> (w->getContentComponent()) != nullptr)
                return w;
    return nullptr;
}

class UpdateDialogsTest : public OnlineDisplayTest, public Checker::Listener
{
protected:
    // A 404 on the probe path is enough for the checks here to count as online, since the plain
    // cases report up to date rather than no internet; the update document itself is routed per
    // check by checkWith.
    void setUpShown() override
    {
        server.route ("/probe", LoopbackServer::status (404));
        // Only the first probe site is replaced, so the other entries stay as configured; the
        // offline case borrows one of them.
        online.config.probeSites.set (0, juce::String (server.url ("/probe")));
        online.config.updateSiteRoot = juce::String (server.url ("/"));
        online.apply();
        showOnDesktop (host);
    }

    // Called once per finished check; the count is what checkWith waits on, and showCheckResult
    // picks the overlay or the dialog for the outcome.
    void latestVersionCheckFinished (Checker* checker) override
    {
        ++reports;
        checker->showCheckResult (&host);   // what the editor does
    }

    /** Serves a document offering `url` and runs a check to its report. */
    void checkWith (Checker& checker, const std::string& version, const std::string& url)
    {
        // The notes go into the JSON with an escaped newline, so the dialog's change log should
        // read two lines; version and url are spliced in as given.
        server.route ("/MV_Quillet.json", LoopbackServer::json ("{\"Linux\": {\"version\": \"" + version
                                                                 + "\", \"notes\": \"Line one\\nLine two\", \"url\": \""
                                                                 + url + "\"}}"));
        // Counting from the current total lets one checker be reused: the wait ends only on this
        // check's report, not on an earlier one.
        const int before = reports;
        ASSERT_TRUE (checker.requestCheck (this));
        ASSERT_TRUE (pumpUntil ([&] { return reports > before; }, 5000));
    }

    Host host;
    int reports = 0;
};
} // namespace

TEST_F (UpdateDialogsTest, TheMessageSitsInTheOverlayAndItsOkButtonClosesIt)
{
    cmn::VersionIsAppOfDateDialog::show (nullptr, "nothing");   // no editor: nothing at all
    cmn::VersionIsAppOfDateDialog::show (&host, "The current version of \"MV Quillet\" is up to date.");

    auto* overlay = findOverlay (host);
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->getName(), "Latest Version Checker");
    EXPECT_NE (overlay->getDismissButton(), nullptr);
    EXPECT_TRUE (overlay->closesOnOutsideClick());
    EXPECT_TRUE (overlay->isDimming());

    auto* message = findMessage (host);
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getBounds().getWidth(), 500);
    EXPECT_EQ (message->getOkButton().getBounds(), juce::Rectangle<int> (182, 166, 129, 24));
    EXPECT_EQ (message->getOkButton().getButtonText(), "Ok");

    // The icon: a teal disc at 40 % over the background, with the question mark cut out of it.
    const auto snapshot = message->createComponentSnapshot (message->getLocalBounds());
    // The snapshot holds the message alone, so pixel (5, 5) is its own corner and must be plain
    // background; the disc is the background blended 40 % toward teal, compared on green and blue
    // within 3 levels for rounding.
    const auto background = juce::Colour (0xff0e1621);
    const auto expectedDisc = background.interpolatedWith (juce::Colour (0xff00b0b9), 0.4f);
    const auto discEdge = snapshot.getPixelAt (10 + 23 + 6, 10 + 70);   // inside the disc, left of the glyph
    EXPECT_NEAR (discEdge.getGreen(), expectedDisc.getGreen(), 3);
    EXPECT_NEAR (discEdge.getBlue(), expectedDisc.getBlue(), 3);
    EXPECT_EQ (snapshot.getPixelAt (5, 5), background);

    // The SafePointer becomes null only once the overlay is deleted, which is how the test sees
    // that the OK click removed it.
    juce::Component::SafePointer<cmn::FullClientDialog> safe (overlay);
    message->getOkButton().triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return safe == nullptr; }, 2000));
}

TEST_F (UpdateDialogsTest, EachOutcomeOpensItsOwnReport)
{
    {
        // Offline.
        auto silent = online.config;
        // Moves the second probe site into the first slot so the loopback probe is no longer used;
        // the report must then be the no-internet message, whatever the served document offers.
        silent.probeSites.set (0, silent.probeSites[1]);
        // Set directly rather than through online.config, so the fixture's copy keeps the loopback
        // probe and online.apply() below restores it for the rest of the test.
        cmn::OnlineConfig::set (silent);
        Checker checker;
        checkWith (checker, "1.2.0", "https://www.marvane.invalid/dl");
        auto* message = findMessage (host);
        ASSERT_NE (message, nullptr);
        EXPECT_EQ (message->getMessage(), Checker::noInternetMessage);
        // Dismissing every modal component closes the overlay; waiting until it is gone keeps
        // findMessage in the next step from finding this one.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpUntil ([&] { return findOverlay (host) == nullptr; });
        online.apply();
    }

    Checker checker;
    // The test depends on 1.1.0 counting as no newer than the running version, and on 1.2.0 below
    // counting as newer.
    checkWith (checker, "1.1.0", "https://www.marvane.invalid/dl");
    auto* message = findMessage (host);
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getMessage(), "The current version of \"MV Quillet\" is up to date.");
    EXPECT_EQ (findNewVersionWindow(), nullptr);
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpUntil ([&] { return findOverlay (host) == nullptr; });

    checkWith (checker, "1.2.0", "https://www.marvane.invalid/dl");
    // A newer version opens only the dialog window and no overlay on the host.
    EXPECT_EQ (findMessage (host), nullptr);
    auto* window = findNewVersionWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "A new version of 'MV Quillet' is available");
    EXPECT_TRUE (window->isCurrentlyModal());

    auto* dialog = dynamic_cast<cmn::PluginLatestVersionUserDialog*> (window->getContentComponent());
    EXPECT_EQ (dialog->getContentLabel().getText(), "A new version of 'MV Quillet' is available - would you like to download it?");
    EXPECT_EQ (dialog->getChangeLog().getText(), "Line one\nLine two");
    EXPECT_TRUE (dialog->getChangeLog().isReadOnly());
    EXPECT_TRUE (dialog->hasIcon());

    // Its layout, at its own size (a window manager may still add to it inside a window).
    cmn::PluginLatestVersionUserDialog alone (&checker, "MV Quillet", "");
    EXPECT_EQ (alone.getWidth(), 518);
    EXPECT_EQ (alone.getHeight(), 269);
    EXPECT_EQ (alone.getOkButton().getBounds(), juce::Rectangle<int> (340, 232, 70, 28));
    EXPECT_EQ (alone.getCancelButton().getBounds(), juce::Rectangle<int> (424, 232, 70, 28));
    EXPECT_EQ (alone.getChangeLog().getBounds(), juce::Rectangle<int> (24, 112, 476, 102));
    EXPECT_TRUE (alone.getChangeLog().getText().isEmpty());
    EXPECT_EQ (alone.getDownloadUrl(), "https://www.marvane.invalid/dl");
}

TEST_F (UpdateDialogsTest, OkOpensTheDialogsOwnCopyOfAWebAddressAndNothingElse)
{
    // The real launcher with a stand-in xdg-open: a shell anywhere on the way would run the
    // command substitutions below and leave the marker behind.
    FakeXdgOpen opener;
    const auto marker = createUniqueTempFolder ("quillet_marker").getChildFile ("ran");
    const auto markerPath = marker.getFullPathName().toStdString();
    const auto withBlank = "https://www.marvane.invalid/$(touch " + markerPath + ")";
    const auto withoutBlank = "https://www.marvane.invalid/?q=$(touch${IFS}" + markerPath + ")`touch${IFS}" + markerPath + "`";

    // Each case gives the address that the update document offers, whether OK should hand it to
    // the launcher, and whether Cancel is pressed instead.
    struct Case { std::string url; bool opens; bool cancel = false; };
    const Case cases[] = {
        { "https://www.marvane.invalid/download", true },
        { "https://www.marvane.invalid/download", false, true },   // Cancel opens nothing
        { withBlank, false },
        { withoutBlank, true },                                    // one argument, never a shell
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
    };

    // Running total of the launches expected so far; refused and cancelled cases leave it
    // unchanged, so the opener's call count must match it exactly.
    size_t opened = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.url + (c.cancel ? " (cancel)" : ""));
        // A fresh checker for each case, held in a unique_ptr so it can be destroyed before the
        // click.
        auto checker = std::make_unique<Checker>();
        checkWith (*checker, "1.2.0", c.url);

        juce::Component::SafePointer<juce::DialogWindow> window (findNewVersionWindow());
        ASSERT_NE (window, nullptr);
        auto* dialog = dynamic_cast<cmn::PluginLatestVersionUserDialog*> (window->getContentComponent());
        EXPECT_EQ (dialog->getDownloadUrl().toStdString(), c.url);

        // Destroying the checker before the click means the only address that can be opened is the
        // one the dialog copied when it was built.
        checker.reset();   // the dialog never reads the checker again
        (c.cancel ? dialog->getCancelButton() : dialog->getOkButton()).triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }, 2000));

        if (c.opens)
        {
            // Waits for the cumulative count, then checks the newest call: the entries '1' and the
            // address, byte for byte, so the blank-free address with its substitutions reaches the
            // opener as one untouched argument.
            const auto calls = opener.waitForCalls (++opened);
            ASSERT_EQ (calls.size(), opened);
            EXPECT_EQ (calls.back().joinIntoString ("\n").toStdString(), "1\n" + c.url);
        }
    }

    // Gives a refused case time to launch late before the final count and the marker check; the
    // marker's folder is removed afterwards.
    pumpFor (300);
    EXPECT_EQ (opener.getCalls().size(), opened);
    EXPECT_FALSE (marker.exists());
    marker.getParentDirectory().deleteRecursively();
}

TEST_F (UpdateDialogsTest, WhereNoBrowserStartsOkGivesTheAddressInAWarning)
{
    const std::string url = "https://www.marvane.invalid/download";
    // The expected text comes from the dialog's own function, so the test follows any change of
    // wording.
    const juce::String expected = cmn::PluginLatestVersionUserDialog::downloadFailureText (url);
    const auto findWarning = [&]() -> juce::AlertWindow*
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (w->getDescription().endsWith (expected))   // its title, then its message
                    return w;
        return nullptr;
    };

    for (const char* script : { "", "exit 4", "exit 0" })   // missing, failing, working
    {
        SCOPED_TRACE (juce::String ("xdg-open: ") + script);
        // Both the missing opener and the one that exits with 4 must produce the warning; only
        // exit 0 counts as a browser that started.
        const bool fails = juce::String (script) != "exit 0";
        const ScopedXdgOpen browser (script);
        // Clears the launcher's runner for this pass, keeping the previous one to put back at the
        // end of the pass.
        const auto previousRunner = quillet::platform::DesktopLauncher::setRunner ({});

        auto checker = std::make_unique<Checker>();
        checkWith (*checker, "1.2.0", url);
        juce::Component::SafePointer<juce::DialogWindow> window (findNewVersionWindow());
        ASSERT_NE (window, nullptr);
        auto* dialog = dynamic_cast<cmn::PluginLatestVersionUserDialog*> (window->getContentComponent());
        // A mouse click driven through the window, unlike the triggerClick used in the other
        // tests.
        MouseDriver (*window).click (dialog->getOkButton());
        EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }, 2000));

        if (fails)
        {
            // The warning may appear only after the dialog has closed, so the test waits for it
            // separately, for up to 5 s.
            ASSERT_TRUE (pumpUntil ([&] { return findWarning() != nullptr; }, 5000));
            juce::Component::SafePointer<juce::AlertWindow> warning (findWarning());
            EXPECT_EQ (warning->getName(), "MV Quillet");
            // The first text button found in the warning is treated as its OK; clicking it must
            // delete the window, which the SafePointer shows.
            auto* ok = findComponent<juce::TextButton> (*warning);
            ASSERT_NE (ok, nullptr);
            MouseDriver (*warning).click (*ok);
            EXPECT_TRUE (pumpUntil ([&] { return warning == nullptr; }, 5000));
        }
        else
        {
            pumpFor (800);   // the launcher has ended and been reaped by now
            EXPECT_EQ (findWarning(), nullptr);
        }
        quillet::platform::DesktopLauncher::setRunner (previousRunner);
    }
}
