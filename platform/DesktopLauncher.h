#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

namespace quillet::platform
{
/** Opens web addresses and folders with the desktop's default application.

    The text never reaches a shell: `xdg-open` is started with posix_spawnp and an argument list,
    so quotes, `$(...)` or backticks in a path or an address are just characters of that one
    argument. Only http and https addresses with a host are opened, and only folders that exist.
    Finished launchers are reaped on the message thread. Message thread only.

    A launch can fail where the user cannot see it: xdg-open missing, or exiting with an error
    because no application takes the address. The open calls take a handler for that, called on
    the message thread when the launch fails: at once (before the call returns false) when nothing
    could be started, or later, without blocking the caller, when the launcher exits with an error
    or a signal within failureWindowMs of its start. A launcher still running after that has handed
    the item to an application (some stay until it closes): how it ends is not reported. */
class DesktopLauncher
{
public:
    /** Starts a program (argv[0], looked up in PATH) with its arguments; true when it started. */
    using Runner = std::function<bool (const std::vector<std::string>& argv)>;

    /** Told that a launch failed (see above). Message thread. */
    using FailureHandler = std::function<void()>;

    /** How long after its start a launcher's failing exit is still reported. */
    static constexpr int failureWindowMs = 10000;

    /** True for an http or https address with a host and no blanks or control characters. */
    static bool isWebAddress (const juce::String& address);

    /** Opens a web address in the default browser; false (and nothing started) when the address
        is not a web address or the launcher could not be started. onFailure, when given, is called
        in both of those cases and when the launcher fails later. */
    static bool openWebAddress (const juce::String& address, FailureHandler onFailure = {});

    /** Opens a folder in the file manager; false when it is not an existing folder or the launcher
        could not be started. onFailure as for openWebAddress. */
    static bool openFolder (const juce::File& folder, FailureHandler onFailure = {});

    /** Replaces how programs are started, so tests can record instead of launching; an empty
        runner restores the default. Returns the runner that was in place. */
    static Runner setRunner (Runner runner);

    /** The default runner: posix_spawnp with the given argument list, output to /dev/null. A
        failure handler, when given, hears of an error exit within failureWindowMs. */
    static bool spawn (const std::vector<std::string>& argv, FailureHandler onLateFailure = {});

private:
    static bool run (const std::vector<std::string>& argv, FailureHandler onFailure);
};
} // namespace quillet::platform
