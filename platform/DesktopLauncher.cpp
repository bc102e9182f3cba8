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
/** Collects the exit status of launchers that have finished, so none stays a zombie. The host
    may ignore SIGCHLD (then the kernel reaps them and waitpid reports that there is nothing). */
class LauncherReaper final : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    static void adopt (pid_t child)
    {
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            return;   // nobody to poll from: the host reaps it at the latest on exit

        static LauncherReaper* instance = nullptr;
        if (instance == nullptr)
            instance = new LauncherReaper (instance);

        instance->children.push_back (child);
        instance->startTimer (250);
    }

private:
    explicit LauncherReaper (LauncherReaper*& slot) : self (slot) {}
    ~LauncherReaper() override { self = nullptr; }

    void timerCallback() override
    {
        std::vector<pid_t> running;
        for (auto child : children)
            if (::waitpid (child, nullptr, WNOHANG) == 0)
                running.push_back (child);

        children.swap (running);
        if (children.empty())
            stopTimer();
    }

    LauncherReaper*& self;
    std::vector<pid_t> children;
};

DesktopLauncher::Runner& customRunner()
{
    static DesktopLauncher::Runner runner;
    return runner;
}
} // namespace

bool DesktopLauncher::isWebAddress (const juce::String& address)
{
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

bool DesktopLauncher::openWebAddress (const juce::String& address)
{
    if (! isWebAddress (address))
        return false;

    return run ({ "xdg-open", address.toStdString() });
}

bool DesktopLauncher::openFolder (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return false;

    return run ({ "xdg-open", folder.getFullPathName().toStdString() });
}

DesktopLauncher::Runner DesktopLauncher::setRunner (Runner runner)
{
    return std::exchange (customRunner(), std::move (runner));
}

bool DesktopLauncher::run (const std::vector<std::string>& argv)
{
    if (auto& runner = customRunner())
        return runner (argv);

    return spawn (argv);
}

bool DesktopLauncher::spawn (const std::vector<std::string>& argv)
{
    if (argv.empty())
        return false;

    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back (const_cast<char*> (a.c_str()));
    args.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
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
    const int rc = ::posix_spawnp (&child, args[0], &actions, &attributes, args.data(), environ);

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    if (rc != 0)
        return false;

    LauncherReaper::adopt (child);
    return true;
}
} // namespace quillet::platform
