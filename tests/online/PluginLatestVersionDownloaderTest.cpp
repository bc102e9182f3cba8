/*
 * Tests how the update downloader names, fetches, saves and reveals files, using a loopback server
 * and a fresh temporary folder for each test. A downloader is built from an address, an announced
 * size and a folder. downloadFile fills a memory block and sets a progress status. saveAndReveal
 * writes the block under a unique name built from the base name and reports any failure as text.
 * startThread and launchThread run the whole sequence on a thread. Disk-fault helpers, symbolic
 * links and FakeXdgOpen check that writes are all-or-nothing, that saved files are never
 * executable, and that only the folder is opened.
 */
#include "DiskFaults.h"
#include "FakeXdgOpen.h"
#include "OnlineDisplayTest.h"
#include "TempFolder.h"
#include "online/PluginLatestVersionDownloader.h"

#include <sys/stat.h>

using namespace quillet::test;
using Downloader = cmn::PluginLatestVersionDownloader;

namespace
{
class DownloaderTest : public OnlineDisplayTest
{
protected:
    // A fresh folder per test means makeUniqueFile's numbering starts from the bare name.
    void setUpShown() override { folder = createUniqueTempFolder ("quillet_downloads"); }
    void tearDownShown() override { folder.deleteRecursively(); }

    /** Runs a downloader's thread to its end. */
    static void runToEnd (Downloader& d)
    {
        // Pumps the message loop while waiting, for up to 5000 ms. An ASSERT here returns from the
        // helper only.
        d.startThread();
        ASSERT_TRUE (pumpUntil ([&] { return ! d.isThreadRunning(); }, 5000));
    }

    // Lists only the plain files directly in the folder, not subfolders.
    juce::Array<juce::File> savedFiles() const { return folder.findChildFiles (juce::File::findFiles, false); }

    juce::File folder;
};
} // namespace

TEST_F (DownloaderTest, SavedFilesAreNamedAfterTheProductWithASanitisedExtension)
{
    struct Case { const char* address; const char* extension; };
    // The extension is the text after the last dot of the path's final segment, with query and
    // fragment ignored, characters other than letters and digits removed, and at most 16
    // characters kept. No dot, a leading-dot name or an empty tail falls back to msi. For example,
    // "e$(x)e" keeps e, x, e to give exe, and "%2Fsh" loses the % to give 2Fsh.
    const Case cases[] = {
        { "https://x.invalid/files/setup.exe", "exe" },
        { "https://x.invalid/files/latest", "msi" },
        { "https://x.invalid/files/.hidden", "msi" },
        { "https://x.invalid/files/pkg.tar.gz", "gz" },
        { "https://x.invalid/files/setup.exe?name=a.b/c#x.y", "exe" },
        { "https://x.invalid/files/setup.e$(x)e", "exe" },
        { "https://x.invalid/files/setup.%2F..%2Fsh", "2Fsh" },
        { "https://x.invalid/files/setup.", "msi" },
        { "https://x.invalid/files/a.abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnop" },
    };
    for (auto& c : cases)
        EXPECT_EQ (Downloader::getExtensionFor (c.address), c.extension) << c.address;

    EXPECT_EQ (Downloader::getBaseName(), "MV Quillet11");
    // A free bare name is used as is; otherwise _1, _2 and so on are tried in turn. With the .msi
    // and _1.msi names taken, the next is _2.msi.
    EXPECT_EQ (Downloader::makeUniqueFile (folder, "MV Quillet11", "msi", 0).getFileName(), "MV Quillet11.msi");
    folder.getChildFile ("MV Quillet11.msi").create();
    folder.getChildFile ("MV Quillet11_1.msi").create();
    EXPECT_EQ (Downloader::makeUniqueFile (folder, "MV Quillet11", "msi", 0).getFileName(), "MV Quillet11_2.msi");
}

