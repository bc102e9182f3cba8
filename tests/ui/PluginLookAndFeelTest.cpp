/*
 * Checks the plugin look-and-feel singleton: its palette and fonts, how it is shared, deleted and
 * rebuilt across threads, and the pixels it paints. Buttons, popup menus, tooltips and window
 * buttons are painted into software images or component snapshots, and single pixels are compared
 * channel by channel within a small tolerance. Other tests cover slider thumb sizing and where a
 * combo box's list opens. Every component given the look-and-feel here has it cleared to null
 * before it is destroyed.
 */
#include "engine/PluginProcessor.h"
#include "ui/BinResManager.h"
#include "ui/PluginLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <thread>

using cmn::PluginLookAndFeel;

namespace
{
// Captures the whole component at scale 1 with clipping to its bounds turned off, so snapshot
// pixels line up with component coordinates.
juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);
}

template <typename Paint>
juce::Image paintInto (int w, int h, Paint&& paint)
{
    // A software image cleared to transparent, so getPixelAt reads back exactly what the paint
    // call drew.
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    paint (g);
    return image;
}

// Compares each of the four channels within the tolerance, which defaults to 1, and prints both
// colours on failure.
void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance = 1)
{
    EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance) << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << actual.toString() << " vs " << expected.toString();
}

// Overrides only the virtual colour getter, so a test can tell whether drawing code asks the
// getter or uses a fixed colour.
struct DerivedLookAndFeel : public PluginLookAndFeel
{
    const juce::Colour& getExtraColour1() override { return custom; }
    juce::Colour custom { 0xff112233 };
};

struct DummyEditor : public juce::AudioProcessorEditor
{
    explicit DummyEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (300, 200); }
};

// A slider that also hands the look-and-feel a 63 by 74 thumb image, from which the thumb radius
// is computed.
struct ThumbSlider : public juce::Slider, public cmn::SliderThumbImageSource
{
    const juce::Image& getThumbImage() const override { return thumb; }
    juce::Image thumb { juce::Image::ARGB, 63, 74, true };
};
} // namespace

//==============================================================================
TEST (PluginLookAndFeel, PaletteFontsAndButtonHeight)
{
    auto* laf = PluginLookAndFeel::getInstance();
    ASSERT_NE (laf, nullptr);

    EXPECT_EQ (laf->extraColour3, juce::Colour (0xff192532));
    EXPECT_EQ (laf->extraColour4, juce::Colour (0xbffcfcfc));
    EXPECT_EQ (laf->getExtraColour1(), juce::Colour (0xff1d2a39));
    EXPECT_EQ (laf->getExtraColour2(), juce::Colour (0xff233446));
    EXPECT_EQ (laf->findColour (juce::ListBox::backgroundColourId), juce::Colour (0xff17212b));
    EXPECT_EQ (laf->findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xff0e1621));
    EXPECT_EQ (laf->findColour (juce::ComboBox::textColourId), juce::Colour (0xfffcfcfc));

    EXPECT_EQ (laf->regularFont.getHeight(), 16.0f);
    EXPECT_EQ (laf->boldFont.getHeight(), 16.0f);
    EXPECT_EQ (laf->regularFont.getTypefacePtr()->getName(), "Roboto");
    EXPECT_EQ (laf->boldFont.getTypefacePtr()->getStyle(), "Bold");
    EXPECT_EQ (laf->getButtonHeight(), 29);
    EXPECT_EQ (laf->getAlertWindowButtonHeight(), 29);

    // Labels ignore their own font; text buttons scale theirs down only.
    juce::Label label;
    label.setFont (juce::Font (30.0f));
    EXPECT_EQ (laf->getLabelFont (label).getHeight(), 16.0f);

    juce::TextButton button ("OK");
    EXPECT_EQ (laf->getTextButtonFont (button, 40).getHeight(), 16.0f);
    EXPECT_FLOAT_EQ (laf->getTextButtonFont (button, 20).getHeight(), 12.0f);
}

TEST (PluginLookAndFeel, SingletonIsSharedAndRecreatedAfterDeletion)
{
    auto* first = PluginLookAndFeel::getInstance();
    EXPECT_EQ (PluginLookAndFeel::getInstance(), first);
    // Kept to show later that the fonts survive the instance being deleted and rebuilt.
    const auto* typeface = first->regularFont.getTypefacePtr().get();

    // A derived look-and-feel is an ordinary object: destroying it leaves the instance alone.
    {
        DerivedLookAndFeel derived;
        EXPECT_EQ (derived.regularFont.getTypefacePtr().get(), typeface);   // typefaces shared
    }
    EXPECT_EQ (PluginLookAndFeel::getInstance(), first);

    // Deleting the instance before the threads start means every thread races to create the next
    // one.
    PluginLookAndFeel::deleteInstance();

    // Many threads asking at once all get the one new instance.
    std::vector<PluginLookAndFeel*> seen (8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = PluginLookAndFeel::getInstance(); });
    for (auto& t : threads)
        t.join();

    ASSERT_NE (seen[0], nullptr);
    for (auto* p : seen)
        EXPECT_EQ (p, seen[0]);
    EXPECT_EQ (PluginLookAndFeel::getInstance(), seen[0]);
    EXPECT_EQ (seen[0]->regularFont.getTypefacePtr().get(), typeface);   // loaded once per process
}

