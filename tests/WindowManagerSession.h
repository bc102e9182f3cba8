#pragma once

// A real window manager on the test's private display (XvfbSession): openbox, a stacking one with
// a pager's maximise and restore, or i3, a tiling one that gives each window the size of its tile.
// The manager runs as a child of the test, with a configuration of its own in a temporary folder,
// and is stopped (by its process id) when the session ends. Link X11.

#include "TestSupport.h"
#include "XvfbSession.h"

#include <juce_core/juce_core.h>

#include <csignal>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>

namespace quillet::test
{
class WindowManagerSession
{
public:
    enum class Kind { openbox, i3 };

    /** Starts the manager on the current display and waits until it manages windows; check
        isRunning(). */
    explicit WindowManagerSession (Kind k) : kind (k)
    {
        const juce::String name = kind == Kind::openbox ? "openbox" : "i3";
        const juce::File program ("/usr/bin/" + name);
        if (! program.existsAsFile() || XvfbSession::displayNumber() < 0)
            return;

        config.getFile().createDirectory();
        juce::StringArray command { program.getFullPathName() };
        if (kind == Kind::openbox)
        {
            // Openbox's defaults, with its own key bindings and no menu or autostart.
            const auto rc = config.getFile().getChildFile ("rc.xml");
            rc.replaceWithText ("<?xml version=\"1.0\"?>\n"
                                "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                                "  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>\n"
                                "  <placement><policy>Smart</policy></placement>\n"
                                "  <keyboard>\n"
                                "    <keybind key=\"W-Up\"><action name=\"Maximize\"/></keybind>\n"
                                "    <keybind key=\"W-Down\"><action name=\"Unmaximize\"/></keybind>\n"
                                "  </keyboard>\n"
                                "</openbox_config>\n");
            command.addArray ({ "--config-file", rc.getFullPathName(), "--sm-disable" });
        }
        else
        {
            // A bare i3: no bar, no borders, windows tiled side by side.
            const auto file = config.getFile().getChildFile ("i3.conf");
            file.replaceWithText ("# i3 config file (v4)\n"
                                  "font pango:monospace 8\n"
                                  "default_border none\n"
                                  "default_floating_border none\n"
                                  "workspace_layout default\n"
                                  "default_orientation horizontal\n"
                                  "focus_follows_mouse no\n");
            command.addArray ({ "-c", file.getFullPathName() });
        }

        if (process.start (command, 0))
            running = pumpUntil ([this] { return managerName().isNotEmpty() || ! process.isRunning(); }, 10000)
                   && process.isRunning();
    }

    ~WindowManagerSession()
    {
        stop();
    }

    /** Ends the manager; the windows it managed stay on the display, unmanaged. */
    void stop()
    {
        if (! process.isRunning())
            return;
        process.kill();
        pumpUntil ([this] { return ! process.isRunning(); }, 5000);
        running = false;
    }

    bool isRunning() const { return running; }

    /** What the running manager calls itself (_NET_SUPPORTING_WM_CHECK's _NET_WM_NAME), or "". */
    static juce::String managerName()
    {
        ::Display* d = XOpenDisplay (nullptr);
        if (d == nullptr)
            return {};
        juce::String name;
        const auto check = windowProperty (d, DefaultRootWindow (d), "_NET_SUPPORTING_WM_CHECK");
        if (check != 0)
        {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty (d, check, XInternAtom (d, "_NET_WM_NAME", False), 0, 64, False,
                                    XInternAtom (d, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success
                && data != nullptr)
            {
                name = juce::String::fromUTF8 ((const char*) data, (int) count);
                XFree (data);
            }
        }
        XCloseDisplay (d);
        return name;
    }

    /** A property holding one window id, or 0. */
    static ::Window windowProperty (::Display* d, ::Window w, const char* property)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        ::Window result = 0;
        if (XGetWindowProperty (d, w, XInternAtom (d, property, False), 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data)
                == Success
            && data != nullptr)
        {
            if (count == 1 && format == 32)
                result = (::Window) *(unsigned long*) data;
            XFree (data);
        }
        return result;
    }

    const Kind kind;

private:
    juce::TemporaryFile config;
    juce::ChildProcess process;
    bool running = false;
};

/** A top-level window as the window manager and the other programs see it, through a connection
    of the test's own. */
class ForeignWindow
{
public:
    explicit ForeignWindow (::Window w) : display (XOpenDisplay (nullptr)), window (w) {}
    ~ForeignWindow()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    ForeignWindow (const ForeignWindow&) = delete;
    ForeignWindow& operator= (const ForeignWindow&) = delete;

    ::Display* getDisplay() const { return display; }
    ::Window getWindow() const { return window; }

    /** WM_NORMAL_HINTS' minimum and maximum size (each only where the hints carry it). */
    struct SizeLimits
    {
        std::optional<juce::Point<int>> minimum, maximum;
    };

    SizeLimits sizeLimits() const
    {
        SizeLimits limits;
        XSizeHints hints {};
        long supplied = 0;
        if (display == nullptr || ! XGetWMNormalHints (display, window, &hints, &supplied))
            return limits;
        if ((hints.flags & PMinSize) != 0)
            limits.minimum = juce::Point<int> (hints.min_width, hints.min_height);
        if ((hints.flags & PMaxSize) != 0)
            limits.maximum = juce::Point<int> (hints.max_width, hints.max_height);
        return limits;
    }

    /** The window's bounds on the screen, as the server has them now. */
    juce::Rectangle<int> screenBounds() const
    {
        XWindowAttributes a {};
        if (display == nullptr || ! XGetWindowAttributes (display, window, &a))
            return {};
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
        return { x, y, a.width, a.height };
    }

    /** Whether _NET_WM_STATE holds the atom. */
    bool hasState (const char* state) const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        const auto wanted = XInternAtom (display, state, False);
        if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                                &type, &format, &count, &after, &data) == Success
            && data != nullptr)
        {
            for (unsigned long i = 0; i < count; ++i)
                found = found || ((Atom*) data)[i] == wanted;
            XFree (data);
        }
        return found;
    }

    /** Asks the window manager to add (1) or remove (0) both maximised states, as a pager or a
        task bar does: a _NET_WM_STATE client message to the root window. */
    void requestMaximised (bool maximised) const
    {
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom (display, "_NET_WM_STATE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = maximised ? 1 : 0;
        e.xclient.data.l[1] = (long) XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
        e.xclient.data.l[2] = (long) XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
        e.xclient.data.l[3] = 2; // from a pager
        XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush (display);
    }

    /** Starts counting the window's ConfigureNotify events (every change of its size or place). */
    void watchConfigures()
    {
        XSelectInput (display, window, StructureNotifyMask);
        XSync (display, False);
        configures();
    }

    /** The ConfigureNotify events that came since the last call. */
    int configures()
    {
        int n = 0;
        XSync (display, False);
        XEvent e;
        while (XCheckWindowEvent (display, window, StructureNotifyMask, &e))
            n += e.type == ConfigureNotify ? 1 : 0;
        return n;
    }

private:
    ::Display* display;
    ::Window window;
};
} // namespace quillet::test
