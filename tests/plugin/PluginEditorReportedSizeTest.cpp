// The editor's size as a host not built on JUCE learns it: the size the plug-in reports before
// opening (the host sizes its container from it), after opening, and every resize it asks for
// (audioMasterSizeWindow for VST 2.4, resizeView for VST 3) must be the size of the window the
// editor shows in, whichever the host asks first.
//
// Ardour 7.3 makes its VST 2.4 container 6 px taller than every size the plug-in reports or asks
// for (1024x806 for 1024x800, 1024x856 for 1024x850) and shows its own black background below:
// its own way, not a size of ours. Following that container would grow the editor by 6 px at
// each request.
#include "RawEditorHost.h"

namespace
{
using namespace quillet::test;

using PluginEditorReportedSize = RawEditorHostTest<XvfbSession::ProtocolErrors::ignored>;

TEST_P (PluginEditorReportedSize, EverySizeTheEditorReportsIsTheSizeOfItsWindow)
{
    struct Case
    {
        const char* what;
        bool askSizeFirst;
    };
    // A host that sizes its container from the size asked before opening, and one that opens the
    // editor in a 1x1 window first and sizes it from what it learns after (Ardour's VST 2.4 way).
    // Each twice per instance: the first opening, and one after the editor was closed.
    const Case cases[] = { { "size asked first", true }, { "opened first", false },
                           { "size asked first, again", true }, { "opened first, again", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        host->sizes.clear();

        const auto first = c.askSizeFirst ? host->reportedSize() : juce::Point<int> (1, 1);
        ASSERT_GT (first.x, 0);
        HostParentWindow parent (first.x, first.y);
        ASSERT_TRUE (host->open (parent.id(), c.askSizeFirst));
        if (! c.askSizeFirst)
        {
            const auto learnt = host->reportedSize();
            XResizeWindow (parent.connection(), parent.id(), (unsigned) learnt.x, (unsigned) learnt.y);
            XSync (parent.connection(), False);
        }
        ASSERT_TRUE (host->runUntil (parent, [&] { return parent.childBounds().has_value(); }));
        host->runFor (parent, 500); // the editor lays out and draws; late resize requests come in

        const auto shown = parent.childBounds();
        ASSERT_TRUE (shown.has_value());
        EXPECT_EQ (shown->getPosition(), juce::Point<int>());
        EXPECT_EQ (shown->getBottomRight(), juce::Point<int> (1024, 800)) << "the default size";
        EXPECT_EQ (host->reportedSize(), shown->getBottomRight()) << "the size reported now";
        for (const auto& s : host->sizes)
            EXPECT_EQ (s.size, shown->getBottomRight()) << s.source;

        host->close();
        host->runFor (parent, 100);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginEditorReportedSize, testing::Values (Format::vst2, Format::vst3), formatName);
} // namespace
