// The standalone holder with a fake audio device: block splitting, the input mute, the saved
// device setup, and state files.

#include "DiskFaults.h"
#include "StandaloneTestSupport.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"

#include "engine/QuillParameters.h"

#include <unistd.h>

using namespace quillet::test;

namespace
{
// The holder calls this factory to make its processor, and the factory stores the raw pointer in
// made so a test can inspect the RecordingProcessor the holder owns. made is captured by
// reference, so the caller's variable must outlive the factory. Each new processor overwrites the
// pointer, and the holder's ownership means it dangles once the holder is gone.
std::function<std::unique_ptr<juce::AudioProcessor>()> recorderFactory (RecordingProcessor*& made)
{
    return [&made]
    {
        auto processor = std::make_unique<RecordingProcessor>();
        made = processor.get();
        return processor;
    };
}
} // namespace

//==============================================================================
TEST (StndlPluginHolder, DeviceBlocksReachTheProcessorInDeviceSizedChunksAtOffsetPointers)
{
    struct Case
    {
        int deviceBlock;
        std::vector<int> chunks;
    };
    // Each case pairs a device block size with the chunk sizes the processor should receive,
    // capped at 512; for example, 1100 becomes 512 + 512 + 76.
    const Case cases[] = {
        { 2048, { 512, 512, 512, 512 } },
        { 1100, { 512, 512, 76 } },
        { 512, { 512 } },
        { 300, { 300 } },
    };

    juce::PropertySet settings;
    // The holder is started unmuted so the input peak can be checked; a processor with inputs and
    // outputs otherwise starts muted, and the peaks would read zero.
    settings.setValue (cmn::StndlPluginHolder::shouldMuteInputKey, false);
    RecordingProcessor* recorder = nullptr;
    cmn::StndlPluginHolder holder (&settings, false, {}, nullptr, {}, false, fakeDevices ({ "Fake A" }, recorderFactory (recorder)));

    auto* device = currentFakeDevice (holder);
    ASSERT_NE (device, nullptr);
    ASSERT_NE (recorder, nullptr);
    EXPECT_EQ (recorder->preparedBlockSize, FakeAudioDevice::bufferSize);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.deviceBlock);
        // The recorder is cleared so that only this case's calls are counted.
        recorder->reset();
        juce::AudioBuffer<float> outputs;
        ASSERT_TRUE (device->deliver (c.deviceBlock, 0.25f, outputs));

        ASSERT_EQ (recorder->numCalls, (int) c.chunks.size());
        int offset = 0;
        for (size_t i = 0; i < c.chunks.size(); ++i)
        {
            EXPECT_EQ (recorder->calls[i].numSamples, c.chunks[i]);
            // Each chunk must point into the output buffer at the sum of the earlier chunks; for
            // 1100 samples that gives offsets 0, 512 and 1024. This shows the processor works on
            // the buffer itself rather than on a copy.
            EXPECT_EQ (recorder->calls[i].firstChannel, outputs.getReadPointer (0) + offset);
            EXPECT_FLOAT_EQ (recorder->calls[i].inputPeak, 0.25f);
            offset += c.chunks[i];
        }
    }
}

