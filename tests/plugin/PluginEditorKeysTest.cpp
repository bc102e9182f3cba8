// Values typed into the editor's value boxes in a host not built on JUCE (RawEditorHost.h), both
// formats, with the plug-in active as a host runs it: a value box takes typed digits and Return
// after a click into it, and still does after the editor's own buttons were clicked (Bypass on
// and off, B then A) and after the editor was closed and opened again. Real X input under Xvfb.
#include "RawEditorHost.h"
#include "XInput.h"

namespace
{
using namespace quillet::test;

// Where the default 1024 x 800 editor shows them (its layout: the control panel hangs from the
// top centre of the spectrum under the 30-pixel toolbar).
const juce::Point<int> bassBox (420, 240), bypassSwitch (230, 785), aButton (257, 15), bButton (283, 15), powerLed (649, 69);

class PluginEditorKeys : public RawEditorHostTest<XvfbSession::ProtocolErrors::ignored>
{
protected:
    std::unique_ptr<HostParentWindow> openLaidOutEditor()
    {
        auto parent = openEditor();
        parent->takeFocus();
        host->runFor (*parent, 500);   // drawn and laid out
        return parent;
    }

    /** Double-clicks the Bass box, types the value and Return; true once the host sees it. */
    bool typeBass (HostParentWindow& parent, int value)
    {
        if (! (XInput::moveTo (bassBox) && XInput::xdotool ({ "click", "--repeat", "2", "--delay", "80", "1" })))
            return false;
        host->runFor (parent, 200);
        if (! (XInput::type (juce::String (value)) && XInput::key ("Return")))
            return false;
        const auto expected = normalised (bassParam, (float) value);
        const bool seen = host->runUntil (parent, [&] { return std::abs (host->parameter (bassParam) - expected) < 1.0e-4f; }, 5000);
        if (! seen)
            ADD_FAILURE() << "bass " << host->parameter (bassParam) << ", not " << expected;
        return seen;
    }

    void clickThenWait (HostParentWindow& parent, juce::Point<int> where)
    {
        ASSERT_TRUE (XInput::click (where));
        host->runFor (parent, 250);
    }
};

TEST_P (PluginEditorKeys, AValueBoxTakesTypedValuesAfterTheEditorsOwnButtonsAndAfterReopening)
{
    host->activate (48000.0, 512);
    auto parent = openLaidOutEditor();
    ASSERT_TRUE (typeBass (*parent, 3));

    clickThenWait (*parent, powerLed);
    clickThenWait (*parent, powerLed);
    ASSERT_TRUE (typeBass (*parent, 4)) << "after two clicks on the power light";

    clickThenWait (*parent, bypassSwitch);
    EXPECT_EQ (host->parameter (bypassParam), 1.0f);
    clickThenWait (*parent, bypassSwitch);
    EXPECT_EQ (host->parameter (bypassParam), 0.0f);
    ASSERT_TRUE (typeBass (*parent, 5)) << "after Bypass on and off";

    clickThenWait (*parent, bButton);
    clickThenWait (*parent, aButton);
    ASSERT_TRUE (typeBass (*parent, 7)) << "after B then A";

    host->close();
    host->runFor (*parent, 200);
    parent = openLaidOutEditor();
    EXPECT_TRUE (typeBass (*parent, 9)) << "in the reopened editor";
    host->close();
    host->runFor (*parent, 100);
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginEditorKeys, testing::Values (Format::vst3, Format::vst2), formatName);
} // namespace