//==============================================================================
TEST (PluginLookAndFeel, SvgButtonBackgroundsByState)
{
    auto* laf = PluginLookAndFeel::getInstance();
    auto button = cmn::createSvgButton (cmn::ResId::closeIcon, 1.0f);
    button->setLookAndFeel (laf);
    button->setSize (26, 26);
    const int x = 1, y = 13;   // left of the icon (edge indent 3), inside the rounded corners

    // In the normal state with no toggle the sampled pixel is transparent; hover, press and toggle
    // each fill it with the colour the test expects.
    EXPECT_EQ (snapshot (*button).getPixelAt (x, y).getAlpha(), 0);

    button->setState (juce::Button::buttonOver);
    expectColourNear (snapshot (*button).getPixelAt (x, y), juce::Colour (0xff233446));

    button->setState (juce::Button::buttonDown);
    expectColourNear (snapshot (*button).getPixelAt (x, y), juce::Colour (0xff192532));

    button->setState (juce::Button::buttonNormal);
    button->setToggleState (true, juce::dontSendNotification);
    expectColourNear (snapshot (*button).getPixelAt (x, y), juce::Colour (0xff192532));

    // Opaque drawable buttons always have a fill; a derived look-and-feel recolours it.
    button->setToggleState (false, juce::dontSendNotification);
    button->setOpaque (true);
    expectColourNear (snapshot (*button).getPixelAt (x, y), juce::Colour (0xff1d2a39));

    // With the derived look-and-feel the opaque fill becomes its custom colour, which shows the
    // fill is read through the getter.
    DerivedLookAndFeel derived;
    button->setLookAndFeel (&derived);
    expectColourNear (snapshot (*button).getPixelAt (x, y), juce::Colour (0xff112233));
    button->setLookAndFeel (nullptr);
}

TEST (PluginLookAndFeel, TextButtonFillAndOutline)
{
    auto* laf = PluginLookAndFeel::getInstance();
    juce::TextButton button;
    button.setLookAndFeel (laf);
    button.setSize (60, 29);

    // The fill is the base extra colour with its saturation scaled by 0.9; disabled, the alpha is
    // halved, and a tolerance of 2 allows for rounding.
    const auto expected = juce::Colour (0xff1d2a39).withMultipliedSaturation (0.9f);
    expectColourNear (snapshot (button).getPixelAt (30, 14), expected);

    button.setEnabled (false);
    expectColourNear (snapshot (button).getPixelAt (30, 14), expected.withMultipliedAlpha (0.5f), 2);
    button.setLookAndFeel (nullptr);
}

TEST (PluginLookAndFeel, PopupMenuFills)
{
    auto* laf = PluginLookAndFeel::getInstance();

    const auto background = paintInto (100, 40, [&] (juce::Graphics& g) { laf->drawPopupMenuBackground (g, 100, 40); });
    expectColourNear (background.getPixelAt (50, 20), juce::Colour (0xff17212b));
    // The edge pixel is the fill with a translucent colour laid over it.
    expectColourNear (background.getPixelAt (0, 20), juce::Colour (0xff17212b).overlaidWith (juce::Colour (0x40fcfcfc)));

    const juce::Rectangle<int> area (0, 0, 200, 24);
    const auto highlighted = paintInto (200, 24, [&] (juce::Graphics& g)
    {
        // By JUCE's argument order, this draws a non-separator item that is active and
        // highlighted, not ticked, with no submenu; a pixel near the top right must show the
        // highlight fill.
        laf->drawPopupMenuItem (g, area, false, true, true, false, false, "Item", {}, nullptr, nullptr);
    });
    expectColourNear (highlighted.getPixelAt (190, 3), juce::Colour (0xff202b36).brighter (0.05f));

    // A ticked item shows a filled dot, centred in the icon area.
    const auto ticked = paintInto (200, 24, [&] (juce::Graphics& g)
    {
        laf->drawPopupMenuItem (g, area, false, true, false, true, false, "Item", {}, nullptr, nullptr);
    });
    // Worked: iconLeft = 1 + min(5, 200 / 20) = 6, iconSize = round(22 / 1.3) = 17, so the sample
    // is at x = 6 + 8 = 14, y = 12.
    const int iconLeft = 1 + juce::jmin (5, 200 / 20);
    const int iconSize = juce::roundToInt (22.0f / 1.3f);
    expectColourNear (ticked.getPixelAt (iconLeft + iconSize / 2, 12), juce::Colour (0xfffcfcfc), 3);

    int w = 0, h = 0;
    laf->getIdealPopupMenuItemSize ("Item", false, 0, w, h);
    EXPECT_EQ (h, juce::roundToInt (laf->getPopupMenuFont().getHeight() * 1.5f));
    // A separator comes out 50 wide and 3 high, even though a standard item height of 30 is
    // passed.
    laf->getIdealPopupMenuItemSize ({}, true, 30, w, h);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 3);
}

