// The product editor draws a frame only when something it shows changed: with the transport
// stopped and nothing moving its render thread sleeps; a parameter change, new analyser data, a
// resize and a release of the processor each bring frames; when the audio stops, the frames stop
// once the curve lies flat.
#include "EditorTestSupport.h"

#include "editor/SpectrumView.h"

#include <cmath>

using namespace quillet::test;

namespace
{
class EditorRedrawTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (IsSkipped())
            return;

        processor->setPlayConfigDetails (2, 2, 48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        auto& e = openProductEditor();
        showOnDesktop (e, { 20, 20, e.getWidth(), e.getHeight() });
        manager = e.getRenderManager();
        ASSERT_NE (manager, nullptr);
        auto* panel = dynamic_cast<cmn::SpectrumPanel*> (e.getMainPanel());
        ASSERT_NE (panel, nullptr);
        view = panel->getSpectrumComp();
        ASSERT_TRUE (pumpUntil ([&] { return manager->isContextAlive() && view->getNumRenderPasses() > 0; }, 20000));
    }

    void TearDown() override
    {
        editor.reset();
        if (processor != nullptr)
            processor->releaseResources();
        EditorTest::TearDown();
    }

    int frames() const { return manager->getNumFramesRendered(); }

    bool noFramesFor (int ms)
    {
        const auto before = frames();
        pumpFor (ms);
        return frames() == before;
    }

    /** Waits until frames have stopped coming: the editor's first frames, the analysers' start,
        and JUCE's own look at the window's place (every 400 ms) after it moved. */
    bool framesSettle() { return pumpUntil ([this] { return noFramesFor (500); }, 20000); }

    bool framesCome()
    {
        const auto before = frames();
        return pumpUntil ([&] { return frames() > before; }, 5000);
    }

    /** Blocks of a 1 kHz tone at the given amplitude, as the host's audio thread would send them. */
    void feed (int blocks, float amplitude)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, amplitude * std::sin (0.1309f * (float) (fed + i)));
            fed += 512;
            processor->processBlock (buffer, midi);
        }
    }

    juce::Render3DManager* manager = nullptr;
    cmn::SpectrumComp* view = nullptr;
    int fed = 0;
};
} // namespace

TEST_F (EditorRedrawTest, StillWithTheTransportStoppedAndAFrameForEachChange)
{
    ASSERT_TRUE (framesSettle());
    EXPECT_TRUE (noFramesFor (600)) << "frames while nothing changed";

    // A parameter the host automates: its knob moves.
    auto* semitones = processor->parameterState.getParameter ("semitones");
    ASSERT_NE (semitones, nullptr);
    semitones->setValueNotifyingHost (0.8f);
    EXPECT_TRUE (framesCome()) << "parameter";
    EXPECT_TRUE (framesSettle());

    // The window resized by the host.
    editor->setSize (editor->getWidth() + 40, editor->getHeight());
    EXPECT_TRUE (framesCome()) << "resize";
    EXPECT_TRUE (framesSettle());
}

TEST_F (EditorRedrawTest, NewAnalyserDataBringsFramesAndTheyStopOnceTheCurveLiesFlat)
{
    // A tone too quiet for the level meters (far below their floor): only the analysers see it.
    // The meters make their bars at the first block, which is drawn before the test begins.
    feed (1, 1.0e-6f);
    ASSERT_TRUE (framesSettle());

    const auto rebuilds = view->getNumPathRebuilds();
    const auto before = frames();
    feed (40, 1.0e-6f);
    EXPECT_TRUE (pumpUntil ([&] { return view->getNumPathRebuilds() > rebuilds; }, 5000)) << "no frame drew the new curve";
    EXPECT_GT (frames(), before);

    // The audio stops: the analysers fall to silence over a few frames, then nothing moves.
    EXPECT_TRUE (framesSettle());
    EXPECT_TRUE (noFramesFor (600)) << "frames after the curve fell flat";

    // Released by the host, the processor drops its analysers: a frame shows the view without them.
    processor->releaseResources();
    EXPECT_TRUE (framesCome()) << "release";
}
