// Shows the interface controls in one window on a private X server and saves an X-level
// screenshot (which includes what the OpenGL thread drew):
//
//     quillet_controls_showcase out.png
//
// The window holds the product knobs at several values, a power LED, a switch and a vertical
// slider, two level faders fed by a synthetic signal, and a mock editor with an open message box
// over its dimmed content.

#include "engine/PluginParameters.h"
#include "engine/QuillProcessor.h"
#include "tests/XvfbSession.h"
#include "tools/ScreenCapture.h"
#include "ui/BinResManager.h"
#include "ui/HorzLevelFader.h"
#include "ui/MessageBox.h"
#include "ui/ParamRotaryKnob.h"
#include "ui/ParamSwitch.h"
#include "ui/ParamVertSlider.h"

#include <cmath>
#include <cstdio>

namespace
{
using cmn::PluginLookAndFeel;

// One knob on the showcase: its parameter id, the caption drawn above it, and the value it is set
// to.
struct KnobSpec
{
    const char* id;
    const char* caption;
    float value;   // real (denormalised) value
};

// The order matters: paint pairs caption i with knob i, and layOut puts the first four knobs in
// the top row and the last three in the bottom row.
constexpr KnobSpec knobSpecs[] = {
    { "semitones", "SEMITONES", -7.0f }, { "cents", "CENTS", 35.0f }, { "bass", "BASS", -12.0f },
    { "mid", "MID", 0.0f },              { "treble", "TREBLE", 9.0f }, { "pan", "PAN", -60.0f },
    { "mix", "MIX", 100.0f },
};

/** A stand-in for the editor: some content, dimmed by the dialog that covers it. */
struct MockEditor : public juce::Component
{
    void paint (juce::Graphics& g) override
    {
        auto& lf = *PluginLookAndFeel::getInstance();
        g.fillAll (lf.windowBackgroundColour);
        g.setColour (lf.baseColour);
        // A 36 px header bar with the preset name.
        g.fillRect (getLocalBounds().removeFromTop (36));
        g.setColour (lf.secondaryTextColour);
        g.setFont (lf.regularFont);
        g.drawText ("Default preset", getLocalBounds().removeFromTop (36).reduced (12, 0), juce::Justification::centredLeft);

        // A spectrum-like curve so that the dim has something to darken.
        juce::Path curve;
        // The curve area starts 48 px down, which leaves a 12 px gap below the header, and is
        // inset 12 px on every side.
        const auto area = getLocalBounds().withTrimmedTop (48).reduced (12).toFloat();
        // The curve is sampled every 4 px, including x = 0 and the last multiple of 4 that fits.
        for (int x = 0; x <= (int) area.getWidth(); x += 4)
        {
            const float t = (float) x / area.getWidth();
            // The height fraction is 0.55 plus a decaying wave minus 0.4t. It is 0.55 at the left
            // edge and about 0.17 at the right, so the curve falls to the right.
            const float y = area.getBottom() - area.getHeight() * (0.55f + 0.25f * std::sin (t * 9.0f) * std::exp (-t * 1.5f) - 0.4f * t);
            if (x == 0)
                curve.startNewSubPath (area.getX() + (float) x, y);
            else
                curve.lineTo (area.getX() + (float) x, y);
        }
        g.setColour (lf.highlightColour);
        g.strokePath (curve, juce::PathStrokeType (2.0f));
    }
};

class Showcase : public juce::Component,
                 private juce::Timer
{
public:
    // Sets the parameters, creates the controls and lays them out, then starts feeding the meters.
    explicit Showcase (cmn::PluginProcessor& p) : processor (p)
    {
        setOpaque (true);
        setSize (1260, 600);
        // Created before the faders because each fader is given its pointer.
        renderManager = std::make_unique<juce::Render3DManager> (*this);

        for (const auto& spec : knobSpecs)
        {
            auto* parameter = processor.parameterState.getParameter (spec.id);
            auto knob = std::make_unique<cmn::ParamRotaryKnob> (
                processor, parameter, new cmn::ControlImageStrip (cmn::ResId::knobStrip, 0, 0, 0.1, 0.1, 0, -9, 64, 64));
            knob->setValueTextStyle (juce::Colour (0xff81b1ff), 14.0f);
            // convertTo0to1 maps each real value into the parameter's normalised range before it
            // is set.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (spec.value));
            addAndMakeVisible (*knob);
            knobs.push_back (std::move (knob));
        }

        led = std::make_unique<cmn::ParamControlStatic> (
            processor, new cmn::ControlImageStrip (cmn::ResId::powerLedStrip, 0, 0, 0.1, 0.1, 0, 0, 54, 54));
        // Frame 1 shows the lit LED.
        led->setCurrentFrame (1);
        addAndMakeVisible (*led);

        bypass = std::make_unique<cmn::ParamSwitch> (
            processor, processor.parameterState.getParameter ("bypass"),
            new cmn::ControlImageStrip (cmn::ResId::powerLedStrip, 0, 0, 0.1, 0.1, 0, 0, 54, 54));
        addAndMakeVisible (*bypass);

        vertical = std::make_unique<cmn::ParamVertSlider> (processor, processor.parameterState.getParameter ("mix"), nullptr);
        addAndMakeVisible (*vertical);

        input = std::make_unique<cmn::HorzLevelFader> (this, renderManager.get(), "INP", juce::Colour (0xff3e82a6));
        output = std::make_unique<cmn::HorzLevelFader> (this, renderManager.get(), "OUT", juce::Colour (0xffffcc02));
        input->setLevelMeasurer (processor.inputMeter);
        output->setLevelMeasurer (processor.outputMeter);
        // Setting the value with dontSendNotification moves the input fader to −4.5 dB without
        // calling its listeners.
        input->getSlider().setValue (cmn::levelDbToPosition (-4.5f), juce::dontSendNotification);
        addAndMakeVisible (*input);
        addAndMakeVisible (*output);

        addAndMakeVisible (editor);

        layOut();
        // 20 ms gives 50 meter updates a second.
        startTimer (20);
    }

    // Stopping the timer first ends the meter feed. The faders are released before renderManager
    // because each holds its pointer.
    ~Showcase() override
    {
        stopTimer();
        input.reset();
        output.reset();
        renderManager.reset();
    }

    /** Opens the message box over the mock editor. */
    void openMessageBox()
    {
        auto* box = new cmn::FullClientDialog::MessageBox (
            "A newer version of MV Quillet is available: 1.2.0. Do you want to open the download page now?",
            cmn::FullClientDialog::MessageBox::questionIcon);
        // The two buttons return 1 and 0.
        box->addButton ("Download", 1);
        box->addButton ("Cancel", 0);
        cmn::showFullClientDialog (&editor, "MV Quillet", box, true, false, 0.25f);
    }

    void paint (juce::Graphics& g) override
    {
        auto& lf = *PluginLookAndFeel::getInstance();
        g.fillAll (lf.windowBackgroundColour);

        g.setColour (lf.panelBackgroundColour);
        g.fillRoundedRectangle (controlsArea.toFloat(), 8.0f);
        g.setColour (lf.outlineColour);
        g.drawRoundedRectangle (controlsArea.toFloat().reduced (0.5f), 8.0f, 1.0f);

        g.setFont (lf.boldFont.withHeight (13.0f));
        g.setColour (lf.secondaryTextColour);
        // Each caption sits in a 20 px strip 22 px above its knob. It relies on knobs and
        // knobSpecs sharing the same index.
        for (size_t i = 0; i < knobs.size(); ++i)
            g.drawText (knobSpecs[i].caption, knobs[i]->getBounds().withHeight (20).translated (0, -22),
                        juce::Justification::centred);

        // The box is widened by 20 px on each side because the words are wider than the 54 px and
        // 40 px controls.
        g.drawText ("POWER", led->getBounds().withHeight (20).translated (0, -22).expanded (20, 0), juce::Justification::centred);
        g.drawText ("BYPASS", bypass->getBounds().withHeight (20).translated (0, -22).expanded (20, 0), juce::Justification::centred);
        g.drawText ("MIX", vertical->getBounds().withHeight (20).translated (0, -22).expanded (20, 0), juce::Justification::centred);

        g.setColour (lf.barBackgroundColour);
        g.fillRect (statusArea);
        g.setColour (lf.outlineColour);
        g.fillRect (statusArea.withHeight (1));

        g.setFont (lf.regularFont);
        g.setColour (lf.textColour);
        g.drawText ("Controls", controlsArea.getX(), 12, 300, 24, juce::Justification::centredLeft);
        g.drawText ("Message box over a dimmed editor", editor.getX(), 12, 400, 24, juce::Justification::centredLeft);
    }

private:
    void layOut()
    {
        controlsArea = { 20, 44, 700, 420 };
        statusArea = getLocalBounds().removeFromBottom (44);

        const int knobW = 90, knobH = 116;
        for (size_t i = 0; i < knobs.size(); ++i)
        {
            // For example, knob 5 is in row 1, column 1, so x = 20 + 40 + 130 = 190 and y = 44 +
            // 50 + 190 = 284.
            const int row = i < 4 ? 0 : 1;
            const int col = row == 0 ? (int) i : (int) i - 4;
            knobs[i]->setBounds (controlsArea.getX() + 40 + col * 130, controlsArea.getY() + 50 + row * 190, knobW, knobH);
        }

        // The LED and the switch sit in the bottom row at y = 44 + 270 = 314.
        led->setBounds (controlsArea.getX() + 440, controlsArea.getY() + 240 + 30, 54, 54);
        bypass->setBounds (controlsArea.getX() + 540, controlsArea.getY() + 240 + 30, 54, 54);
        vertical->setBounds (controlsArea.getX() + 600, controlsArea.getY() + 60, 40, 150);

        // The mock editor sits right of the controls panel and ends at x 1240, inside the 1260 px
        // window.
        editor.setBounds (740, 44, 500, 420);

        // Both faders sit 10 px into the 44 px status bar.
        input->setBounds (20, statusArea.getY() + 10, 330, 24);
        output->setBounds (370, statusArea.getY() + 10, 330, 24);
    }

    /** A synthetic stereo signal: slow swells, louder at the output, with brief peaks above
        full scale there so the clip marks show. */
    void timerCallback() override
    {
        // Each tick measures 256 frames at 48 kHz.
        const int n = 256;
        juce::AudioBuffer<float> in (2, n), out (2, n);
        for (int i = 0; i < n; ++i)
        {
            // t is in seconds. phase jumps 0.12 per tick while a tick spans only about 0.0053 s of
            // samples, so the swells move much faster than real time.
            const double t = phase + i / 48000.0;
            const auto tone = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t);
            const auto swellL = 0.35f + 0.25f * (float) std::sin (t * 2.1);
            const auto swellR = 0.30f + 0.22f * (float) std::sin (t * 1.7 + 1.0);
            in.setSample (0, i, tone * swellL);
            in.setSample (1, i, tone * swellR);
            // The output gains push the left peak to 0.6 × 3.3 = 1.98 and the right peak to 0.52 ×
            // 2.9 ≈ 1.51, both above full scale.
            out.setSample (0, i, tone * swellL * 3.3f);
            out.setSample (1, i, tone * swellR * 2.9f);
        }
        phase += 0.12;
        processor.inputMeter->measure (in, n);
        processor.outputMeter->measure (out, n);
    }

