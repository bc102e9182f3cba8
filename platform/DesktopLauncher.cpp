/*
 * Opens http and https addresses and existing folders by starting xdg-open with an argument list,
 * and watches each started launcher for an early failing exit. openWebAddress and openFolder check
 * their input, then run() calls either the runner set with setRunner or spawn(). spawn() starts
 * the child with its standard streams on /dev/null and hands the pid and failure handler to
 * LauncherReaper. The reaper is created on first use on the message thread and polls every 250 ms
 * with a non-blocking waitpid. It stops its timer when no children remain, and calls a handler for
 * an error exit or a signal within failureWindowMs of the start.
 */
#include "platform/DesktopLauncher.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace quillet::platform
{
namespace
{
/** Collects the exit status of launchers that have finished, so none stays a zombie, and tells a
    launcher's failure handler when it exits with an error soon after its start. The host may
    ignore SIGCHLD (then the kernel reaps them, waitpid reports that there is nothing, and no
    failure can be seen). */
class LauncherReaper final : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    static void adopt (pid_t child, DesktopLauncher::FailureHandler onFailure)
    {
        // The timer that polls runs on the message thread, so a child started elsewhere is not
        // adopted, and its handler never hears of a later failure.
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            return;   // nobody to poll from: the host reaps it at the latest on exit

        // The reaper holds a reference to this pointer and clears it in its destructor, so once
        // DeletedAtShutdown has deleted it, a later adopt makes a new reaper instead of using the
        // deleted one.
        static LauncherReaper* instance = nullptr;
        if (instance == nullptr)
            instance = new LauncherReaper (instance);

        instance->children.push_back ({ child, juce::Time::getMillisecondCounter(), std::move (onFailure) });
        instance->startTimer (pollIntervalMs);
    }

private:
    static constexpr int pollIntervalMs = 250;

    struct Child
    {
        pid_t pid;
        juce::uint32 startMs;
        DesktopLauncher::FailureHandler onFailure;
    };

    explicit LauncherReaper (LauncherReaper*& slot) : self (slot) {}
    ~LauncherReaper() override { self = nullptr; }

    void timerCallback() override
    {
        std::vector<Child> running, failed;
        for (auto& child : children)
        {
            int status = 0;
            // A result of 0 means the child is still running. Its pid means it was reaped. -1, as
            // when the host ignores SIGCHLD, drops the child without a report.
            const auto result = ::waitpid (child.pid, &status, WNOHANG);
            if (result == 0)
            {
                running.push_back (std::move (child));
                continue;
            }

            // A non-zero exit code, or an end by a signal (WIFEXITED false), counts as failing.
            // Example: exit code 3 after 4000 ms is reported; the same exit after 12000 ms is
            // dropped silently.
            const bool failedExit = result == child.pid && ! (WIFEXITED (status) && WEXITSTATUS (status) == 0);
            // Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond
            // counter.
            const bool soon = juce::Time::getMillisecondCounter() - child.startMs <= (juce::uint32) DesktopLauncher::failureWindowMs;
            if (failedExit && soon && child.onFailure)
                failed.push_back (std::move (child));
        }

        // Children that ended, reported or not, are left out here, so each pid is waited for at
        // most once.
        children.swap (running);
        if (children.empty())
            stopTimer();

        // Last: a handler may open a dialog, or start another launcher.
        for (auto& child : failed)
            child.onFailure();
    }

    LauncherReaper*& self;
    std::vector<Child> children;
};

DesktopLauncher::Runner& customRunner()
{
    static DesktopLauncher::Runner runner;
    return runner;
}
} // namespace

bool DesktopLauncher::isWebAddress (const juce::String& address)
{
    // Rejects spaces, every control character (up to 0x20) and DEL anywhere in the text.
    for (auto c : address)
        if (c <= ' ' || c == 0x7f)
            return false;

    const auto scheme = address.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    if (scheme != "http" && scheme != "https")
        return false;

    // "scheme://" followed by a host: "http:foo" and "https:///x" have none.
    const auto rest = address.substring (scheme.length());
    if (! rest.startsWith ("://"))
        return false;

    const auto authority = rest.substring (3).upToFirstOccurrenceOf ("/", false, false)
                                             .upToFirstOccurrenceOf ("?", false, false)
                                             .upToFirstOccurrenceOf ("#", false, false);
    const auto host = authority.fromLastOccurrenceOf ("@", false, false)
                               .upToLastOccurrenceOf (":", false, false);
    return host.isNotEmpty();
}

bool DesktopLauncher::openWebAddress (const juce::String& address, FailureHandler onFailure)
{
    if (! isWebAddress (address))
    {
        if (onFailure)
            onFailure();
        return false;
    }

    return run ({ "xdg-open", address.toStdString() }, std::move (onFailure));
}

bool DesktopLauncher::openFolder (const juce::File& folder, FailureHandler onFailure)
{
    // An empty path is rejected before isDirectory is asked about it.
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
    {
        if (onFailure)
            onFailure();
        return false;
    }

    return run ({ "xdg-open", folder.getFullPathName().toStdString() }, std::move (onFailure));
}

DesktopLauncher::Runner DesktopLauncher::setRunner (Runner runner)
{
    return std::exchange (customRunner(), std::move (runner));
}

bool DesktopLauncher::run (const std::vector<std::string>& argv, FailureHandler onFailure)
{
    // A custom runner reports only whether it started. It never gets the handler, so late failures
    // are not reported through it.
    const bool started = customRunner() ? customRunner() (argv) : spawn (argv, onFailure);
    if (! started && onFailure)
        onFailure();
    return started;
}

bool DesktopLauncher::spawn (const std::vector<std::string>& argv, FailureHandler onLateFailure)
{
    if (argv.empty())
        return false;

    // posix_spawnp needs a null-terminated array of char pointers. These point into argv's
    // strings, which outlive the call.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back (const_cast<char*> (a.c_str()));
    args.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The launcher's input and output go to /dev/null, so nothing it prints reaches the host's
    // streams.
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

    // The child gets default signal handling and no signal mask of the host's threads.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    // posix_spawnp looks args[0] up in PATH. rc is an error number, and 0 means the child started.
    const int rc = ::posix_spawnp (&child, args[0], &actions, &attributes, args.data(), environ);

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    if (rc != 0)
        return false;

    // The handler goes to the reaper only after a successful start. When the start fails, run()
    // calls it instead.
    LauncherReaper::adopt (child, std::move (onLateFailure));
    return true;
}
} // namespace quillet::platform
