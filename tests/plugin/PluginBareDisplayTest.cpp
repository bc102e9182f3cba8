// The built plug-ins' editor in a host that keeps Xlib's default error handler, on a bare X server
// (no window manager, so none of the window-manager atoms exists). That handler ends the process
// at the first protocol error, so this test process must not install one of its own: a property
// set or read under a missing atom (atom 0, a BadAtom error) ends the test program, and ctest
// reports it with Xlib's "X Error of failed request" on the error output.
//
// Both builds share the windowing code (each carries the same mended JUCE); the VST 3 build is the
// one hosted here. JUCE's own VST 2.4 hosting, which this test host would use for the other,
// clears the plug-in's window from its own connection while painting, and that request can reach
// the server after the plug-in has destroyed the window on closing (a BadWindow of the host's
// making, which the same handler turns fatal).
#include "HostedQuillet.h"
#include "TempFolder.h"
#include "XvfbSession.h"

namespace
{
using namespace quillet::test;

class PluginBareDisplay : public HostedQuilletTest
{
public:
    static void SetUpTestSuite()
    {
        displayReady = XvfbSession::ensure (1280, 1024, XvfbSession::ProtocolErrors::fatal);
    }

protected:
    void SetUp() override
    {
        if (! displayReady)
            GTEST_SKIP() << "Xvfb is not available";
        HostedQuilletTest::SetUp();
    }

    static inline bool displayReady = false;
    ScopedTempHome home;
};

TEST_P (PluginBareDisplay, EditorOpensAndClosesWithXlibsDefaultErrorHandler)
{
    std::unique_ptr<juce::AudioProcessorEditor> window (instance().createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    window->setTopLeftPosition (20, 20);
    window->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton);
    window->setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return window->isShowing(); }, 5000));

    // Long enough for the server's answers to the window's requests to be read (the message loop
    // reads the connection whenever data arrives), and for the plug-in's editor to lay out, open
    // its OpenGL context and draw.
    pumpFor (500);
    EXPECT_FALSE (window->getPeer()->isMinimised());

    window.reset();
    pumpFor (100);
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginBareDisplay, testing::Values (Format::vst3), formatName);
} // namespace
