#pragma once

#include "platform/SettingsFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
class StndlPluginFrameWnd;

/** The standalone application: one main window around the product processor. Its own settings
    file (device setup, processor state, last state file, window position) is
    "MV_Quillet_standalone.cfg" in the maker's folder of the user's configuration directory.

    Only the application's main function (standalone/app) creates one; the plug-ins never do. */
class StndlPluginApp : public juce::JUCEApplication
{
public:
    StndlPluginApp();
    ~StndlPluginApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    /** One instance per user: see initialise. JUCE's own check is not used, as on Linux it locks a
        file shared by all users of the machine and lets a second instance quit without a word. */
    bool moreThanOneInstanceAllowed() override { return true; }
    /** Opens the main window; when the user runs the application already, asks the running one
        to show its window, says so (or that it does not answer) and quits. */
    void initialise (const juce::String& commandLine) override;

    /** Saves the processor state, deletes the main window and saves the settings file. */
    void shutdown() override;
    /** A later start of this user's: the main window is restored when minimised and brought to
        the front. */
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** Builds the main window, titled with the application name. */
    virtual StndlPluginFrameWnd* createWindow();

    StndlPluginFrameWnd* getMainWindow() const noexcept { return mainWindow.get(); }
    quillet::platform::SettingsFile& getApplicationSettings() noexcept { return appProperties; }

    /** The command line the application was started with (empty before initialise). */
    static const juce::String& getCommandLine();

private:
    class InstanceLock;

    quillet::platform::SettingsFile appProperties;
    std::unique_ptr<InstanceLock> instanceLock;
    std::unique_ptr<StndlPluginFrameWnd> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginApp)
};
} // namespace cmn
