// The X errors a plug-in keeps from its host's error handler on its own connection (the host's
// handler, Xlib's default one here, would end the process): those that can only mean a window
// that is gone go quietly, those that can also be a fault of ours are written to stderr, once for
// each pair of error code and request code. The errors are provoked on the connection of the
// JUCE this program is built with, which is the same mended JUCE the plug-ins carry, and this
// test program is no standalone application: JUCE treats it as a plug-in.
#include "XvfbSession.h"

#include <gtest/gtest.h>
// JUCE's own X11 classes, for its connection.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XShm.h>

#include <cstdio>
#include <unistd.h>

namespace
{
using quillet::test::XvfbSession;

/** What the process writes to stderr while it lives, kept in a file. */
class CapturedStderr
{
public:
    CapturedStderr()
    {
        std::fflush (stderr);
        saved = ::dup (STDERR_FILENO);
        ::dup2 (::fileno (file), STDERR_FILENO);
    }

    ~CapturedStderr() { restore(); std::fclose (file); }

    juce::String text()
    {
        restore();
        std::rewind (file);
        juce::MemoryOutputStream out;
        char buffer[4096];
        for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), file)) > 0;)
            out.write (buffer, n);
        return out.toString();
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush (stderr);
        ::dup2 (saved, STDERR_FILENO);
        ::close (saved);
        saved = -1;
    }

    std::FILE* file = std::tmpfile();
    int saved = -1;
};

TEST (X11KeptErrors, FaultsAreReportedOncePerErrorAndRequestAndGoneWindowsQuietly)
{
    // Xlib's default handler: an error that reached it would end this program.
    if (! XvfbSession::ensure (1280, 1024, XvfbSession::ProtocolErrors::fatal))
        GTEST_SKIP() << "Xvfb is not available";

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (display, nullptr);

    int shmOpcode = 0, shmEvent = 0, shmError = 0;
    const bool haveShm = XQueryExtension (display, "MIT-SHM", &shmOpcode, &shmEvent, &shmError) != 0;

    CapturedStderr captured;
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        const auto root = DefaultRootWindow (display);
        const auto unmapped = XCreateSimpleWindow (display, root, 0, 0, 10, 10, 0, 0, 0);
        const auto unused = unmapped + 4096; // an id of our range that names nothing

        // A focus on a window that is not viewable: BadMatch, twice, then on another request.
        XSetInputFocus (display, unmapped, RevertToParent, CurrentTime);
        XSetInputFocus (display, unmapped, RevertToParent, CurrentTime);
        XReparentWindow (display, unmapped, unmapped, 0, 0); // a window into itself: BadMatch
        XFreePixmap (display, unused);                        // BadPixmap
        XMapWindow (display, unused);                         // BadWindow: a gone window, quiet
        if (haveShm)
        {
            XShmSegmentInfo segment {};
            segment.shmseg = unused;
            XShmDetach (display, &segment); // BadShmSeg, an extension's error
        }

        XSync (display, False);
        XDestroyWindow (display, unmapped);
        XSync (display, False);
    }

    const auto text = captured.text();
    SCOPED_TRACE (text.toStdString());

    // The lines reporting an error code on a request (major opcode).
    auto lines = [&] (int error, int request)
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (text))
            n += line.startsWith ("X error " + juce::String (error) + " (")
                 && line.contains (") on request " + juce::String (request) + ".") ? 1 : 0;
        return n;
    };
    EXPECT_EQ (lines (BadMatch, X_SetInputFocus), 1);
    EXPECT_EQ (lines (BadMatch, X_ReparentWindow), 1);
    EXPECT_EQ (lines (BadPixmap, X_FreePixmap), 1);
    if (haveShm)
        EXPECT_EQ (lines (shmError, shmOpcode), 1);
    EXPECT_EQ (lines (BadWindow, X_MapWindow), 0);
    EXPECT_EQ (juce::StringArray::fromLines (text).size() - (text.endsWithChar ('\n') ? 1 : 0), haveShm ? 4 : 3)
        << "one line for each pair, nothing else";
}
} // namespace
