/*
 * Fetches the update's file into memory on the progress window's worker thread, then writes it as
 * a new file in the target folder. run drives the two steps: downloadFile streams the body through
 * a callback that also reports progress, and saveAndReveal picks a free name and writes the whole
 * block at once. Cancelling sets the thread's exit flag, which this object hears as its own thread
 * listener and turns into a cancel of the transfer. The outcome is left in errorMessage and
 * savedFile.
 */
#include "online/PluginLatestVersionDownloader.h"

#include "online/OnlineConfig.h"
#include "online/PluginLatestVersionChecker.h"
#include "online/PluginVersion.h"
#include "engine/ProductInfo.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopLauncher.h"

#include <cmath>
#include <cstring>

namespace cmn
{
namespace
{
// The longest extension kept; further letters and digits are dropped.
constexpr int maxExtensionLength = 16;
} // namespace

PluginLatestVersionDownloader::PluginLatestVersionDownloader (const PluginLatestVersionChecker& checker,
                                                              const juce::File& folder, const juce::String& headers)
    : PluginLatestVersionDownloader (checker.getDownloadUrl(), checker.getSize(), folder, headers)
{
}

PluginLatestVersionDownloader::PluginLatestVersionDownloader (const juce::String& address, juce::int64 size,
                                                              const juce::File& folder, const juce::String& headers)
    : juce::ThreadWithProgressWindow (juce::String ("Downloading ") + product::name, true, true),
      expectedSize (size),
      downloadUrl (address),
      targetFolder (folder),
      extraHeaders (headers)
{
    // An indeterminate bar from the start. Set here, not by the worker: the window's bar reads the
    // value on the message thread without a lock.
    setProgress (-1.0);
    // Registered as its own thread listener so that the exit signal reaches exitSignalSent and
    // cancels the transfer.
    addListener (this);
}

PluginLatestVersionDownloader::~PluginLatestVersionDownloader()
{
    signalThreadShouldExit();   // cancels the transfer through exitSignalSent
    // Waits with no time limit; the listener is removed only after the thread has ended, so the
    // cancel still reaches the request while the worker runs.
    waitForThreadToExit (-1);
    removeListener (this);
}

juce::String PluginLatestVersionDownloader::getLastStatus() const
{
    const juce::ScopedLock sl (statusLock);
    return lastStatus;
}

void PluginLatestVersionDownloader::showStatus (const juce::String& text)
{
    {
        const juce::ScopedLock sl (statusLock);
        // Kept under a lock because the worker writes the status while another thread may read it
        // through getLastStatus.
        lastStatus = text;
    }
    setStatusMessage (text);
}

void PluginLatestVersionDownloader::run()
{
    juce::MemoryBlock data;
    // The error text stays empty only when the whole body arrived with status 200; saving follows
    // only then, and only if no cancel came in between.
    errorMessage = downloadFile (data);

    if (errorMessage.isEmpty() && ! threadShouldExit())
    {
        showStatus ("Downloading complete...");
        errorMessage = saveAndReveal (data, targetFolder);
    }
}

juce::String PluginLatestVersionDownloader::downloadFile (juce::MemoryBlock& data)
{
    showStatus ("Downloading...");

    const auto config = OnlineConfig::get();
    auto options = WebRequest::Options::with (config.downloadConnectTimeoutMs, config.downloadDeadlineMs, 5,
                                              config.downloadMaxBytes);
    options.extraHeaders = extraHeaders;
    // With the body not kept in the response, the bytes are gathered into data by onData below.
    options.keepBody = false;

    juce::MemoryOutputStream out (data, true);
    juce::int64 received = 0;
    options.onData = [&] (const void* bytes, size_t size)
    {
        out.write (bytes, size);
        received += (juce::int64) size;

        juce::String progress;
        // Without an announced size the status shows the byte count; with one it shows a
        // percentage, e.g. 3000000 of 12000000 bytes gives 25%.
        if (expectedSize < 1)
            progress = juce::String (received);
        else
            progress = juce::String ((juce::int64) std::nearbyint ((float) received * 100.0f / (float) expectedSize)) + "%";

        showStatus (juce::String ("Downloading...  _PRG_").replace ("_PRG_", progress));
        // Returns false once the thread is asked to exit, telling the request to stop between
        // chunks.
        return ! threadShouldExit();
    };

    const auto response = request.get (downloadUrl, options);
    // Makes data's size match the bytes written.
    out.flush();

    // Checked before the status so a cancelled transfer is reported as cancelled, not failed;
    // partial bytes are discarded in both cases.
    if (threadShouldExit() || response.outcome == WebRequest::Outcome::cancelled)
    {
        data.reset();
        return "Canceled by user";
    }

    if (! response.isComplete() || response.statusCode != 200)
    {
        data.reset();
        return "Failed to download from: " + downloadUrl.toString (true);
    }

    return {};
}

juce::String PluginLatestVersionDownloader::getExtensionFor (const juce::String& address)
{
    // Query and fragment are cut first so a dot in them is not taken for the extension:
    // "files/Setup.dmg?v=1.2" gives "dmg".
    const auto path = address.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    const auto name = path.fromLastOccurrenceOf ("/", false, false);

    // No dot, or only a leading one as in ".setup", gives the default.
    if (name.lastIndexOfChar ('.') < 1)
        return "msi";

    // Only letters and digits: the extension names a file of ours, it never shapes a path.
    juce::String extension;
    // Walks the text after the last dot, keeping ASCII letters and digits up to the cap, so "d-m
    // g" becomes "dmg".
    for (auto c : name.fromLastOccurrenceOf (".", false, false))
        if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128 && extension.length() < maxExtensionLength)
            extension += juce::String::charToString (c);

