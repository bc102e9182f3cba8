// JUCE renders every OpenGL context of the process on one shared thread. Editors of several plug-in
// instances open and close their contexts in turn; closing one while another is starting must
// leave the render thread holding neither (JUCE as compiled here is mended for it).
#include "UiTestSupport.h"

#include <juce_opengl/juce_opengl.h>

using namespace quillet::test;

namespace
{
/** A window with an OpenGL context that paints its component, as the editor's does. */
struct GlWindow : public juce::Component,
                  private juce::OpenGLRenderer
{
    GlWindow()
    {
        context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        context.setRenderer (this);
        context.setContinuousRepainting (true);
        context.setComponentPaintingEnabled (true);
        context.attachTo (*this);
        setOpaque (true);
    }

    ~GlWindow() override { context.detach(); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkblue); }

    void newOpenGLContextCreated() override {}
    void renderOpenGL() override {}
    void openGLContextClosing() override {}

    juce::OpenGLContext context;
};

class OpenGLContextTurns : public DisplayTest
{
};
} // namespace

TEST_F (OpenGLContextTurns, ClosingOneWindowWhileAnotherStartsLeavesNoContextBehind)
{
    // Two windows open, then close one after the other with short and varied pauses, so that one
    // is often removed while the render thread starts the other. Unmended, most runs of this test
    // crashed inside the GL driver within seconds.
    for (int round = 0; round < 100; ++round)
    {
        auto first = std::make_unique<GlWindow>();
        auto second = std::make_unique<GlWindow>();
        showOnDesktop (*first, { 20, 20, 400, 300 });
        showOnDesktop (*second, { 60, 60, 400, 300 });

        pumpFor (round % 7 * 10);
        first.reset();
        pumpFor (round % 5 * 10);
        second.reset();
    }
    SUCCEED();
}
