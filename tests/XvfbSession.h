#pragma once

// A private X server for interface tests: starts `Xvfb :N` on a free display number, points
// DISPLAY at it and stops it when the process exits.
//
// Call XvfbSession::ensure() before anything touches the X display (JUCE opens it once, on first
// use, and never retries), typically in a fixture's SetUpTestSuite, and skip when it returns false:
//
//     static void SetUpTestSuite() { available = quillet::test::XvfbSession::ensure(); }
//     void SetUp() override { if (! available) GTEST_SKIP() << "Xvfb is not available"; }
//
// A bare server runs no window manager, so atoms such as WM_STATE do not exist until a client
// makes them. JUCE installs no X error handler inside a plug-in (only in a standalone application),
// and Xlib's default one ends the process at any protocol error. The session installs a handler
// that ignores protocol errors, unless asked to keep Xlib's default (ProtocolErrors::fatal), as a
// test of what a host that keeps it goes through must.
//
// The server lives until static destruction, after main() has returned and JUCE has closed its
// display connection, so nothing talks to a server that is already gone. A process that crashes
// or is killed leaves no server behind: the session holds a connection of its own, and the server
// (started with -terminate) ends when its last client is gone.

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillet::test
{
class XvfbSession
{
public:
    /** What an X protocol error does to the process: nothing, or (Xlib's default handler kept)
        end it. */
    enum class ProtocolErrors { ignored, fatal };

    /** Starts the server once per process; true when a display is ready. The first call decides
        the size and the error handling. */
    static bool ensure (int width = 1280, int height = 1024, ProtocolErrors errors = ProtocolErrors::ignored)
    {
        static XvfbSession session (width, height, errors);
        return session.running();
    }

    /** The display number in use, or -1. */
    static int displayNumber() { return current(); }

    XvfbSession (const XvfbSession&) = delete;
    XvfbSession& operator= (const XvfbSession&) = delete;

    ~XvfbSession()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            int status = 0;
            ::waitpid (pid, &status, 0);
        }
        current() = -1;
    }

private:
    XvfbSession (int width, int height, ProtocolErrors errors)
    {
        const std::string screen = std::to_string (width) + "x" + std::to_string (height) + "x24";
        // Far from :0, which JUCE falls back to when DISPLAY is unset: a test process without a
        // server of its own must find none there.
        const int first = 100 + (int) (::getpid() % 400);

        for (int attempt = 0; attempt < 40 && pid <= 0 && ! missing; ++attempt)
        {
            const int n = first + attempt;
            if (exists ("/tmp/.X11-unix/X" + std::to_string (n)) || exists ("/tmp/.X" + std::to_string (n) + "-lock"))
                continue;

            if (start (n, screen))
            {
                current() = n;
                ::setenv ("DISPLAY", (":" + std::to_string (n)).c_str(), 1);
                if (errors == ProtocolErrors::ignored)
                    ignoreProtocolErrors();
                holdConnection (n);
            }
        }
    }

    bool running() const { return pid > 0; }

    static void ignoreProtocolErrors()
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        if (void* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
            if (auto set = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler")))
                set ([] (void*, void*) { return 0; });
    }

    /** The server runs with -terminate: it ends when its last client goes. This connection is
        held until the process ends, so the server lives exactly as long as this process, even
        one that crashes or is killed before static destruction. */
    static void holdConnection (int n)
    {
        using OpenDisplay = void* (*) (const char*);

        if (void* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
            if (auto open = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay")))
                open ((":" + std::to_string (n)).c_str());
    }

    static int& current()
    {
        static int n = -1;
        return n;
    }

    /** The process that holds display n's lock file (the server writes its pid there), or -1. A
        socket alone does not tell whose server it is: another test process may have started one
        on the same number a moment earlier, and ours then quits. */
    static pid_t lockHolder (int n)
    {
        std::ifstream lock ("/tmp/.X" + std::to_string (n) + "-lock");
        long holder = -1;
        return lock >> holder ? (pid_t) holder : (pid_t) -1;
    }

    static bool exists (const std::string& path)
    {
        struct stat st;
        return ::stat (path.c_str(), &st) == 0;
    }

    bool start (int n, const std::string& screen)
    {
        const std::string name = ":" + std::to_string (n);
        const char* args[] = { "Xvfb", name.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-terminate", nullptr };

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

        pid_t child = -1;
        const int rc = ::posix_spawnp (&child, "Xvfb", &actions, nullptr, const_cast<char* const*> (args), environ);
        posix_spawn_file_actions_destroy (&actions);

        if (rc != 0)
        {
            missing = true;   // no Xvfb on this machine
            return false;
        }

        const std::string socket = "/tmp/.X11-unix/X" + std::to_string (n);
        for (int waited = 0; waited < 100; ++waited)   // up to 5 s
        {
            int status = 0;
            if (::waitpid (child, &status, WNOHANG) == child)
                return false;   // it quit: the display was taken meanwhile

            if (exists (socket) && lockHolder (n) == child)
            {
                pid = child;
                return true;
            }

            ::usleep (50000);
        }

        ::kill (child, SIGTERM);
        ::waitpid (child, nullptr, 0);
        return false;
    }

    pid_t pid = -1;
    bool missing = false;
};
} // namespace quillet::test