    return extension.isNotEmpty() ? extension : "msi";
}

juce::String PluginLatestVersionDownloader::getBaseName()
{
    const PluginVersion current (product::version);
    // Major and minor are joined with no separator: version 1.1.3 gives the product name followed
    // by 11.
    return current.productName + juce::String (current.major) + juce::String (current.minor);
}

juce::File PluginLatestVersionDownloader::makeUniqueFile (const juce::File& folder, const juce::String& baseName,
                                                          const juce::String& extension, int n)
{
    for (;; ++n)
    {
        // n below 1 tries the bare name first, then baseName_1, baseName_2 and so on; the loop
        // ends only on a name with no entry.
        const auto name = n < 1 ? baseName : baseName + "_" + juce::String (n);
        const auto file = folder.getChildFile (name + "." + extension);
        if (! quillet::platform::AtomicFile::entryExists (file))   // a dangling link takes a name too
            return file;
    }
}

juce::String PluginLatestVersionDownloader::saveAndReveal (const juce::MemoryBlock& data, const juce::File& folder)
{
    using quillet::platform::AtomicFile;

    // The whole download (bounded by the configured maximum) is written at once: it appears under
    // its name complete or not at all. A name another program takes meanwhile is kept; the next
    // free one is used.
    if (! AtomicFile::createFolder (folder))
        return "Couldn't create a file to write the new version!\nThe folder '" + AtomicFile::lastErrorFolder()
             + "' could not be made: " + juce::String (std::strerror (AtomicFile::lastError()));

    const auto baseName = getBaseName();
    const auto extension = getExtensionFor (downloadUrl.toString (false));
    // Each attempt searches for a free name again from the bare one; a write that reports neither
    // success nor failure, as when the name was taken after the check, tries again, up to 100
    // times.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto file = makeUniqueFile (folder, baseName, extension, 0);
        const auto result = AtomicFile::write (file, data, AtomicFile::Mode::createNew);
        if (result == AtomicFile::Result::failed)
            return "Couldn't write to a new file!\n'" + file.getFileName() + "' " + AtomicFile::describeLastFailure();
        if (result == AtomicFile::Result::written)
            return reveal (file);
    }
    return "Couldn't create a file to write the new version!";
}

juce::String PluginLatestVersionDownloader::reveal (const juce::File& file)
{
    // Saved as data, never as a program: created without execute permission (AtomicFile makes
    // new files rw for whom the umask allows), and nothing opens it.
    savedFile = file;

    // The folder is opened on the message thread; the lambda captures only the folder, not this,
    // so it still runs after the downloader is gone.
    juce::MessageManager::callAsync ([shown = file.getParentDirectory()]
    {
        quillet::platform::DesktopLauncher::openFolder (shown);
    });
    return {};
}
} // namespace cmn
