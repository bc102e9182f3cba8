// The render layer's frames on a real OpenGL context under its own Xvfb server (Mesa's software
// rendering: swapBuffers never waits for a display): a frame only when something visible changed,
// never more than 60 a second however often they are asked for (40 while only renderers ask), and
// none while the window is unmapped (as a window manager unmaps a minimised window, or a host an
// editor it hides).
#include "ui/Render3DManager.h"

#include "TestSupport.h"
#include "XvfbSession.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
using namespace juce;
using quillet::test::pumpFor;
using quillet::test::pumpUntil;

/** Maps and unmaps a window on a connection of its own, as a window manager would. */
class WindowManager
{
public:
    WindowManager()
    {
        if (void* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        {
            openDisplay = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay"));
            closeDisplay = reinterpret_cast<Call> (::dlsym (x11, "XCloseDisplay"));
            unmap = reinterpret_cast<WindowCall> (::dlsym (x11, "XUnmapWindow"));
            map = reinterpret_cast<WindowCall> (::dlsym (x11, "XMapWindow"));
            sync = reinterpret_cast<SyncCall> (::dlsym (x11, "XSync"));
        }
        if (openDisplay != nullptr && closeDisplay != nullptr && unmap != nullptr && map != nullptr && sync != nullptr)
            display = openDisplay (nullptr);
    }

    ~WindowManager()
    {
        if (display != nullptr)
            closeDisplay (display);
    }

    bool ready() const { return display != nullptr; }
    void hide (Component& window) { call (unmap, window); }
    void show (Component& window) { call (map, window); }

private:
    using OpenDisplay = void* (*) (const char*);
    using Call = int (*) (void*);
    using WindowCall = int (*) (void*, unsigned long);
    using SyncCall = int (*) (void*, int);

    void call (WindowCall f, Component& window)
    {
        f (display, (unsigned long) (pointer_sized_uint) window.getWindowHandle());
        sync (display, 0);
    }

    OpenDisplay openDisplay = nullptr;
    Call closeDisplay = nullptr;
    WindowCall unmap = nullptr, map = nullptr;
    SyncCall sync = nullptr;
    void* display = nullptr;
};

/** A renderer that counts its frames; while animating, every frame asks for the next one. */
class Panel : public Component, public Renderer3D
{
public:
    explicit Panel (Render3DManager& m) : manager (m)
    {
        setOpaque (true);
        manager.addRenderer (this);
    }
    ~Panel() override { manager.removeRenderer (this); }

    void paint (Graphics&) override {}
    void init3D() override {}
    void release3D() override {}
    void render3D() override
    {
        if (auto* g = manager.getNanoVGContext())
            fillRectangleNvg (g->getNvgContext(), getLocalBounds().toFloat(), Colours::red);
        if (animating)
            manager.requestFrame();
    }

    std::atomic<bool> animating { false };

private:
    Render3DManager& manager;
};

/** A component painted by JUCE, composited over the render layer. */
struct Label : public Component
{
    void paint (Graphics& g) override { g.fillAll (Colours::blue); }
};

class FramePaceTest : public ::testing::Test
{
public:
    static void SetUpTestSuite() { displayReady = quillet::test::XvfbSession::ensure (480, 320); }

protected:
    void SetUp() override
    {
        if (! displayReady)
            GTEST_SKIP() << "Xvfb is not available";

        editor.setSize (320, 240);
        manager = std::make_unique<Render3DManager> (editor);
        panel = std::make_unique<Panel> (*manager);
        editor.addAndMakeVisible (*panel);
        panel->setBounds (40, 60, 120, 80);
        editor.addAndMakeVisible (label);
        label.setBounds (0, 0, 320, 30);
        editor.addToDesktop (0);
        editor.setTopLeftPosition (20, 20);
        editor.setVisible (true);
        // A freshly shown window owes one frame once its context is alive; the renderer's own
        // request may be served by that same frame, so a second one is never owed.
        ASSERT_TRUE (pumpUntil ([&] { return manager->isContextAlive() && frames() > 0; }, 20000)) << "no OpenGL frames";
    }

    void TearDown() override
    {
        panel.reset();
        manager.reset();
        editor.removeFromDesktop();
    }