TEST (StndlPluginHolder, MutedInputFeedsSilenceAndTheSavedFlagHoldsFromTheFirstBlock)
{
    juce::PropertySet settings;
    RecordingProcessor* recorder = nullptr;
    juce::AudioBuffer<float> outputs;

    // A 2048-sample block splits into four chunks, and the peak of the last one is returned. A
    // different chunk count gives -1, so a wrong split also fails the peak comparison.
    auto lastInputPeak = [&] (cmn::StndlPluginHolder& holder)
    {
        recorder->reset();
        EXPECT_TRUE (currentFakeDevice (holder)->deliver (2048, 0.5f, outputs));
        return recorder->numCalls == 4 ? recorder->calls[3].inputPeak : -1.0f;
    };

    {
        cmn::StndlPluginHolder holder (&settings, false, {}, nullptr, {}, false, fakeDevices ({ "Fake A" }, recorderFactory (recorder)));
        ASSERT_NE (currentFakeDevice (holder), nullptr);

        // A processor with inputs and outputs starts muted.
        EXPECT_TRUE (holder.processorHasPotentialFeedbackLoop);
        EXPECT_TRUE ((bool) holder.shouldMuteInput.getValue());
        // Muted input must be exact silence, so the peak is compared with EXPECT_EQ rather than a
        // float tolerance.
        EXPECT_EQ (lastInputPeak (holder), 0.0f);

        holder.shouldMuteInput = false;
        ASSERT_TRUE (pumpUntil ([&] { return ! holder.muteInput.load(); }));
        EXPECT_FLOAT_EQ (lastInputPeak (holder), 0.5f);

        holder.shouldMuteInput = true;
        ASSERT_TRUE (pumpUntil ([&] { return holder.muteInput.load(); }));
        EXPECT_EQ (lastInputPeak (holder), 0.0f);

        // The holder is left unmuted so that the settings checked below hold false, the opposite
        // of the muted default.
        holder.shouldMuteInput = false;
        ASSERT_TRUE (pumpUntil ([&] { return ! holder.muteInput.load(); }));
    }

    // The flag is saved with the device state and applies before the message loop has run.
    EXPECT_FALSE (settings.getBoolValue (cmn::StndlPluginHolder::shouldMuteInputKey, true));
    // No message loop runs between construction and the first block, so a peak of 0.5 shows that
    // the saved flag reaches the audio path while the holder is being built.
    cmn::StndlPluginHolder holder (&settings, false, {}, nullptr, {}, false, fakeDevices ({ "Fake A" }, recorderFactory (recorder)));
    EXPECT_FLOAT_EQ (lastInputPeak (holder), 0.5f);
}

TEST (StndlPluginHolder, StoredDeviceSetupOpensItsDeviceOnlyUnderTheDeviceSetupRoot)
{
    struct Case
    {
        const char* stored;
        const char* expectedDevice;
    };
    // With no stored setup, the first device opens. Under the DEVICESETUP tag the named device
    // opens. The same attributes under another tag are ignored, and so are a device that no longer
    // exists and text that does not parse; each of these falls back to Fake A.
    const Case cases[] = {
        { nullptr, "Fake A" },
        { "<DEVICESETUP deviceType=\"Fake\" audioOutputDeviceName=\"Fake B\" audioInputDeviceName=\"Fake B\"/>", "Fake B" },
        { "<AUDIOSETUP deviceType=\"Fake\" audioOutputDeviceName=\"Fake B\" audioInputDeviceName=\"Fake B\"/>", "Fake A" },
        { "<DEVICESETUP deviceType=\"Fake\" audioOutputDeviceName=\"Gone\" audioInputDeviceName=\"Gone\"/>", "Fake A" },
        { "<<not xml", "Fake A" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "(none)");
        juce::PropertySet settings;
        if (c.stored != nullptr)
            settings.setValue (cmn::StndlPluginHolder::audioSetupKey, juce::String (c.stored));

        RecordingProcessor* recorder = nullptr;
        cmn::StndlPluginHolder holder (&settings, false, {}, nullptr, {}, false, fakeDevices ({ "Fake A", "Fake B" }, recorderFactory (recorder)));
        auto* device = currentFakeDevice (holder);
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getName(), c.expectedDevice);
    }
}

