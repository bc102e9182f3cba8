/*
 * Checks the about box the editor shows: where its logo, name, version, notice and link rows sit
 * at full and cramped sizes, the one-time rescale of the logo at the first paint, the version
 * suffix for each plugin wrapper, and the link. The link opens the maker's site through the
 * desktop launcher and, when no browser starts, reports the address while the box stays open.
 * Launches are seen either by swapping the launcher's runner or through a scripted xdg-open for
 * the scope of a case.
 */
#include "EditorTestSupport.h"

#include "editor/PluginAboutBox.h"
#include "editor/PluginMainMenu.h"
#include "platform/DesktopLauncher.h"

using namespace quillet::test;
using quillet::platform::DesktopLauncher;

namespace
{
using Rect = juce::Rectangle<int>;
using Box = cmn::PluginAboutBox;

// Renders the component and its children into an off-screen ARGB image of the component's size,
// which is enough to run paint code such as the logo's rescale without a window.
void paintOnce (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
}

class PluginAboutBoxTest : public EditorTest
{
};
} // namespace

TEST_F (PluginAboutBoxTest, LaysOutItsRowsInA400By400Box)
{
    auto& e = openProductEditor();
    Box box (e);

    // The expected rows follow from a 20-pixel margin: the 120-pixel logo is centred at (400 -
    // 120) / 2 = 140, the name starts 10 below it at 20 + 120 + 10 = 150, and the link sits 30
    // above the bottom margin at 400 - 30 - 30 = 340.
    EXPECT_EQ (box.getBounds(), Rect (0, 0, 400, 400));
    EXPECT_TRUE (box.isOpaque());

    const auto rows = box.getRows();
    EXPECT_EQ (rows.logo, Rect (140, 20, 120, 120));
    EXPECT_EQ (rows.name, Rect (20, 150, 360, 70));
    EXPECT_EQ (rows.version, Rect (20, 220, 360, 31));
    EXPECT_EQ (rows.notice, Rect (20, 291, 360, 24));
    EXPECT_FLOAT_EQ (rows.nameFontHeight, 24.5f);
    EXPECT_EQ (box.getLinkButton().getBounds(), Rect (20, 340, 360, 30));

    // A small box gives each row only what is left.
    box.setSize (200, 180);
    const auto small = box.getRows();
    // At 200 x 180 the logo is still 120 wide and centred at (200 - 120) / 2 = 40; the name keeps
    // its top at 150 but only reaches 180 - 20 = 160, so it is 10 tall and the version gets height
    // 0; the link stays at 180 - 30 - 30 = 120.
    EXPECT_EQ (small.logo, Rect (40, 20, 120, 120));
    EXPECT_EQ (small.name, Rect (20, 150, 160, 10));
    EXPECT_EQ (small.version, Rect (20, 160, 160, 0));
    EXPECT_EQ (box.getLinkButton().getBounds(), Rect (20, 120, 160, 30));
}

TEST_F (PluginAboutBoxTest, WithoutALogoTheNameStartsAtTheTop)
{
    auto& e = openTestEditor ({ 0, 0, true, 9999 });
    Box box (e);

    EXPECT_FALSE (box.getLogo().isValid());
    const auto rows = box.getRows();
    EXPECT_TRUE (rows.logo.isEmpty());
    EXPECT_EQ (rows.name, Rect (20, 20, 360, 70));
    // Every row moves up by the logo's 120 pixels plus the 10-pixel gap, so the notice goes from
    // 291 to 291 - 130 = 161.
    EXPECT_EQ (rows.notice, Rect (20, 161, 360, 24));
    paintOnce (box);
}

TEST_F (PluginAboutBoxTest, TheLogoIsRescaledOnceAtTheFirstPaint)
{
    auto& e = openProductEditor();
    Box box (e);
    // The logo keeps its 512 x 512 source size until something paints the box.
    ASSERT_EQ (box.getLogo().getBounds(), Rect (0, 0, 512, 512));

    paintOnce (box);
    EXPECT_EQ (box.getLogo().getBounds(), Rect (0, 0, 120, 120));
    const juce::Image::BitmapData first (box.getLogo(), juce::Image::BitmapData::readOnly);

    paintOnce (box);
    const juce::Image::BitmapData second (box.getLogo(), juce::Image::BitmapData::readOnly);
    // Comparing the pixel pointers of two read-only bitmap views shows whether the second paint
    // replaced the image or kept the one made by the first.
    EXPECT_EQ (first.data, second.data) << "a second paint reuses the rescaled logo";
}

