// The editor's parent window destroyed by the host (or from outside, `xdotool windowclose`) before
// the plug-in is told that its view is gone. Some hosts tear their window down first; the
// plug-in's own windows go with it, and any X request of the plug-in's on them fails with
// BadWindow. The host here keeps Xlib's default error handler, which ends the process at the
// first protocol error that reaches it, as a GTK host's handler does: the test program must
// outlive the plug-in's timers, painting and clean-up on a window that is gone, and the plug-in
// must open its editor again afterwards.
#include "RawEditorHost.h"

namespace
{
using namespace quillet::test;

class PluginParentWindowGone : public RawEditorHostTest<XvfbSession::ProtocolErrors::fatal>
{
};

TEST_P (PluginParentWindowGone, HostSurvivesItsWindowDestroyedBeforeTheViewIsRemoved)
{
    auto parent = openEditor();
    // Long enough for the editor to draw and for its timers to poll the window a few times.
    host->runFor (*parent, 500);

    parent->destroy();
    // The plug-in's timers, repaints and OpenGL frames meet a window that is gone.
    host->runFor (*parent, 1500);

    host->close();
    host->runFor (*parent, 300);

    // The editor was cleaned up and opens again, drawn in a new parent.
    auto again = openEditor();
    host->runFor (*again, 300);
    const auto bounds = again->childBounds();
    ASSERT_TRUE (bounds.has_value());
    EXPECT_GE (bounds->getWidth(), 1024);
    host->close();
    host->runFor (*again, 100);
}

TEST_P (PluginParentWindowGone, HostSurvivesItsWindowDestroyedWhileTheEditorIsBusy)
{
    // Destroyed at once after opening, while the editor is still laying out and making its
    // OpenGL context, then the view removed at once as well.
    auto parent = openEditor();
    parent->destroy();
    host->close();
    host->runFor (*parent, 1000);
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginParentWindowGone, testing::Values (Format::vst3, Format::vst2), formatName);
} // namespace