TEST (StndlPluginHolder, ChosenDeviceIsSavedAndOpenedAgain)
{
    juce::PropertySet settings;
    RecordingProcessor* recorder = nullptr;
    {
        cmn::StndlPluginHolder holder (&settings, false, {}, nullptr, {}, false, fakeDevices ({ "Fake A", "Fake B" }, recorderFactory (recorder)));
        auto setup = holder.deviceManager.getAudioDeviceSetup();
        setup.outputDeviceName = setup.inputDeviceName = "Fake B";
        // setAudioDeviceSetup returns an error text that is empty on success; passing true marks
        // the setup as the one the user chose.
        ASSERT_TRUE (holder.deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
    }

    // The setup saved when the first holder goes away must be stored under DEVICESETUP, since only
    // that root is opened again.
    const auto saved = settings.getXmlValue (cmn::StndlPluginHolder::audioSetupKey);
    ASSERT_NE (saved, nullptr);
    EXPECT_TRUE (saved->hasTagName ("DEVICESETUP"));

    cmn::StndlPluginHolder holder (&settings, false, {}, nullptr, {}, false, fakeDevices ({ "Fake A", "Fake B" }, recorderFactory (recorder)));
    ASSERT_NE (currentFakeDevice (holder), nullptr);
    EXPECT_EQ (currentFakeDevice (holder)->getName(), "Fake B");
}

TEST (StndlPluginHolder, WithoutDevicesTheProcessorStillExists)
{
    juce::PropertySet settings;
    RecordingProcessor* recorder = nullptr;
    // With an empty device list no device opens, yet a processor is still made.
    cmn::StndlPluginHolder holder (&settings, false, {}, nullptr, {}, false, fakeDevices ({}, recorderFactory (recorder)));
    EXPECT_FALSE (holder.hasOpenDevice());
    EXPECT_NE (holder.processor, nullptr);
}

TEST (StndlPluginHolder, FilePatternsFollowTheSuffix)
{
    // An empty suffix gives no pattern, and the leading dot is optional: both ".state" and "state"
    // give "*.state".
    EXPECT_EQ (cmn::StndlPluginHolder::getFilePatterns (""), "");
    EXPECT_EQ (cmn::StndlPluginHolder::getFilePatterns (".state"), "*.state");
    EXPECT_EQ (cmn::StndlPluginHolder::getFilePatterns ("state"), "*.state");
}

//==============================================================================
/** The product processor in a holder with a fake device, its settings file and the state files in
    temporary folders, and a display for the warning boxes. */
class StndlPluginHolderStateFiles : public DisplayTest
{
protected:
    // SetUp returns early when the display fixture has skipped the test. Otherwise it creates the
    // state folder and a holder whose processor comes from the default factory, the product
    // processor.
    void SetUp() override
    {
        DisplayTest::SetUp();
        if (IsSkipped())
            return;
        folder.createDirectory();
        holder = std::make_unique<cmn::StndlPluginHolder> (&settings, false, juce::String(), nullptr,
                                                           juce::Array<cmn::StndlPluginHolder::PluginInOuts>(), false,
                                                           fakeDevices ({ "Fake A" }));
    }

    // The holder is released first, while the display fixture is still set up.
    void TearDown() override
    {
        holder = nullptr;
        DisplayTest::TearDown();
    }

    float semitones() { return parameterValue (*holder->processor, quill::paramIds::semitones); }
    void setSemitones (float value) { setParameterValue (*holder->processor, quill::paramIds::semitones, value); }

    /** The warning box with this title, if one is showing; it is closed once found. message, when
        given, receives its text. */
    static bool takeWarning (const juce::String& title, juce::String* message = nullptr)
    {
        // takeWarning polls the top-level windows for up to 1000 ms, so a false result means no
        // such warning appeared in that time; the tests use this to show that no error was raised.
        // The box found is hidden and its modal state ended so that a later check cannot find it
        // again.
        return pumpUntil ([&]
        {
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i));
                    alert != nullptr && alert->isShowing() && alert->getName() == title)
                {
                    if (message != nullptr)
                        *message = alert->getDescription().fromFirstOccurrenceOf (title + ". ", false, false);
                    alert->setVisible (false);
                    alert->exitModalState (0);
                    return true;
                }
            return false;
        }, 1000);
    }

    ScopedTempHome home;
    const juce::File folder { home.dir.getChildFile ("states") };
    juce::PropertySet settings;
    std::unique_ptr<cmn::StndlPluginHolder> holder;
};

TEST_F (StndlPluginHolderStateFiles, SavedStateFileLoadsBack)
{
    const auto file = folder.getChildFile ("one.state");
    setSemitones (5.0f);
    holder->onSaveStateFileChosen (file);
    EXPECT_FALSE (takeWarning ("Error whilst saving"));
    EXPECT_TRUE (file.existsAsFile());

    setSemitones (-3.0f);
    holder->onLoadStateFileChosen (file);
    EXPECT_FALSE (takeWarning ("Error whilst loading"));
    EXPECT_EQ (semitones(), 5.0f);
    // A successful load records the file's path as the last state file.
    EXPECT_EQ (settings.getValue (cmn::StndlPluginHolder::lastStateFileKey), file.getFullPathName());

    // No choice made: nothing happens.
    setSemitones (2.0f);
    // An empty File stands for a cancelled chooser, so neither the state nor the last-file key may
    // change.
    holder->onLoadStateFileChosen (juce::File());
    EXPECT_EQ (semitones(), 2.0f);
    EXPECT_EQ (settings.getValue (cmn::StndlPluginHolder::lastStateFileKey), file.getFullPathName());
}

