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
/** Runs the processor the way a host's audio thread does: 512-sample stereo blocks of a 1 kHz
    tone at -26 dBFS, a block every 10 ms (about the real-time pace at 48 kHz). */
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
        double phase = 0.0;
        const double step = juce::MathConstants<double>::twoPi * toneHz / sampleRate;
        while (running)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto sample = (float) (toneGain * std::sin (phase));
                phase = std::fmod (phase + step, juce::MathConstants<double>::twoPi);
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, sample);
            }
            processor.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    static constexpr int blockSize = 512;
    static constexpr double toneHz = 1000.0;
    static constexpr double toneGain = 0.05;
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
