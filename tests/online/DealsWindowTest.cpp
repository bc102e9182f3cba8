/*
 * Drives the deals window and its tiles against a loopback server. Each test opens an editor,
 * builds deals or a deals document, and lets PromotionChecker create the window or a single
 * PromoComponent. It then pumps the message loop until downloads or closing settle. Thumbnails are
 * encoded pictures served from routes on the server, and page launches are recorded by the
 * fixture's launcher. The checks cover which deals become tiles, layout and pixel colours, refusal
 * of non-web addresses, picture size limits, and that pending thumbnail fetches neither multiply
 * threads nor hold up closing.
 */
#include "DealsTestSupport.h"
#include "OnlineDisplayTest.h"
#include "online/DealsWindow.h"

using namespace quillet::test;
using cmn::PromotionChecker;

namespace
{
// Serialises an image in the given format into a byte string, the form that server routes and
// readImageHeaderSize take.
std::string encode (juce::ImageFileFormat& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    // The stream's bytes are copied with their length, so zeros inside the encoded picture
    // survive.
    return { static_cast<const char*> (out.getData()), out.getDataSize() };
}

std::string solidPng (int w, int h, juce::Colour colour)
{
    // The image is created without clearing, and the clear below fills every pixel with the
    // colour, so a snapshot can match that colour exactly.
    juce::Image image (juce::Image::ARGB, w, h, false);
    image.clear (image.getBounds(), colour);
    juce::PNGImageFormat png;
    return encode (png, image);
}

class DealsWindowTest : public OnlineDisplayTest
{
protected:
    // The editor made here is destroyed in tearDownShown, so findDialog only ever looks among this
    // test's editor children.
    void setUpShown() override { ui = std::make_unique<OpenEditor>(); }
    void tearDownShown() override { ui.reset(); }

    // Creates the window through PromotionChecker and returns its content as a DealsDialog.
    // Returns null when no dialog appeared in the editor or its content is of another type.
    PromotionChecker::DealsDialog* openWindow (const std::vector<cmn::PromotionInfo::Deal>& deals,
                                               const juce::String& cartUrl = {})
    {
        PromotionChecker::createDealsWindow ("Spring offers", deals, false, cartUrl);
        auto* dialog = ui->findDialog();
        return dialog != nullptr ? dynamic_cast<PromotionChecker::DealsDialog*> (dialog->getContent()) : nullptr;
    }

    // Declared before ui, so it is destroyed only after the editor and processor are gone.
    ScopedTempHome home;
    std::unique_ptr<OpenEditor> ui;
};
} // namespace