TEST_F (StndlPluginHolderStateFiles, FilesThatDoNotHoldAWholeStateShowTheLoadingErrorAndChangeNothing)
{
    setSemitones (7.0f);
    juce::MemoryBlock whole;
    holder->processor->getStateInformation (whole);
    // The state must be larger than 100 bytes so that the half and the ten-bytes-short copies are
    // real truncations rather than empty files.
    ASSERT_GT (whole.getSize(), 100u);

    auto writeFile = [this] (const char* name, const void* data, size_t size)
    {
        const auto f = folder.getChildFile (name);
        // With size 0 the file is made by create() afterwards, so the empty case is an existing
        // file of zero bytes.
        EXPECT_TRUE (f.replaceWithData (data, size) || size == 0);
        if (size == 0)
            f.create();
        return f;
    };

    // truncate extends the empty file to the given size without writing to it; 3 << 30 is
    // 3,221,225,472 bytes.
    auto sparseFile = [this] (const char* name, juce::int64 size)
    {
        const auto f = folder.getChildFile (name);
        f.create();
        EXPECT_EQ (::truncate (f.getFullPathName().toRawUTF8(), (off_t) size), 0);
        return f;
    };

    struct Case
    {
        const char* what;
        juce::File file;
        const char* reason;
    };
    const char* const noState = "it holds no complete state";
    // Each case names the reason expected after the path in the message. A folder and a missing
    // file give the system's error text, data that is short or not a state gives noState, and the
    // oversized file gives its own reason.
    const Case cases[] = {
        { "a folder", folder, "Is a directory" },
        { "a missing file", folder.getChildFile ("missing.state"), "No such file or directory" },
        { "an empty file", writeFile ("empty.state", "", 0), noState },
        { "the first half of a state", writeFile ("half.state", whole.getData(), whole.getSize() / 2), noState },
        { "a state without its last ten bytes", writeFile ("short.state", whole.getData(), whole.getSize() - 10), noState },
        { "text that is no state", writeFile ("text.state", "hello", 5), noState },
        { "a file larger than a state can be", sparseFile ("huge.state", (juce::int64) 3 << 30), "it is larger than any state" },
    };

    // -3 differs from the 7 held in the whole state, so any partial load would show up as a
    // change.
    setSemitones (-3.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        holder->onLoadStateFileChosen (c.file);
        juce::String message;
        EXPECT_TRUE (takeWarning ("Error whilst loading", &message));
        // The message is the read error, a line break, the quoted file name, its folder and then
        // the reason.
        EXPECT_EQ (message, "Couldn't read from the specified file!\n'" + c.file.getFileName() + "' in the folder '"
                                + c.file.getParentDirectory().getFullPathName() + "': " + c.reason);
        EXPECT_EQ (semitones(), -3.0f);
        // The last-file key is updated even when the load fails.
        EXPECT_EQ (settings.getValue (cmn::StndlPluginHolder::lastStateFileKey), c.file.getFullPathName());
    }

    // The whole state still loads.
    holder->onLoadStateFileChosen (writeFile ("whole.state", whole.getData(), whole.getSize()));
    EXPECT_FALSE (takeWarning ("Error whilst loading"));
    EXPECT_EQ (semitones(), 7.0f);
}

TEST_F (StndlPluginHolderStateFiles, UnwritableFileShowsTheSavingError)
{
    // A plain file is used where a folder is needed, so the save path beneath it cannot be
    // created.
    const auto blocker = folder.getChildFile ("plain");
    ASSERT_TRUE (blocker.replaceWithText ("x"));

    const auto file = blocker.getChildFile ("state");
    holder->onSaveStateFileChosen (file);
    EXPECT_TRUE (takeWarning ("Error whilst saving"));
    EXPECT_FALSE (file.exists());
    // A failed save still records the chosen path as the last state file.
    EXPECT_EQ (settings.getValue (cmn::StndlPluginHolder::lastStateFileKey), file.getFullPathName());
}

