#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quillet::test
{
/** Makes a new, empty folder under the temporary folder, atomically (mkdtemp): test processes that
    run at once never share one, as they could with a name that was merely free when asked for.
    Returns an invalid file when it cannot be made. */
inline juce::File createUniqueTempFolder (const juce::String& prefix)
{
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    base.createDirectory();

    std::string path = base.getChildFile (prefix + "_XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (path.data()) == nullptr)
        return {};

    return juce::File (path);
}

/** Points HOME at a fresh temporary folder (and clears XDG_CONFIG_HOME) for its lifetime, so that
    processors made meanwhile keep their settings file there. Make it before the processor. */
class ScopedTempHome
{
public:
    ScopedTempHome()
        : dir (createUniqueTempFolder ("quillet_home"))
    {
        setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    ~ScopedTempHome()
    {
        restore ("HOME", oldHome);
        restore ("XDG_CONFIG_HOME", oldConfig);
        dir.deleteRecursively();
    }

    const juce::File dir;

private:
    static std::optional<std::string> get (const char* name)
    {
        if (const char* v = std::getenv (name))
            return std::string (v);
        return std::nullopt;
    }

    static void restore (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    std::optional<std::string> oldHome = get ("HOME"), oldConfig = get ("XDG_CONFIG_HOME");

    JUCE_DECLARE_NON_COPYABLE (ScopedTempHome)
};
} // namespace quillet::test
