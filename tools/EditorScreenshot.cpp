// Opens the product editor of a prepared processor, fed with a test signal on an audio thread of
// its own, in a window on a private X server and saves X-level screenshots (which include what
// the OpenGL thread drew):
//
//     quillet_editor_screenshot editor.png [about.png]
//     quillet_editor_screenshot --presets FOLDER
//
// The second picture, when asked for, shows the about box open over the editor. With --presets,
// a few sample presets are written first and the folder receives main_menu.png (the side panel
// open, a row under the pointer), preset_menu.png (the preset popup with the modified mark),
// save_changes.png, preset_name.png and delete_preset.png (the three preset questions).

#include "editor/PluginEditor.h"
#include "editor/PluginMainMenu.h"
#include "editor/QuillEditor.h"
#include "engine/QuillProcessor.h"
#include "tests/TestSupport.h"
#include "tests/XvfbSession.h"
#include "tools/ScreenCapture.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
using quillet::test::pumpFor;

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

bool capture (const juce::String& file, juce::Component& editor)
{
    const bool ok = quillet::tools::captureScreen (file, editor.getWidth(), editor.getHeight());
    if (ok)
        std::printf ("wrote %s\n", file.toRawUTF8());
    return ok;
}

void closeDialogs()
{
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpFor (300);
}

/** A few presets in groups and in "User", as a user's folder might hold them. */
void writeSamplePresets (const juce::File& folder)
{
    const struct { const char* path; const char* name; float semitones; } presets[] = {
        { "Fifth Up.sp_preset", "Fifth Up", 0.79f },
        { "Octave Down.sp_preset", "Octave Down", 0.0f },
        { "Bass/Deep Octave.sp_preset", "Deep Octave", 0.0f },
        { "Bass/Growl.sp_preset", "Growl", 0.25f },
        { "Vocals/Airy Third.sp_preset", "Airy Third", 0.66f },
        { "User/My Lead.sp_preset", "My Lead", 0.71f },
        { "User/Wide Detune.sp_preset", "Wide Detune", 0.5f },
    };

    for (const auto& p : presets)
    {
        const auto file = folder.getChildFile (p.path);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MV_Quillet semitones=\"" + juce::String (p.semitones)
                              + "\" preset_name=\"" + p.name + "\" is_user=\"" + (juce::String (p.path).startsWith ("User") ? "1" : "0")
                              + "\"/>\n");
    }
}

/** The menu and preset pictures of the --presets mode. */
bool capturePresetPictures (cmn::PluginEditor& editor, const juce::File& folder)
{
    bool ok = true;
    auto* panel = editor.getSidePanel();
    auto* manager = editor.getPresetManager();
    if (panel == nullptr || manager == nullptr)
        return false;

    // The main menu, with the pointer over its second row.
    panel->showOrHide (true);
    pumpFor (700);
    if (auto* content = editor.getMainMenuContent(); content != nullptr && editor.getPeer() != nullptr)
    {
        auto& list = content->getList();
        const auto rowCentre = editor.getLocalPoint (&list, list.getRowPosition (1, true).getCentre());
        editor.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, rowCentre.toFloat(), {},
                                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                            juce::Time::currentTimeMillis());
        pumpFor (300);
    }
    ok = capture (folder.getChildFile ("main_menu.png").getFullPathName(), editor) && ok;
    panel->showOrHide (false);
    pumpFor (700);

    // A user preset, then a change: the combo marks it with "*".
    std::function<int (const juce::XmlElement&)> findLead = [&findLead] (const juce::XmlElement& parent)
    {
        for (auto* child : parent.getChildIterator())
        {
            if (child->getStringAttribute ("preset_name") == "My Lead")
                return child->getIntAttribute ("itemId");
            if (! child->hasAttribute ("uid"))
                if (const int id = findLead (*child); id > 0)
                    return id;
        }
        return 0;
    };
    manager->selectPreset (findLead (manager->getPresetTree()));
    pumpFor (200);
    if (auto* semitones = editor.processor.parameterState.getParameter ("semitones"))
        semitones->setValueNotifyingHost (0.9f);
    pumpFor (500);

    auto& combo = editor.getToolbar()->getCombo();
    combo.showPopup();
    pumpFor (500);
    ok = capture (folder.getChildFile ("preset_menu.png").getFullPathName(), editor) && ok;
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (300);

    manager->selectPreset (1);   // asks about the changes
    pumpFor (400);
    ok = capture (folder.getChildFile ("save_changes.png").getFullPathName(), editor) && ok;
    closeDialogs();

    manager->askSavePresetAs();
    pumpFor (400);
    ok = capture (folder.getChildFile ("preset_name.png").getFullPathName(), editor) && ok;
    closeDialogs();

    manager->askDeletePreset();
    pumpFor (400);
    ok = capture (folder.getChildFile ("delete_preset.png").getFullPathName(), editor) && ok;
    closeDialogs();

    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    const bool presetPictures = argc > 1 && juce::String (argv[1]) == "--presets";
    if (argc < 2 || (presetPictures && argc < 3))
    {
        std::fprintf (stderr, "usage: %s editor.png [about.png]\n       %s --presets FOLDER\n", argv[0], argv[0]);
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

        if (presetPictures)
            writeSamplePresets (cmn::PluginProcessor::getPresetsFolder());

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

            if (presetPictures)
            {
                const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
                folder.createDirectory();
                auto* pluginEditor = dynamic_cast<cmn::PluginEditor*> (editor.get());
                ok = pluginEditor != nullptr && capturePresetPictures (*pluginEditor, folder);
            }
            else
            {
                ok = capture (argv[1], *editor);
            }

            if (ok && ! presetPictures && argc > 2)
            {
                if (auto* pluginEditor = dynamic_cast<cmn::PluginEditor*> (editor.get()))
                    pluginEditor->showAboutBox();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
                ok = capture (argv[2], *editor);
            }

            editor.reset();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }

        processor.releaseResources();
    }

    home.deleteRecursively();
    return ok ? 0 : 1;
}