TEST_F (StndlPluginHolderStateFiles, ASaveTheDiskRefusesShowsTheSavingErrorAndKeepsTheOldFile)
{
    const auto file = folder.getChildFile ("kept.state");
    ScopedMounts mounts;

    // Each fault is paired with the system error text expected in the message; a fault that this
    // machine cannot produce is skipped.
    const std::pair<DiskFault, const char*> faults[] = {
        { DiskFault::fullDisk (16), "File too large" },
        { DiskFault::readOnlyFolder (folder, mounts), "Read-only file system" },
        { DiskFault::fileOver (file, home.dir.getChildFile ("mounted.state"), "theirs", mounts), "Device or resource busy" },
    };

    setSemitones (5.0f);
    for (const auto& [fault, reason] : faults)
    {
        SCOPED_TRACE (fault.what);
        if (! fault.available())
            continue;

        // The old file is rewritten before each fault so that each case starts from the same
        // contents.
        ASSERT_TRUE (file.replaceWithText ("the old state"));
        {
            // The fault lasts only while the save runs and is lifted when this block ends, before
            // the warning is looked for.
            const auto made = fault.make();
            holder->onSaveStateFileChosen (file);
        }
        juce::String message;
        EXPECT_TRUE (takeWarning ("Error whilst saving", &message));
        EXPECT_EQ (message, "Couldn't write to the specified file!\n'kept.state' in the folder '" + folder.getFullPathName() + "': " + reason);
        // The folder must hold only kept.state, with its old text, so a refused save leaves
        // neither a changed file nor a stray one behind.
        EXPECT_EQ (contentsOf (folder), (std::map<std::string, std::string> { { "kept.state", "=the old state" } }));
    }

    // A folder sync that fails after the rename: the state is saved, and no error is shown.
    {
        // The save succeeds when only the folder sync fails after the rename: no warning appears,
        // and the file no longer holds the old text.
        const ScopedFailingFolderSync failingSync;
        holder->onSaveStateFileChosen (file);
    }
    EXPECT_FALSE (takeWarning ("Error whilst saving"));
    EXPECT_NE (file.loadFileAsString(), "the old state");

    // With the disk back, the same save works.
    holder->onSaveStateFileChosen (file);
    EXPECT_FALSE (takeWarning ("Error whilst saving"));
    setSemitones (-3.0f);
    holder->onLoadStateFileChosen (file);
    EXPECT_EQ (semitones(), 5.0f);
}

TEST_F (StndlPluginHolderStateFiles, EmptyStateIsNotWrittenOverAFile)
{
    juce::PropertySet otherSettings;
    RecordingProcessor* recorder = nullptr;
    // This holder has its own settings set, so it stays apart from the fixture's holder and its
    // saved state. Saving from it must show the error and leave "kept" in place.
    cmn::StndlPluginHolder stateless (&otherSettings, false, {}, nullptr, {}, false, fakeDevices ({ "Fake A" }, recorderFactory (recorder)));

    const auto file = folder.getChildFile ("kept.state");
    ASSERT_TRUE (file.replaceWithText ("kept"));
    stateless.onSaveStateFileChosen (file);
    EXPECT_TRUE (takeWarning ("Error whilst saving"));
    EXPECT_EQ (file.loadFileAsString(), "kept");
}

TEST_F (StndlPluginHolderStateFiles, ProcessorStateSurvivesTheHolder)
{
    setSemitones (4.0f);
    // savePluginState writes the processor's state into settings, and a new holder built from the
    // same settings must read it back as 4.
    holder->savePluginState();
    holder = nullptr;

    holder = std::make_unique<cmn::StndlPluginHolder> (&settings, false, juce::String(), nullptr,
                                                       juce::Array<cmn::StndlPluginHolder::PluginInOuts>(), false,
                                                       fakeDevices ({ "Fake A" }));
    EXPECT_EQ (semitones(), 4.0f);
    EXPECT_EQ (holder->processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
}
