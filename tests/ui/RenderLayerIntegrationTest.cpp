// The render layer on a real OpenGL context: a window under its own Xvfb server (Mesa), a registered
// component drawing through the OpenGL thread, and an X-level screenshot of the result (component
// snapshots do not see what OpenGL drew). The screenshot is kept as RenderLayerIntegration.png in
// the working directory.
#include "ui/Render3DManager.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace juce;
using quillet::test::pumpUntil;

/** A private Xvfb for this process (stopped after JUCE has closed its display), or "". */
String startServer()
{
    if (! quillet::test::XvfbSession::ensure (480, 320))
        return {};
    return ":" + String (quillet::test::XvfbSession::displayNumber());
}

struct Calls
{
    std::atomic<int> inits { 0 }, renders { 0 }, releases { 0 };
    std::atomic<bool> hadCanvas { false };
};

class RedPanel : public Component, public Renderer3D
{
public:
    RedPanel (Render3DManager& m, Calls& c) : manager (m), calls (c)
    {
        setOpaque (true); // left out of the parent's painting, so the OpenGL layer shows
        manager.addRenderer (this);
    }
    ~RedPanel() override { manager.removeRenderer (this); }

    void paint (Graphics&) override {} // the OpenGL thread draws this area

    void init3D() override { ++calls.inits; }
    void release3D() override { ++calls.releases; }
    void render3D() override
    {
        auto* g = manager.getNanoVGContext();
        auto* canvas = g != nullptr ? g->getNvgContext() : nullptr;
        if (canvas != nullptr)
        {
            calls.hadCanvas = true;
            fillRectangleNvg (canvas, getLocalBounds().toFloat(), Colours::red);
            // a gradient strip along the bottom, as the level bars and curves use
            canvas->beginPath();
            canvas->rect (0.0f, (float) getHeight() - 10.0f, (float) getWidth(), 10.0f);
            canvas->fillPaint (canvas->linearGradient (0.0f, 0.0f, (float) getWidth(), 0.0f, Colours::black, Colours::yellow));
            canvas->fill();
        }
        ++calls.renders;
    }

private:
    Render3DManager& manager;
    Calls& calls;
};

class Editor : public Component
{
public:
    Editor() { setSize (320, 240); }
    // the top band is painted by JUCE; the rest is left to the render layer's background
    void paint (Graphics& g) override { g.fillAll (Colours::transparentBlack); g.setColour (Colours::blue); g.fillRect (0, 0, getWidth(), 30); }
};

/** An editor window with its render manager and one registered panel, on screen. */
struct Window
{
    Window (Calls& calls, Rectangle<int> panelBounds)
    {
        editor = std::make_unique<Editor>();
        manager = std::make_unique<Render3DManager> (*editor);
        panel = std::make_unique<RedPanel> (*manager, calls);
        editor->addAndMakeVisible (*panel);
        panel->setBounds (panelBounds);
        editor->addToDesktop (0);
        editor->setTopLeftPosition (20, 20);
        editor->setVisible (true);
    }

    std::unique_ptr<Editor> editor;
    std::unique_ptr<Render3DManager> manager;
    std::unique_ptr<RedPanel> panel;
};

TEST (RenderLayerIntegration, DrawsThroughTheOpenGLThreadUnderXvfb)
{
    const auto display = startServer();
    if (display.isEmpty())
        GTEST_SKIP() << "Xvfb is not available";

    Calls calls;
    Window window (calls, { 40, 60, 120, 80 });
    auto& [editor, manager, panel] = window;

    // Frames come when something changed: here the window's first ones, which draw the panel.
    ASSERT_TRUE (pumpUntil ([&] { return calls.renders.load() > 0 && manager->isContextAlive(); }, 20000))
        << "no OpenGL frames on " << display;
    EXPECT_EQ (calls.inits.load(), 1);
    EXPECT_TRUE (calls.hadCanvas.load());
    quillet::test::pumpFor (300); // a few composited frames on screen

    const auto image = quillet::test::captureDisplay (File::getCurrentWorkingDirectory().getChildFile ("RenderLayerIntegration.png"));
    ASSERT_TRUE (image.isValid()) << "no screenshot of " << display;
    const auto origin = editor->getScreenPosition();
    auto at = [&] (int x, int y) { return image.getPixelAt (origin.x + x, origin.y + y); };

    EXPECT_EQ (at (100, 90).getARGB(), 0xffff0000u) << "the renderer's fill";
    EXPECT_EQ (at (250, 150).getARGB(), 0xff555555u) << "the manager's background";
    EXPECT_EQ (at (250, 10).getARGB(), 0xff0000ffu) << "JUCE's painting composited on top";
    const auto strip = at (150, 135);
    EXPECT_GT (strip.getRed(), 200);
    EXPECT_GT (strip.getGreen(), 200);
    EXPECT_LT (at (45, 135).getRed(), 30);

    // Closing the editor: the owner unregisters first, then the manager closes the context.
    const auto startMs = Time::getMillisecondCounterHiRes();
    panel.reset();
    EXPECT_EQ (calls.releases.load(), 1);
    manager.reset();
    editor.reset();
    EXPECT_LT (Time::getMillisecondCounterHiRes() - startMs, 5000.0);
    EXPECT_EQ (calls.releases.load(), 1);
    EXPECT_EQ (calls.inits.load(), 1);
}

TEST (RenderLayerIntegration, ClosingTheEditorReleasesRenderersStillRegistered)
{
    if (startServer().isEmpty())
        GTEST_SKIP() << "Xvfb is not available";

    Calls calls;
    Window window (calls, { 0, 0, 50, 50 });
    auto& [editor, manager, panel] = window;
    ASSERT_TRUE (pumpUntil ([&] { return calls.renders.load() > 0; }, 20000));

    editor->removeFromDesktop(); // the context closes: release3D runs, the panel stays registered
    ASSERT_TRUE (pumpUntil ([&] { return calls.releases.load() == 1; }, 5000));
    EXPECT_FALSE (manager->isContextAlive());
    panel.reset();
    manager.reset();
    EXPECT_EQ (calls.releases.load(), 1);
}
} // namespace