TEST_F (PluginAboutBoxTest, TheVersionNamesThePluginFormat)
{
    using W = juce::AudioProcessor;
    // Every wrapper type but Standalone appends its short format name in parentheses after the
    // version; Standalone shows the bare version.
    const std::pair<W::WrapperType, const char*> cases[] = {
        { W::wrapperType_VST, "ver. 1.1.0(VST)" },          { W::wrapperType_VST3, "ver. 1.1.0(VST3)" },
        { W::wrapperType_AudioUnit, "ver. 1.1.0(AU)" },      { W::wrapperType_AudioUnitv3, "ver. 1.1.0(AUv3)" },
        { W::wrapperType_AAX, "ver. 1.1.0(AAX)" },           { W::wrapperType_Unity, "ver. 1.1.0(Unity)" },
        { W::wrapperType_LV2, "ver. 1.1.0(LV2)" },           { W::wrapperType_Undefined, "ver. 1.1.0(Undefined)" },
        { W::wrapperType_Standalone, "ver. 1.1.0" },
    };

    for (const auto& [type, text] : cases)
        EXPECT_EQ (Box::versionText (type), text);
}

TEST_F (PluginAboutBoxTest, TheLinkOpensTheMakersSiteThroughTheLauncherWithoutATooltip)
{
    auto& e = openProductEditor();
    Box box (e);
    auto& link = box.getLinkButton();

    EXPECT_TRUE (link.getTooltip().isEmpty());
    EXPECT_EQ (link.findColour (juce::HyperlinkButton::textColourId), juce::Colour (0xff4b7fac));
    EXPECT_TRUE (link.getButtonText().contains ("Marvane"));
    EXPECT_TRUE (juce::String (Box::noticeText).contains ("Marvane"));

    const auto address = Box::makerSiteAddress();
    EXPECT_TRUE (DesktopLauncher::isWebAddress (address)) << address;
    EXPECT_TRUE (juce::URL (address).getDomain().endsWith (".invalid")) << "not a real site until one is chosen";

    std::vector<std::vector<std::string>> started;
    // setRunner returns the runner it replaces, so the test can put it back; the replacement
    // records each argument list and reports success without starting anything.
    const auto previous = DesktopLauncher::setRunner ([&started] (const std::vector<std::string>& argv)
    {
        started.push_back (argv);
        return true;
    });

    link.triggerClick();
    // The click may reach the launcher only once queued messages run, so the message loop is
    // pumped until the recording runner has been called.
    pumpUntil ([&] { return ! started.empty(); });
    // The real runner goes back before any ASSERT can return early, so a failure does not leave
    // the recording runner in place for later tests.
    DesktopLauncher::setRunner (previous);

    ASSERT_EQ (started.size(), 1u);
    EXPECT_EQ (started[0], (std::vector<std::string> { "xdg-open", address.toStdString() }));
}

TEST_F (PluginAboutBoxTest, TheLinkGivesItsAddressWhenNoBrowserStarts)
{
    for (const auto& c : launcherCases)
    {
        SCOPED_TRACE (c.script);
        // Each case installs a scripted xdg-open for one iteration, one script per way that
        // starting a browser can go wrong.
        const ScopedXdgOpen launcher (c.script);
        auto& e = openProductEditor();
        showOnDesktop (e, { 20, 20, e.getWidth(), e.getHeight() });
        e.getSidePanel()->animate = false;
        MouseDriver mouse (e);

        // "About..." from the main menu, then the link.
        mouse.click (e.getToolbar()->getMenuButton());
        auto& list = e.getMainMenuContent()->getList();
        ASSERT_EQ (e.getMainMenuItems()[3].text, "About...");
        // Row 3 is clicked at its centre, converted from the list's coordinates into the editor's,
        // as a pointer would pick "About...".
        mouse.click (e.getLocalPoint (&list, list.getRowPosition (3, true).getCentre()));
        ASSERT_TRUE (pumpUntil ([&] { return findDialogContent<Box> (e) != nullptr; }));
        auto* aboutDialog = findDialog (e);
        auto& link = findDialogContent<Box> (e)->getLinkButton();
        const auto address = link.getAddress();
        mouse.click (link);

        const auto expected = Box::linkFailureText (address);
        EXPECT_TRUE (expected.endsWith ("\n" + address)) << expected;
        // The failure text ends with the address on its own line, so the address is given even
        // when nothing opens.
        expectLaunchFailureReported (e, mouse, expected, c);
        EXPECT_EQ (findDialog (e), aboutDialog) << "the about box stays";

        editor.reset();   // before PATH goes back
    }
}