    int frames() const { return manager->getNumFramesRendered(); }

    bool noFramesFor (int ms)
    {
        const auto before = frames();
        pumpFor (ms);
        return frames() == before;
    }

    /** Waits until frames have stopped coming (the first ones, a resize, a request). */
    bool framesSettle() { return pumpUntil ([this] { return noFramesFor (150); }, 10000); }

    bool framesCome()
    {
        const auto before = frames();
        return pumpUntil ([&] { return frames() > before; }, 5000);
    }

    /** Asks for frames as often as it can for a while: the renderer asks from each frame, and
        the message thread asks and, with repaints, repaints a component too. */
    void askForFramesFor (int ms, bool repaints = true)
    {
        panel->animating = true;
        const auto end = Time::getMillisecondCounterHiRes() + ms;
        while (Time::getMillisecondCounterHiRes() < end)
        {
            manager->requestFrame();
            if (repaints)
                label.repaint();
            MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        panel->animating = false;
    }

    /** Frames drawn while asking for them for 1.5 s, and the time that took. */
    std::pair<int, double> framesWhileAsking (bool repaints)
    {
        const auto before = frames();
        const auto start = Time::getMillisecondCounterHiRes();
        askForFramesFor (1500, repaints);
        pumpFor (50); // the frame asked for last
        return { frames() - before, Time::getMillisecondCounterHiRes() - start };
    }

    static inline bool displayReady = false;
    Component editor;
    Label label;
    std::unique_ptr<Render3DManager> manager;
    std::unique_ptr<Panel> panel;
};
} // namespace

TEST_F (FramePaceTest, NoFramesWhileNothingChangesAndAFrameForEachChange)
{
    ASSERT_TRUE (framesSettle());
    EXPECT_TRUE (noFramesFor (500));

    struct Change { const char* what; std::function<void()> make; };
    const Change changes[] = {
        { "asked for", [&] { manager->requestFrame(); } },
        { "component repainted", [&] { label.repaint(); } },
        { "renderer moved", [&] { panel->setTopLeftPosition (60, 60); } },
        { "window resized", [&] { editor.setSize (340, 240); } },
    };
    for (const auto& change : changes)
    {
        change.make();
        EXPECT_TRUE (framesCome()) << change.what;
        EXPECT_TRUE (framesSettle()) << change.what;
    }
}

TEST_F (FramePaceTest, NeverMoreThanSixtyFramesASecondAndFortyWhileOnlyRenderersAsk)
{
    // Components repaint (interaction) and renderers ask: frames start at least 1/60 s apart.
    // Renderers alone (meters, spectrum): at least 1/40 s apart. At most one more frame than
    // the periods that fit.
    struct Case { bool repaints; double framesPerSecond; };
    for (const auto c : { Case { true, 60.0 }, Case { false, 40.0 } })
    {
        ASSERT_TRUE (framesSettle());
        const auto [drawn, elapsedMs] = framesWhileAsking (c.repaints);
        EXPECT_LE (drawn, (int) (elapsedMs / (1000.0 / c.framesPerSecond)) + 2) << drawn << " frames in " << elapsedMs << " ms";
        EXPECT_GE (drawn, 5) << "the frames asked for were not drawn";
    }
}

TEST_F (FramePaceTest, NoFramesWhileTheWindowIsUnmappedAndFramesWhenItShowsAgain)
{
    WindowManager windowManager;
    ASSERT_TRUE (windowManager.ready());
    ASSERT_TRUE (framesSettle());

    // The window's state is looked at a few times a second (every 400 ms, later on a loaded
    // machine): frames asked for until then may still be drawn.
    windowManager.hide (editor);
    ASSERT_TRUE (pumpUntil ([&]
    {
        const auto before = frames();
        askForFramesFor (300);
        return frames() == before;
    }, 10000)) << "frames kept coming for an unmapped window";
    const auto hidden = frames();
    askForFramesFor (600);
    EXPECT_EQ (frames(), hidden) << "frames drawn for an unmapped window";

    // Shown again: the frame wanted while it was hidden is drawn, without a new request.
    windowManager.show (editor);
    EXPECT_TRUE (framesCome());
}