TEST_F (DownloaderTest, DownloadsAreSavedUnderUniqueNamesWithProgressInBytesOrPercent)
{
    // Multiplying by 7 and wrapping at 256 reaches every byte value, including zero, so truncation
    // or a text conversion of the body would break the comparison.
    std::string payload (20000, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = (char) (i * 7);
    auto unannounced = LoopbackServer::json (payload);
    unannounced.sendLength = false;
    server.route ("/files/setup.exe", LoopbackServer::json (payload));
    server.route ("/files/latest", unannounced);

    {
        // With the length known, progress is shown as a percentage and ends at 100%.
        Downloader d (at ("/files/setup.exe"), (juce::int64) payload.size(), folder);
        juce::MemoryBlock data;
        EXPECT_EQ (d.downloadFile (data), "");
        EXPECT_EQ (d.getLastStatus(), "Downloading...  100%");
        EXPECT_EQ (data, juce::MemoryBlock (payload.data(), payload.size()));
    }

    for (auto* expected : { "MV Quillet11.msi", "MV Quillet11_1.msi" })
    {
        Downloader d (at ("/files/latest"), 0, folder);   // no length and no announced size: a byte count
        juce::MemoryBlock data;
        EXPECT_EQ (d.downloadFile (data), "");
        EXPECT_EQ (d.getLastStatus(), "Downloading...  20000");

        // The second pass gets _1 because the first pass's file is still in the folder.
        EXPECT_EQ (d.saveAndReveal (data, folder), "");
        EXPECT_EQ (d.getSavedFile().getFileName(), expected);
        juce::MemoryBlock saved;
        d.getSavedFile().loadFileAsData (saved);
        EXPECT_EQ (saved, data);
    }

    // The whole run behind its progress window.
    Downloader d (at ("/files/setup.exe"), 0, folder);
    // launchThread runs the same steps behind a progress window; the extension comes from the
    // address, so the result is .exe.
    d.launchThread();
    ASSERT_TRUE (pumpUntil ([&] { return ! d.isThreadRunning(); }, 5000));
    EXPECT_EQ (d.getErrorMessage(), "");
    EXPECT_EQ (d.getSavedFile().getFileName(), "MV Quillet11.exe");
    EXPECT_EQ (d.getLastStatus(), "Downloading complete...");
}

TEST_F (DownloaderTest, FailedOrCancelledDownloadsSaveNothing)
{
    server.route ("/big.bin", LoopbackServer::json (std::string (5000, 'x')));
    server.route ("/slow.bin", LoopbackServer::trickle (std::string (3000, 'x'), 5));
    // With a 4000-byte limit the 5000-byte body fails. The missing path, the refused port and the
    // file: address fail as well, each with a message naming the address.
    online.config.downloadMaxBytes = 4000;
    online.apply();

    const juce::String refused = "http://127.0.0.1:" + juce::String (LoopbackServer::refusedPort()) + "/setup.exe";
    for (auto& address : { at ("/missing.exe"), at ("/big.bin"), refused, juce::String ("file:///bin/sh") })
    {
        Downloader d (address, 0, folder);
        runToEnd (d);
        EXPECT_EQ (d.getErrorMessage(), "Failed to download from: " + address);
    }

    Downloader d (at ("/slow.bin"), 3000, folder);
    d.startThread();
    // Waiting for a percentage above 0% means the cancel lands partway through the trickled body,
    // and the exit must still take under 250 ms.
    ASSERT_TRUE (pumpUntil ([&] { return d.getLastStatus().endsWith ("%") && ! d.getLastStatus().endsWith (" 0%"); }, 3000));
    const auto ms = millisecondsFor ([&] { d.signalThreadShouldExit(); d.waitForThreadToExit (-1); });
    EXPECT_LT (ms, 250.0);
    EXPECT_EQ (d.getErrorMessage(), "Canceled by user");

    // The extra pumping shows that nothing from the failed or cancelled runs saves a file or calls
    // the launcher afterwards.
    pumpFor (50);
    EXPECT_TRUE (savedFiles().isEmpty());
    EXPECT_TRUE (launcher.calls.empty());
}

TEST_F (DownloaderTest, ADownloadAppearsWholeUnderItsNameOrNotAtAll)
{
    const juce::MemoryBlock data (20000, true);
    const juce::File elsewhere = folder.getSiblingFile (folder.getFileName() + "_elsewhere");
    ScopedMounts mounts;

    // A fault is skipped when its helper reports it unavailable here. The expected message names
    // the first candidate file and ends with the system's reason text.
    const std::pair<DiskFault, const char*> faults[] = { { DiskFault::fullDisk (4096), "File too large" },
                                                         { DiskFault::readOnlyFolder (folder, mounts), "Read-only file system" } };
    for (const auto& [fault, reason] : faults)
    {
        SCOPED_TRACE (fault.what);
        if (! fault.available())
            continue;

        Downloader d ("https://x.invalid/files/latest", 0, folder);
        {
            const auto made = fault.make();
            EXPECT_EQ (d.saveAndReveal (data, folder), "Couldn't write to a new file!\n'MV Quillet11.msi' in the folder '"
                                                           + folder.getFullPathName() + "': " + reason);
        }
        // The folder must be empty after each fault, with no partial file and no temporary file
        // left behind.
        EXPECT_TRUE (contentsOf (folder).empty()) << "no partial file and no temporary file";
        EXPECT_EQ (d.getSavedFile(), juce::File());
    }

    // A name taken by a link of someone else's, even a dangling one, is left alone.
    const auto taken = folder.getChildFile ("MV Quillet11.msi");
    // This makes the bare .msi name a link to a target in a folder that does not exist, so the
    // link dangles. The save must pick _1, keep the link as it was, and not create the target or
    // its folder.
    ASSERT_TRUE (elsewhere.getChildFile ("target").createSymbolicLink (taken, true));
    Downloader d ("https://x.invalid/files/latest", 0, folder);
    EXPECT_EQ (d.saveAndReveal (data, folder), "");
    EXPECT_EQ (d.getSavedFile().getFileName(), "MV Quillet11_1.msi");
    EXPECT_EQ (contentsOf (folder).at ("MV Quillet11.msi"), "->" + elsewhere.getChildFile ("target").getFullPathName().toStdString());
    EXPECT_FALSE (elsewhere.exists());
    EXPECT_EQ (d.getSavedFile().getSize(), 20000);

    // A missing folder is made; a plain file where it should be is reported.
    EXPECT_EQ (d.saveAndReveal (data, folder.getChildFile ("new/folder")), "");
    EXPECT_EQ (d.getSavedFile(), folder.getChildFile ("new/folder/MV Quillet11.msi"));
    // Passing the saved file itself as the folder makes folder creation fail with the "Not a
    // directory" reason.
    EXPECT_EQ (d.saveAndReveal (data, d.getSavedFile()), "Couldn't create a file to write the new version!\nThe folder '"
                                                           + d.getSavedFile().getFullPathName() + "' could not be made: Not a directory");

    struct stat status;
    ASSERT_EQ (::stat (d.getSavedFile().getFullPathName().toRawUTF8(), &status), 0);
    // The mask 0111 covers every execute bit, and the saved file has none of them.
    EXPECT_EQ (status.st_mode & 0111, 0u) << "never executable";
}

TEST_F (DownloaderTest, ADownloadedProgramIsSavedAsDataAndOnlyItsFolderIsShown)
{
    // The real launcher with a stand-in xdg-open that runs any file it is handed: had the
    // downloader opened what it saved, the script would leave its marker.
    FakeXdgOpen opener (true);
    const auto marker = folder.getSiblingFile (folder.getFileName() + "_ran");
    // Removing any leftover marker first ensures that only this run could create it.
    marker.deleteFile();
    const std::string script = "#!/bin/sh\ntouch '" + marker.getFullPathName().toStdString() + "'\n";
    server.route ("/files/installer.sh", LoopbackServer::json (script));

    Downloader d (at ("/files/installer.sh"), 0, folder);
    runToEnd (d);
    EXPECT_EQ (d.getErrorMessage(), "");

    const auto calls = opener.waitForCalls (1);
    ASSERT_EQ (calls.size(), 1u);
    // The single recorded call carries the folder's path, not the saved file's.
    EXPECT_EQ (calls[0].joinIntoString ("\n"), "1\n" + folder.getFullPathName());

    const auto saved = folder.getChildFile ("MV Quillet11.sh");
    EXPECT_EQ (d.getSavedFile(), saved);
    EXPECT_EQ (saved.loadFileAsString().toStdString(), script);

    struct stat info {};
    ASSERT_EQ (::stat (saved.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0111, 0u);

    // Waiting 200 ms more shows there is no later second open and that the script has not run.
    pumpFor (200);
    EXPECT_EQ (opener.getCalls().size(), 1u);
    EXPECT_FALSE (marker.exists());

    // The stand-in does run a file it is handed, so the marker's absence above means something.
    ASSERT_TRUE (quillet::platform::DesktopLauncher::spawn ({ "xdg-open", saved.getFullPathName().toStdString() }));
    EXPECT_TRUE (pumpUntil ([&] { return marker.exists(); }, 5000));
    // Deleting the marker here leaves nothing behind for later runs.
    marker.deleteFile();
}