TEST (PluginLookAndFeel, TooltipFill)
{
    auto* laf = PluginLookAndFeel::getInstance();
    const auto tip = paintInto (120, 24, [&] (juce::Graphics& g) { laf->drawTooltip (g, "Undo", 120, 24); });
    expectColourNear (tip.getPixelAt (6, 12), juce::Colour (0xff192532));
    // The outline is anti-aliased, so its pixel at x 0 is checked loosely, while (6, 12) must be
    // the inside fill.
    expectColourNear (tip.getPixelAt (0, 12), juce::Colour (0xff484848), 40);   // the outline, anti-aliased

    // For a tip at (10, 10) on an 800 by 600 area, the box is placed at (34, 16), to the right of
    // and below the point.
    const auto bounds = laf->getTooltipBounds ("Undo", { 10, 10 }, { 0, 0, 800, 600 });
    EXPECT_EQ (bounds.getX(), 34);
    EXPECT_EQ (bounds.getY(), 16);
}

TEST (PluginLookAndFeel, ComboBoxListOpensInsideTheEditor)
{
    auto* laf = PluginLookAndFeel::getInstance();
    cmn::DummyProcessor processor; // the smallest processor that can own an editor
    DummyEditor editor (processor);
    juce::ComboBox inside, outside;
    juce::Label label;
    editor.addAndMakeVisible (inside);

    // A combo box inside the editor opens its list in the editor; one without an editor gets no
    // parent component.
    EXPECT_EQ (laf->getOptionsForComboBoxPopupMenu (inside, label).getParentComponent(), &editor);
    EXPECT_EQ (laf->getOptionsForComboBoxPopupMenu (outside, label).getParentComponent(), nullptr);
    editor.removeChildComponent (&inside);
    processor.editorBeingDeleted (&editor);
}

TEST (PluginLookAndFeel, SliderThumbRadius)
{
    auto* laf = PluginLookAndFeel::getInstance();

    ThumbSlider fader;
    fader.setSliderStyle (juce::Slider::LinearHorizontal);
    fader.setSize (180, 30);
    // Worked: the 63-wide thumb image is scaled to the slider's 30-pixel height over the image's
    // 74, then halved, round(63 × 30 / 74 × 0.5) = round(12.77) = 13; a slider without an image
    // gets 12.
    EXPECT_EQ (laf->getSliderThumbRadius (fader), juce::roundToInt (63.0 * 30.0 / 74.0 * 0.5));

    juce::Slider plain (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    plain.setSize (180, 30);
    EXPECT_EQ (laf->getSliderThumbRadius (plain), 12);
}

TEST (PluginLookAndFeel, DocumentWindowButtons)
{
    auto* laf = PluginLookAndFeel::getInstance();

    // Each window button type is checked for its name and its painted background.
    for (auto [type, name] : { std::pair<int, const char*> { juce::DocumentWindow::closeButton, "close" },
                               { juce::DocumentWindow::minimiseButton, "minimise" },
                               { juce::DocumentWindow::maximiseButton, "maximise" } })
    {
        std::unique_ptr<juce::Button> button (laf->createDocumentWindowButton (type));
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getName(), juce::String (name));

        // Inside a window using this look-and-feel the background is the base colour, and the
        // close button turns red when hovered.
        juce::ResizableWindow window ("w", false);
        window.setLookAndFeel (laf);
        window.setSize (200, 100);
        // The qualified call uses Component's own add, putting the button straight into the window
        // rather than through any version the window class declares.
        window.Component::addAndMakeVisible (button.get());
        button->setBounds (0, 0, 36, 30);
        expectColourNear (snapshot (*button).getPixelAt (1, 1), juce::Colour (0xff17212b));
        button->setState (juce::Button::buttonOver);
        expectColourNear (snapshot (*button).getPixelAt (1, 1),
                          juce::String (name) == "close" ? juce::Colour (0xffe92539) : juce::Colour (0xff2c3847));
        window.Component::removeChildComponent (button.get());
        window.setLookAndFeel (nullptr);
    }

    // An id that is not a window button type gives no button.
    EXPECT_EQ (laf->createDocumentWindowButton (12345), nullptr);
}