TEST_F (DealsWindowTest, ValidDealsForOtherProductsAreListedWithTheirThumbnailsPricesAndBadges)
{
    server.route ("/thumb.png", LoopbackServer::json (solidPng (40, 30, juce::Colours::lime)));

    auto expired = validDeal ("com.marvane.old");
    expired.until = "2001-01-01";
    auto withoutDiscount = validDeal ("com.marvane.same");
    withoutDiscount.newPrice = withoutDiscount.regPrice;
    // Of these six deals only three should become tiles, in their given order. The expired one,
    // the one whose new price equals its regular price, and the qlt one are left out.
    const std::vector<cmn::PromotionInfo::Deal> deals {
        validDeal ("com.marvane.one", at ("/thumb.png")), expired, validDeal ("com.marvane.qlt"),
        validDeal ("com.marvane.two"), withoutDiscount, validDeal ("com.marvane.three"),
    };

    auto* dialog = openWindow (deals);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (ui->findDialog()->getName(), "Latest Deals");
    EXPECT_FALSE (ui->findDialog()->closesOnOutsideClick());
    // For the 840 × 720 window, the header spans 820 × 52 at 10,10 and the list starts 10 below it
    // at y 72. The list is 568 high, ending at 640. Cancel sits 15 lower at y 655, centred at (840
    // − 80) / 2 = 380.
    EXPECT_EQ (dialog->getWidth(), 840);
    EXPECT_EQ (dialog->getHeight(), 720);
    EXPECT_EQ (dialog->getHeaderBounds(), juce::Rectangle<int> (10, 10, 820, 52));
    EXPECT_EQ (dialog->getCancelButton().getBounds(), juce::Rectangle<int> (380, 655, 80, 35));

    auto* list = dialog->getDealsList();
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->getBounds(), juce::Rectangle<int> (10, 72, 820, 568));
    ASSERT_EQ (list->getNumTiles(), 3);
    EXPECT_EQ (list->getTile (0)->getDeal().id, "com.marvane.one");
    EXPECT_EQ (list->getTile (1)->getDeal().id, "com.marvane.two");
    EXPECT_EQ (list->getTile (2)->getDeal().id, "com.marvane.three");
    // The scroll bar shows because three 220 px tiles need 660 px against the list's 568. Each
    // tile therefore loses the bar's thickness from its width.
    EXPECT_EQ (list->getTile (0)->getWidth(), 820 - list->getScrollBarThickness());
    EXPECT_TRUE (list->getVerticalScrollBar().isVisible());   // 3 × 220 px in 568

    auto* tile = list->getTile (0);
    // The download runs asynchronously, so the loop is pumped for up to 3 s. The tile with no
    // thumbnail address never gets a picture.
    ASSERT_TRUE (pumpUntil ([&] { return tile->getThumbnail().isValid(); }, 3000));
    EXPECT_EQ (tile->getThumbnail().getWidth(), 40);
    EXPECT_FALSE (list->getTile (1)->getThumbnail().isValid());

    // Picture column 277 px wide (4/3 of the 208 px below the band): the thumbnail fills its
    // middle, the red badge sits at its top right.
    const auto shot = tile->createComponentSnapshot (tile->getLocalBounds());
    // The picture column is 277 px wide, 208 × 4 / 3 rounded down. x 138 is its middle, where the
    // lime thumbnail is drawn.
    EXPECT_EQ (shot.getPixelAt (138, 90), juce::Colours::lime);
    // This samples 42 px into an 85 px span ending at the column's right edge, x 234. It is 8 px
    // below the 12 px band, since 220 − 208 = 12.
    const auto badge = shot.getPixelAt (277 - 85 + 42, 12 + 8);
    EXPECT_GT (badge.getRed(), 240);
    EXPECT_LT (badge.getGreen(), 20);
    // x 700 lies right of the picture column. y 5 falls in the band and y 100 below it, and both
    // colours must match exactly.
    EXPECT_EQ (shot.getPixelAt (700, 5), juce::Colour (0xff0e1621));   // the band
    EXPECT_EQ (shot.getPixelAt (700, 100), juce::Colour (0xff17212b)); // the panel

    // The buttons open the deal's own pages; Cancel closes the window.
    tile->getBuyButton().triggerClick();
    // Both clicks reach the fixture's launcher, which records each call. Element 1 of a recorded
    // call is the address.
    tile->getLearnButton().triggerClick();
    // Gives any launch that happens asynchronously time to be recorded before the calls are
    // counted.
    pumpFor (50);
    ASSERT_EQ (launcher.calls.size(), 2u);
    EXPECT_EQ (launcher.calls[0][1], "https://www.marvane.invalid/buy/com.marvane.one");
    EXPECT_EQ (launcher.calls[1][1], "https://www.marvane.invalid/info/com.marvane.one");

    dialog->getCancelButton().triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return ui->findDialog() == nullptr; }, 2000));
}

TEST_F (DealsWindowTest, DealAddressesOpenOnlyWhenTheyAreWebAddresses)
{
    auto deal = validDeal ("com.marvane.one");
    deal.buyUrl = "javascript:alert(1)";   // valid as a deal (it has a page), refused as an address
    deal.infoUrl = "file:///etc/passwd";
    // A tile on its own, with no window or editor, is enough to exercise its buttons.
    PromotionChecker::PromoComponent tile (deal);
    tile.getBuyButton().triggerClick();
    tile.getLearnButton().triggerClick();
    pumpFor (50);
    // Neither the javascript: address nor the file: address may reach the launcher.
    EXPECT_TRUE (launcher.calls.empty());
}

TEST_F (DealsWindowTest, WithoutValidDealsTheWindowSaysSo)
{
    launcher.starts = false;   // the cart page does not open
    // The only deal given, the qlt one, is never shown as a tile. The window therefore falls back
    // to a message in a 720 × 240 box, and the cart address is launched even though launching is
    // set to fail.
    auto* dialog = openWindow ({ validDeal ("com.marvane.qlt") }, "https://www.marvane.invalid/cart.php?id=tst");
    ASSERT_NE (dialog, nullptr);
    EXPECT_FALSE (dialog->hasDealsList());
    EXPECT_EQ (dialog->getWidth(), 720);
    EXPECT_EQ (dialog->getHeight(), 240);
    ASSERT_EQ (launcher.calls.size(), 1u);   // the cart page was tried first
    EXPECT_EQ (launcher.calls[0][1], "https://www.marvane.invalid/cart.php?id=tst");

    const auto shot = dialog->createComponentSnapshot (dialog->getLocalBounds());
    int textPixels = 0;
    // Counts pixels brighter than half between the top inset and 10 px above Cancel, over x 20 to
    // 699. More than 200 shows that bright text was drawn.
    for (int y = 10; y < dialog->getCancelButton().getY() - 10; ++y)
        for (int x = 20; x < 700; ++x)
            textPixels += shot.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
    EXPECT_GT (textPixels, 200);
}

