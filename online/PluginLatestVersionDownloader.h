#pragma once

#include "online/WebRequest.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
class PluginLatestVersionChecker;

/** Downloads the new version that the update check found into a folder, behind a progress
    window, and shows the folder. It never opens or runs what it downloaded: the file is saved
    without execute permission under a name of our own making, and only its folder is opened.

    Run it with launchThread() (or runThread()); afterwards getErrorMessage() is empty on success
    and getSavedFile() names the file. Cancelling the window cancels the transfer at once. No
    operation of the plug-in constructs one. */
class PluginLatestVersionDownloader : public juce::ThreadWithProgressWindow,
                                      private juce::Thread::Listener
{
public:
    /** Downloads the checker's address, with its announced size as the expected one. */
    PluginLatestVersionDownloader (const PluginLatestVersionChecker& checker, const juce::File& targetFolder,
                                   const juce::String& extraHeaders = {});
    PluginLatestVersionDownloader (const juce::String& downloadUrl, juce::int64 expectedSize,
                                   const juce::File& targetFolder, const juce::String& extraHeaders = {});
    ~PluginLatestVersionDownloader() override;

    void run() override;
    void threadComplete (bool) override {}

    /** Fetches the address into `data`; an error text, empty on success. */
    juce::String downloadFile (juce::MemoryBlock& data);

    /** Saves the data in the folder under a unique name and shows the folder; an error text,
        empty on success. */
    juce::String saveAndReveal (const juce::MemoryBlock& data, const juce::File& folder);

    /** baseName (n < 1) or baseName_n with the extension, the first such name not taken. */
    static juce::File makeUniqueFile (const juce::File& folder, const juce::String& baseName,
                                      const juce::String& extension, int n);

    /** The extension of the address's last path segment, letters and digits only ("msi"
        without one). */
    static juce::String getExtensionFor (const juce::String& address);

    /** The saved file's name without extension: the product name and the current major and
        minor version ("MV Quillet11"). */
    static juce::String getBaseName();

    const juce::String& getErrorMessage() const noexcept { return errorMessage; }
    const juce::File& getSavedFile() const noexcept { return savedFile; }
    juce::String getLastStatus() const;

private:
    void exitSignalSent() override { request.cancel(); }
    void showStatus (const juce::String& text);

    /** Keeps the saved file's name and shows its folder; an empty error text. */
    juce::String reveal (const juce::File& file);

    const juce::int64 expectedSize;
    juce::String errorMessage;
    const juce::URL downloadUrl;
    const juce::File targetFolder;
    const juce::String extraHeaders;
    juce::File savedFile;
    WebRequest request;

    juce::CriticalSection statusLock;
    juce::String lastStatus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLatestVersionDownloader)
};
} // namespace cmn
