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
    Finished launchers are reaped on the message thread. Message thread only. */
class DesktopLauncher
{
public:
    /** Starts a program (argv[0], looked up in PATH) with its arguments; true when it started. */
    using Runner = std::function<bool (const std::vector<std::string>& argv)>;

    /** True for an http or https address with a host and no blanks or control characters. */
    static bool isWebAddress (const juce::String& address);

    /** Opens a web address in the default browser; false (and nothing started) when the address
        is not a web address or the launcher could not be started. */
    static bool openWebAddress (const juce::String& address);

    /** Opens a folder in the file manager; false when it is not an existing folder. */
    static bool openFolder (const juce::File& folder);

    /** Replaces how programs are started, so tests can record instead of launching; an empty
        runner restores the default. Returns the runner that was in place. */
    static Runner setRunner (Runner runner);

    /** The default runner: posix_spawnp with the given argument list, output to /dev/null. */
    static bool spawn (const std::vector<std::string>& argv);

private:
    static bool run (const std::vector<std::string>& argv);
};
} // namespace quillet::platform