TEST_F (DealsWindowTest, ATileDeletedWhileItsThumbnailDownloadsGoesAtOnce)
{
    // A silent route accepts the request and never answers. The raised time-outs keep the client
    // from giving up while the tile is deleted.
    server.route ("/hang.png", LoopbackServer::silent());
    online.config.thumbnailTimeoutMs = 20000;
    online.config.thumbnailDeadlineMs = 20000;
    online.apply();

    auto tile = std::make_unique<PromotionChecker::PromoComponent> (validDeal ("com.marvane.one", at ("/hang.png")));
    // Waits until the request has reached the server, so the reset below happens mid-download.
    ASSERT_TRUE (pumpUntil ([&] { return server.requestsFor ("/hang.png") == 1; }, 3000));
    // Deleting the tile must not wait on the hanging fetch: it must take under 250 ms against a 20
    // s time-out.
    EXPECT_LT (millisecondsFor ([&] { tile.reset(); }), 250.0);
    // Pumps briefly so anything the cancelled fetch posts to the message loop runs before
    // teardown.
    pumpFor (50);
}

TEST_F (DealsWindowTest, OnlyPicturesOfSensibleSizeAreDecoded)
{
    // A cleared 33 × 17 RGB image encoded as JPEG gives a header of known size.
    juce::Image image (juce::Image::RGB, 33, 17, true);
    juce::JPEGImageFormat jpeg;
    const auto jpegBytes = encode (jpeg, image);
    const auto pngBytes = solidPng (21, 12, juce::Colours::red);
    // This is a header only: the reader must report 300 × 600 from it with no image data
    // following.
    const std::string gifBytes = std::string ("GIF89a") + '\x2c' + '\x01' + '\x58' + '\x02' + std::string (8, '\0');

    struct Case { std::string bytes; juce::Rectangle<int> size; };
    const Case cases[] = {
        { pngBytes, { 0, 0, 21, 12 } }, { jpegBytes, { 0, 0, 33, 17 } }, { gifBytes, { 0, 0, 300, 600 } },
        { "not a picture at all", {} }, { pngBytes.substr (0, 20), {} },
    };
    // Text that is no picture, and a PNG cut after 20 bytes, before its height field, must both
    // give an empty rectangle.
    for (auto& c : cases)
        EXPECT_EQ (cmn::readImageHeaderSize (c.bytes.data(), c.bytes.size()), c.size);

    // A tiny PNG that announces 100000 × 100000 pixels is never decoded.
    auto huge = pngBytes;
    // In the PNG layout the width is at bytes 16 to 19 and the height at 20 to 23, big-endian.
    // Both are overwritten and every other byte stays as encoded.
    huge[16] = 0; huge[17] = 1; huge[18] = (char) 0x86; huge[19] = (char) 0xa0;
    huge[20] = 0; huge[21] = 1; huge[22] = (char) 0x86; huge[23] = (char) 0xa0;
    server.route ("/huge.png", LoopbackServer::json (huge));
    server.route ("/small.png", LoopbackServer::json (pngBytes));

    // A large one is decoded, but only a picture of a size a tile can show is kept.
    server.route ("/wide.png", LoopbackServer::json (solidPng (1600, 600, juce::Colours::blue)));

    PromotionChecker::PromoComponent hugeTile (validDeal ("a", at ("/huge.png")));
    PromotionChecker::PromoComponent smallTile (validDeal ("b", at ("/small.png")));
    PromotionChecker::PromoComponent wideTile (validDeal ("c", at ("/wide.png")));
    ASSERT_TRUE (pumpUntil ([&]
    {
        // Waits until no tile has a fetch pending, so the results checked below are final.
        return ! hugeTile.isThumbnailPending() && ! smallTile.isThumbnailPending() && ! wideTile.isThumbnailPending();
    }, 3000));
    // The huge picture is refused before decoding and the small one is kept at its own size. 1600
    // × 600 is brought down to 640 × 240, keeping the 8 : 3 ratio.
    EXPECT_FALSE (hugeTile.getThumbnail().isValid());
    EXPECT_EQ (smallTile.getThumbnail().getBounds(), juce::Rectangle<int> (0, 0, 21, 12));
    EXPECT_EQ (wideTile.getThumbnail().getBounds(), juce::Rectangle<int> (0, 0, 640, 240));
}

