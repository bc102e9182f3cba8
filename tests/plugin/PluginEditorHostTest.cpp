// The built plug-ins' editor as a host opens it: both formats report one, it opens at the default
// size and then at the size the user left it at, it opens and closes twenty times in a row
// while audio runs on a thread of its own, which never waits for the host's message thread, and
// a state the host sets while it is open shows at once, as in a reopened editor.
#include "HostedQuillet.h"
#include "ScreenCapture.h"
#include "TempFolder.h"
#include "XInput.h"
#include "XvfbSession.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using namespace quillet::test;

constexpr double rate = 48000.0;
constexpr int block = 512;

/** Runs the instance's blocks on a thread of its own, as a host's audio thread does, and keeps
    count of them and of the longest one. */
class HostAudioThread
{
public:
    explicit HostAudioThread (juce::AudioPluginInstance& p) : instance (p)
    {
        thread = std::thread ([this] { run(); });
    }

    ~HostAudioThread()
    {
        running = false;
        thread.join();
    }

    std::atomic<int> blocks { 0 };
    std::atomic<double> longestBlockMs { 0.0 };

private:
    void run()
    {
        auto input = sine (2, block * 64, rate, 440.0, 0.25f);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int n = 0; running; ++n)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input, c, (n % 64) * block, block);

            const auto start = std::chrono::steady_clock::now();
            instance.processBlock (buffer, midi);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            if (took.count() > longestBlockMs.load())
                longestBlockMs = took.count();

            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    juce::AudioPluginInstance& instance;
    std::atomic<bool> running { true };
    std::thread thread;
};

/** What of this process's resources could leak: its threads and open files. */
struct ProcessResources
{
    int threads = 0, files = 0;

    static ProcessResources now()
    {
        auto count = [] (const char* folder)
        {
            return juce::File (folder).getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles);
        };
        return { count ("/proc/self/task"), count ("/proc/self/fd") };
    }
};

/** How many pixels differ between two pictures by more than a trace in any colour (every pixel
    of the larger one when their sizes differ). */
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return juce::jmax (a.getWidth() * a.getHeight(), b.getWidth() * b.getHeight());

    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (! isColourNear (a.getPixelAt (x, y), b.getPixelAt (x, y), 4))
                ++differing;
    return differing;
}

/** The host's window of the editor as the screen shows it, once three pictures in a row agree
    (a window under load may pause between drawing its parts). */
juce::Image steadyPicture (juce::Component& window)
{
    juce::Image last, now;
    int agreeing = 0;
    pumpUntil ([&]
    {
        now = captureScreen().getClippedImage (window.getScreenBounds());
        agreeing = last.isValid() && differingPixels (last, now) == 0 ? agreeing + 1 : 0;
        last = now;
        return agreeing >= 2;
    }, 10000);
    return now;
}

/** How many pixels of the host's window still differ from `expected` once the screen shows it,
    or after 10 s of waiting for that. */
int differenceOnceShown (juce::Component& window, const juce::Image& expected)
{
    int differing = -1;
    pumpUntil ([&]
    {
        differing = differingPixels (expected, captureScreen().getClippedImage (window.getScreenBounds()));
        return differing == 0;
    }, 10000);
    return differing;
}

class PluginEditorHost : public HostedQuilletEditorTest
{
protected:
    /** The editor size the plug-in keeps in its state: its own chunk, found in the host's state
        (inside the base64 parts of a VST 3 state). */
    juce::String savedEditorSize()
    {
        return savedAttribute ("wnd.x") + " x " + savedAttribute ("wnd.y");
    }

    /** An attribute of the plug-in's own chunk in the host's state, or "" without one. */
    juce::String savedAttribute (const juce::String& name)
    {
        juce::MemoryBlock state;
        getPluginState (instance(), state);
        std::string text (static_cast<const char*> (state.getData()), state.getSize());
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
            for (auto* part : xml->getChildIterator())
            {
                juce::MemoryBlock decoded;
                if (decoded.fromBase64Encoding (part->getAllSubText()))
                    text.append (static_cast<const char*> (decoded.getData()), decoded.getSize());
            }

        const auto key = (" " + name + "=\"").toStdString();
        const auto at = text.find (key);
        if (at == std::string::npos)
            return {};
        return juce::String (text.substr (at + key.size(), 40)).upToFirstOccurrenceOf ("\"", false, false);
    }

    // The plug-ins' settings file and presets folder (the editor makes it) go to a home of the
    // test's own; made before the plug-in is loaded.
    ScopedTempHome home;
};

