// Opens the product editor of a prepared processor, fed with a test signal on an audio thread of
// its own, in a window on a private X server and saves an X-level screenshot (which includes what
// the OpenGL thread drew):
//
//     quillet_editor_screenshot editor.png [about.png]
//
// The second picture, when asked for, shows the about box open over the editor.

#include "editor/PluginEditor.h"
#include "editor/QuillEditor.h"
#include "engine/QuillProcessor.h"
#include "tests/XvfbSession.h"
#include "tools/ScreenCapture.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
/** Runs the processor the way a host's audio thread does: 512-sample stereo blocks of a chord
    whose level swells slowly, a block every 10 ms. */
class AudioFeeder
{
public:
    explicit AudioFeeder (QuillProcessor& p) : processor (p)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioFeeder()
    {
        running = false;
        thread.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double t = 0.0;
        while (running)
        {
            for (int i = 0; i < blockSize; ++i, t += 1.0 / sampleRate)
            {
                const double swell = 0.45 + 0.25 * std::sin (t * 1.3);
                double v = 0.0;
                for (const double hz : { 110.0, 220.0, 330.0, 880.0, 2500.0 })
                    v += std::sin (juce::MathConstants<double>::twoPi * hz * t) / (1.0 + hz / 800.0);
                const auto sample = (float) (0.3 * swell * v);
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, sample * 0.8f);
            }
            processor.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    static constexpr int blockSize = 512;
    static constexpr double sampleRate = 48000.0;

    QuillProcessor& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s editor.png [about.png]\n", argv[0]);
        return 2;
    }

    if (! quillet::test::XvfbSession::ensure (1280, 1024))
    {
        std::fprintf (stderr, "Xvfb is not available\n");
        return 1;
    }

    // The processor's settings file goes to a temporary home, not the user's.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quillet_shot", {});
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");

    bool ok = true;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        QuillEditor::installEditor();

        QuillProcessor processor;
        processor.setPlayConfigDetails (2, 2, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);

        {
            AudioFeeder feeder (processor);
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);

            juce::MessageManager::getInstance()->runDispatchLoopUntil (2500);
            ok = quillet::tools::captureScreen (argv[1], editor->getWidth(), editor->getHeight());
            if (ok)
                std::printf ("wrote %s\n", argv[1]);

            if (ok && argc > 2)
            {
                if (auto* pluginEditor = dynamic_cast<cmn::PluginEditor*> (editor.get()))
                    pluginEditor->showAboutBox();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
                ok = quillet::tools::captureScreen (argv[2], editor->getWidth(), editor->getHeight());
                if (ok)
                    std::printf ("wrote %s\n", argv[2]);
            }

            editor.reset();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }

        processor.releaseResources();
    }

    home.deleteRecursively();
    return ok ? 0 : 1;
}