namespace
{
// Counts this process's threads whose name is exactly the given one, read from each task's comm
// entry under /proc (Linux only).
int threadsNamed (const juce::String& name)
{
    int n = 0;
    for (auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        n += task.getChildFile ("comm").loadFileAsString().trim() == name ? 1 : 0;
    return n;
}
} // namespace

TEST_F (DealsWindowTest, AFullSizeDocumentShowsAFewTilesFetchesThroughAFewThreadsAndClosesAtOnce)
{
    // As many valid deals as the size cap holds, each with a thumbnail that never comes.
    LoopbackServer pictures;
    // A second server keeps thumbnail requests counted apart from the deals document.
    pictures.route ("/hang.png", LoopbackServer::silent());
    online.config.thumbnailTimeoutMs = 20000;
    online.config.thumbnailDeadlineMs = 20000;
    online.apply();

    std::string deals;
    // Deals are appended until the document is within 1000 bytes of the size cap. Each has its own
    // query, so every thumbnail has a distinct address. The server strips queries, so all requests
    // count under /hang.png.
    for (int i = 0; deals.size() < (size_t) online.config.dealsMaxBytes - 1000; ++i)
        deals += (i > 0 ? "," : "") + dealObject ("com.marvane.d" + std::to_string (i), "2999-12-31",
                                                  pictures.url ("/hang.png?n=" + std::to_string (i)));
    server.route ("/deals.json", LoopbackServer::json (dealsDocument ("many", deals)));

    // The checker fetches the document on its own thread. Only maxShownDeals tiles are expected,
    // starting with the first deal in the document.
    PromotionChecker checker (at ("/deals.json"), false);
    checker.startThread();
    ASSERT_TRUE (pumpUntil ([&] { return ui->findDialog() != nullptr; }, 5000));
    auto* dialog = dynamic_cast<PromotionChecker::DealsDialog*> (ui->findDialog()->getContent());
    ASSERT_NE (dialog, nullptr);
    ASSERT_NE (dialog->getDealsList(), nullptr);
    EXPECT_EQ (dialog->getDealsList()->getNumTiles(), (int) cmn::PromotionInfo::maxShownDeals);
    EXPECT_EQ (dialog->getDealsList()->getTile (0)->getDeal().id, "com.marvane.d0");

    // A few fetches hang, the rest wait their turn.
    constexpr int threads = cmn::ThumbnailLoader::maxThreads;
    // Exactly maxThreads fetches must reach the server, and no more over a further 300 ms. The
    // rest stay queued behind the hanging ones.
    ASSERT_TRUE (pumpUntil ([&] { return pictures.requestsFor ("/hang.png") == threads; }, 3000));
    pumpFor (300);
    EXPECT_EQ (pictures.requestsFor ("/hang.png"), threads);
    // The bound is checked three ways: open connections at the server, threads carrying the
    // loader's name, and the loader's own count.
    EXPECT_LE (pictures.mostConnectionsAtOnce(), threads);
    EXPECT_LE (threadsNamed ("dnwl_image"), threads);
    EXPECT_LE (cmn::ThumbnailLoader::getNumThreads(), threads);

    // Cancel, clicked with the mouse, closes the window at once; the queued fetches never start.
    MouseDriver mouse (*ui->editor);
    // Times the click plus the wait for the dialog to go. Closing must not wait for the hanging
    // fetches.
    const auto ms = millisecondsFor ([&]
    {
        mouse.click (dialog->getCancelButton());
        pumpUntil ([&] { return ui->findDialog() == nullptr; }, 3000);
    });
    EXPECT_EQ (ui->findDialog(), nullptr);
    if (timingIsMeaningful)   // the time includes repainting the editor, slow under a sanitizer
        EXPECT_LT (ms, 500.0);

    // After closing there are still no new requests: the queued fetches were dropped rather than
    // started once threads freed up.
    pumpFor (300);
    EXPECT_EQ (pictures.requestsFor ("/hang.png"), threads);
    EXPECT_LE (cmn::ThumbnailLoader::getNumThreads(), threads);
}