TEST_P (PluginEditorHost, OpensAtTheDefaultThenTheSavedSizeTwentyTimesWhileAudioRuns)
{
    ASSERT_TRUE (instance().hasEditor());
    ASSERT_GT (prepare (rate, block), 0);
    HostAudioThread audio (instance());

    const int resizedWidth = 1100, resizedHeight = 700;
    ProcessResources afterFirstClose;

    for (int cycle = 0; cycle < 20; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        auto window = openEditor();
        ASSERT_NE (window, nullptr);

        if (cycle == 0)
        {
            EXPECT_EQ (window->getWidth(), 1024);
            EXPECT_EQ (window->getHeight(), 800);

            // The user makes the window larger; the plug-in keeps the size.
            window->setSize (resizedWidth, resizedHeight);
            EXPECT_TRUE (pumpUntil ([&] { return savedEditorSize() == "1100 x 700"; }, 5000)) << savedEditorSize();
        }
        else
        {
            EXPECT_EQ (window->getWidth(), resizedWidth);
            EXPECT_EQ (window->getHeight(), resizedHeight);
        }

        // With the editor open, the audio goes on while the host's message thread is busy.
        const int before = audio.blocks.load();
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        EXPECT_GE (audio.blocks.load() - before, 5);

        window.reset();
        pumpFor (20);

        if (cycle == 0)
            afterFirstClose = ProcessResources::now();
    }

    // Nothing piles up from one opening to the next.
    pumpFor (200);
    const auto end = ProcessResources::now();
    EXPECT_LE (end.threads, afterFirstClose.threads);
    EXPECT_LE (end.files, afterFirstClose.files);

    const int before = audio.blocks.load();
    EXPECT_TRUE (pumpUntil ([&] { return audio.blocks.load() >= before + 5; }, 5000));
    std::cout << "longest block while opening and closing the editor: " << audio.longestBlockMs.load() << " ms\n";
}

TEST_P (PluginEditorHost, AStateSetWhileTheEditorIsOpenShowsAtOnceAsInAReopenedEditor)
{
    // Nothing under the pointer while pictures are taken: no tooltip, no hover.
    const juce::Point<int> away (1250, 1000);
    auto window = openEditor();
    ASSERT_NE (window, nullptr);
    ASSERT_EQ (window->getWidth(), 1024);
    ASSERT_TRUE (XInput::moveTo (away));

    // The session as the host saved it, and the editor as it shows it.
    juce::MemoryBlock saved;
    ASSERT_TRUE (getSettledPluginState (instance(), saved));
    ASSERT_EQ (savedAttribute ("ctrl.y").getDoubleValue(), 0.0) << savedAttribute ("ctrl.y");
    const auto asSaved = steadyPicture (*window);

    // The user makes the window larger and drags the control panel down and left with the
    // mouse, by the middle of its top edge (it hangs from the top centre of the spectrum, under
    // the 30-pixel toolbar).
    window->setSize (1100, 700);
    ASSERT_TRUE (pumpUntil ([&] { return savedEditorSize() == "1100 x 700"; }, 5000)) << savedEditorSize();
    const auto grip = window->getScreenPosition() + juce::Point<int> (550, 45);
    ASSERT_TRUE (XInput::drag (grip, grip + juce::Point<int> (-150, 250)));
    ASSERT_TRUE (XInput::moveTo (away));
    ASSERT_TRUE (pumpUntil ([&] { return savedAttribute ("ctrl.y").getDoubleValue() > 0.2; }, 5000)) << savedAttribute ("ctrl.y");

    // The host sets the saved state with the editor open: its size and the panel's place come
    // back at once, and the window shows what it showed when the state was saved.
    ASSERT_TRUE (setPluginState (instance(), saved));
    EXPECT_TRUE (pumpUntil ([&] { return window->getWidth() == 1024 && window->getHeight() == 800; }, 5000))
        << window->getWidth() << " x " << window->getHeight();
    EXPECT_EQ (differenceOnceShown (*window, asSaved), 0);

    // As a reopened editor shows the same state.
    window.reset();
    pumpFor (50);
    window = openEditor();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (differenceOnceShown (*window, asSaved), 0);
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginEditorHost, testing::Values (Format::vst3, Format::vst2), formatName);

// A host may load both builds into one process. Each carries its own copy of JUCE; if their
// symbols were visible, the copies would share JUCE's function-local statics and the process would
// crash (on loading the second, or at exit once both had shown their editors).
TEST (PluginEditorHostBothFormats, BothBuildsShowTheirEditorsInOneProcess)
{
    if (builtVst3Bundle() == juce::File() || builtVst2Library() == juce::File())
        GTEST_SKIP() << "This build has no plug-in targets";
    if (! XvfbSession::ensure())
        GTEST_SKIP() << "Xvfb is not available";

    const ScopedTempHome home;
    for (int round = 0; round < 2; ++round)
    {
        auto vst3 = loadPlugin (builtVst3Bundle());
        auto vst2 = loadPlugin (builtVst2Library());
        ASSERT_TRUE (vst3) << vst3.error;
        ASSERT_TRUE (vst2) << vst2.error;

        std::vector<std::unique_ptr<juce::AudioProcessorEditor>> windows;
        for (auto* p : { vst3.instance.get(), vst2.instance.get() })
        {
            windows.emplace_back (p->createEditorIfNeeded());
            ASSERT_NE (windows.back(), nullptr);
            windows.back()->setTopLeftPosition (40 * (int) windows.size(), 0);
            windows.back()->addToDesktop (0);
            windows.back()->setVisible (true);
        }
        pumpFor (300);
        EXPECT_EQ (windows[0]->getWidth(), windows[1]->getWidth());

        windows.clear();
        unloadPlugin (vst2);
        unloadPlugin (vst3);
    }
}
} // namespace