    cmn::PluginProcessor& processor;
    std::unique_ptr<juce::Render3DManager> renderManager;
    std::vector<std::unique_ptr<cmn::ParamRotaryKnob>> knobs;
    std::unique_ptr<cmn::ParamControlStatic> led;
    std::unique_ptr<cmn::ParamSwitch> bypass;
    std::unique_ptr<cmn::ParamVertSlider> vertical;
    std::unique_ptr<cmn::HorzLevelFader> input, output;
    MockEditor editor;
    juce::Rectangle<int> controlsArea, statusArea;
    double phase = 1.0;
};
} // namespace

// Returns 2 for missing arguments, and 1 when Xvfb is unavailable or the capture fails.
int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s out.png\n", argv[0]);
        return 2;
    }

    if (! quillet::test::XvfbSession::ensure (1280, 720))
    {
        std::fprintf (stderr, "Xvfb is not available\n");
        return 1;
    }

    const juce::String outFile (argv[1]);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        // The plug-in look-and-feel is made the default before any component is created, and it is
        // removed before the GUI subsystem shuts down.
        juce::LookAndFeel::setDefaultLookAndFeel (PluginLookAndFeel::getInstance());

        {
            // The processor is declared before the showcase, so the showcase, which references it,
            // is destroyed first.
            QuillProcessor processor;
            Showcase showcase (processor);
            showcase.setTopLeftPosition (0, 0);
            showcase.addToDesktop (0);
            showcase.setVisible (true);
            showcase.openMessageBox();

            // Running the loop for 2.5 s lets the window map, the OpenGL thread draw and the
            // meters fill before the capture.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2500);

            // The capture covers 1260 x 600 px at the screen origin, which matches the window
            // placed at 0, 0.
            result = quillet::tools::captureScreen (outFile, 1260, 600) ? 0 : 1;

            // The open message box is cancelled and the short loop processes its removal before
            // the showcase is destroyed.
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }

        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    if (result == 0)
        std::printf ("wrote %s\n", outFile.toRawUTF8());
    return result;
}
