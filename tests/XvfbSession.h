#pragma once

// A private X server for interface tests: starts Xvfb on a display number it picks itself, points
// DISPLAY at it and stops it when the process exits.
//
// Call XvfbSession::ensure() before anything touches the X display (JUCE opens it once, on first
// use, and never retries), typically in a fixture's SetUpTestSuite, and skip when it returns false:
//
//     static void SetUpTestSuite() { available = quillet::test::XvfbSession::ensure(); }
//     void SetUp() override { if (! available) GTEST_SKIP() << "Xvfb is not available"; }
//
// A bare server runs no window manager, so atoms such as WM_STATE do not exist and some of JUCE's
// property requests fail; JUCE installs no X error handler inside a plug-in (only in a standalone
// application), and Xlib's default one ends the process. The session installs a handler that
// ignores protocol errors, as a desktop session with a window manager would never raise them.
//
// The server lives until static destruction, after main() has returned and JUCE has closed its
// display connection, so nothing talks to a server that is already gone. A process that crashes
// or is killed leaves no server behind: the session holds a connection of its own, and the server
// (started with -terminate) ends when its last client is gone.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillet::test
{
class XvfbSession
{
public:
    /** Starts the server once per process; true when a display is ready. */
    static bool ensure (int width = 1280, int height = 1024)
    {
        static XvfbSession session (width, height);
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
    XvfbSession (int width, int height)
    {
        const std::string screen = std::to_string (width) + "x" + std::to_string (height) + "x24";
        const int n = start (screen);

        if (n >= 0)
        {
            current() = n;
            ::setenv ("DISPLAY", (":" + std::to_string (n)).c_str(), 1);
            ignoreProtocolErrors();
            holdConnection (n);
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

    /** Starts the server and returns its display number, or -1. The server picks a free number
        itself (-displayfd): it takes the number's lock file atomically and reports the number once
        it accepts clients, so test processes started side by side never end up on one server. */
    int start (const std::string& screen)
    {
        int fds[2];
        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return -1;

        constexpr int serverFd = 3;
        if (fds[1] == serverFd)   // keep dup2 below from being a no-op that leaves close-on-exec set
        {
            const int moved = ::fcntl (fds[1], F_DUPFD_CLOEXEC, serverFd + 1);
            ::close (fds[1]);
            fds[1] = moved;
        }

        const std::string fdText = std::to_string (serverFd);
        const char* args[] = { "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(),
                               "-nolisten", "tcp", "-terminate", nullptr };

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], serverFd);

        pid_t child = -1;
        const int rc = fds[1] >= 0 ? ::posix_spawnp (&child, "Xvfb", &actions, nullptr, const_cast<char* const*> (args), environ)
                                   : EMFILE;
        posix_spawn_file_actions_destroy (&actions);
        ::close (fds[1]);

        if (rc != 0)
        {
            ::close (fds[0]);
            missing = rc == ENOENT;   // no Xvfb on this machine
            return -1;
        }

        const std::string number = readLine (fds[0], 10000);
        ::close (fds[0]);

        if (number.empty())   // it quit, or never became ready
        {
            ::kill (child, SIGTERM);
            ::waitpid (child, nullptr, 0);
            return -1;
        }

        pid = child;
        return std::atoi (number.c_str());
    }

    /** The first line written to fd within the time limit, without its newline; "" on end of file
        or time-out. */
    static std::string readLine (int fd, int timeoutMs)
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (text.find ('\n') == std::string::npos)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return {};

            pollfd ready { fd, POLLIN, 0 };
            const int polled = ::poll (&ready, 1, (int) left);
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled <= 0)
                return {};

            char buffer[32];
            const auto got = ::read (fd, buffer, sizeof (buffer));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return {};

            text.append (buffer, (size_t) got);
        }

        return text.substr (0, text.find ('\n'));
    }

    pid_t pid = -1;
    bool missing = false;
};
} // namespace quillet::test
