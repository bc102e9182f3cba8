#include "ui/Render3DManager.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace
{
using namespace juce;
using quillet::test::pumpFor;
using quillet::test::pumpUntil;

/** Remembers the device clips and filled bounds the canvas hands to its target. */
struct Recording
{
    std::mutex mutex;
    std::vector<Rectangle<int>> clips;
    std::vector<Rectangle<float>> fills;

    void clear()
    {
        const std::lock_guard<std::mutex> l (mutex);
        clips.clear();
        fills.clear();
    }
};

class RecordingTarget : public LowLevelGraphicsContext
{
public:
    explicit RecordingTarget (Recording& r) : recording (r) {}

    bool isVectorDevice() const override { return false; }
    void setOrigin (Point<int>) override {}
    void addTransform (const AffineTransform&) override {}
    float getPhysicalPixelScaleFactor() override { return 1.0f; }
    bool clipToRectangle (const Rectangle<int>& r) override
    {
        const std::lock_guard<std::mutex> l (recording.mutex);
        recording.clips.push_back (r);
        return true;
    }
    bool clipToRectangleList (const RectangleList<int>&) override { return true; }
    void excludeClipRectangle (const Rectangle<int>&) override {}
    void clipToPath (const Path& p, const AffineTransform& t) override { clipToRectangle (p.getBoundsTransformed (t).getSmallestIntegerContainer()); }
    void clipToImageAlpha (const Image&, const AffineTransform&) override {}
    bool clipRegionIntersects (const Rectangle<int>&) override { return true; }
    Rectangle<int> getClipBounds() const override { return { 0, 0, 1000, 1000 }; }
    bool isClipEmpty() const override { return false; }
    void saveState() override {}
    void restoreState() override {}
    void beginTransparencyLayer (float) override {}
    void endTransparencyLayer() override {}
    void setFill (const FillType&) override {}
    void setOpacity (float) override {}
    void setInterpolationQuality (Graphics::ResamplingQuality) override {}
    void fillRect (const Rectangle<int>&, bool) override {}
    void fillRect (const Rectangle<float>& r) override
    {
        const std::lock_guard<std::mutex> l (recording.mutex);
        recording.fills.push_back (r); // rectangles in one colour come this way
    }
    void fillRectList (const RectangleList<float>&) override {}
    void fillPath (const Path& p, const AffineTransform& t) override
    {
        const std::lock_guard<std::mutex> l (recording.mutex);
        recording.fills.push_back (p.getBoundsTransformed (t));
    }
    void drawImage (const Image&, const AffineTransform&) override {}
    void drawLine (const Line<float>&) override {}
    void setFont (const Font& f) override { font = f; }
    const Font& getFont() override { return font; }
    void drawGlyph (int, const AffineTransform&) override {}

private:
    Recording& recording;
    Font font;
};

struct RecordingSurface : vg::Surface
{
    explicit RecordingSurface (Recording& r) : recording (r) {}
    std::unique_ptr<LowLevelGraphicsContext> beginFrame (float, float) override { return std::make_unique<RecordingTarget> (recording); }
    Recording& recording;
};

/** A render thread without OpenGL: starts the context (unless told it never starts), runs queued
    jobs and frames until detached, then closes the context. Continuous, it draws a frame every
    millisecond, as if something always asked for one; otherwise only the frames asked for. */
class FakeDriver : public Render3DDriver
{
public:
    FakeDriver (Recording& r, bool contextStarts, bool drawsContinuously = true)
        : recording (r), starts (contextStarts), continuous (drawsContinuously)
    {
        // As in the plug-in, where the look-and-feel has loaded fonts on the message thread before
        // any render thread runs: JUCE builds its FreeType font list without a lock.
        Font::findAllTypefaceNames();
    }
    ~FakeDriver() override { detach(); }

    std::atomic<double> scale { 1.0 };
    std::atomic<int> frames { 0 };
    std::atomic<bool> closed { false };
    std::atomic<int> requests { 0 }, requestsOffMessageThread { 0 }, jobsQueued { 0 };

    void attach (Component&, OpenGLRenderer& r) override
    {
        renderer = &r;
        thread = std::thread ([this] { run(); });
    }

    void detach() override
    {
        if (! thread.joinable())
            return;
        {
            const std::lock_guard<std::mutex> l (mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    bool runOnRenderThread (std::function<void()> job, int timeoutMs) override
    {
        ++jobsQueued;
        auto done = std::make_shared<WaitableEvent> (true);
        {
            const std::lock_guard<std::mutex> l (mutex);
            jobs.push_back ([job = std::move (job), done] { job(); done->signal(); });
        }
        wake.notify_all();
        return done->wait ((double) timeoutMs);
    }

    void requestFrame() override
    {
        ++requests;
        if (! MessageManager::getInstance()->isThisTheMessageThread())
            ++requestsOffMessageThread;
        {
            const std::lock_guard<std::mutex> l (mutex);
            frameWanted = true;
        }
        wake.notify_all();
    }

    /** Holds frames (jobs still run) and returns once no frame is running. */
    void pauseFrames()
    {
        std::unique_lock<std::mutex> l (mutex);
        paused = true;
        idle.wait (l, [this] { return ! inFrame || ! thread.joinable(); });
    }

    void resumeFrames()
    {
        {
            const std::lock_guard<std::mutex> l (mutex);
            paused = false;
        }
        wake.notify_all();
    }

    double getRenderScale() const override { return scale.load(); }
    Rectangle<int> getViewport() const override { return { 0, 0, 400, 300 }; }
    bool hasNativeContext() const override { return true; }
    void clearSurface (Rectangle<int>, Colour c) override { cleared = c.getARGB(); }
    NanoVGGraphicsContext* getGraphicsContext() const override { return graphics.get(); }

    std::atomic<uint32> cleared { 0 };

private:
    void runJobs (std::unique_lock<std::mutex>& l)
    {
        while (! jobs.empty())
        {
            auto job = std::move (jobs.front());
            jobs.pop_front();
            l.unlock();
            job();
            l.lock();
        }
    }

    void run()
    {
        std::unique_lock<std::mutex> l (mutex);
        if (! starts)
        {
            wake.wait (l, [this] { return stopping; });
            jobs.clear(); // a context that never started never runs them
            return;
        }

        l.unlock();
        graphics = std::make_unique<NanoVGGraphicsContext> (std::make_unique<RecordingSurface> (recording),
                                                            NanoVGGraphicsContext::Options { [this] { return scale.load(); }, {} });
        renderer->newOpenGLContextCreated();
        l.lock();

        while (! stopping)
        {
            runJobs (l);
            if (! paused && (continuous || std::exchange (frameWanted, false)))
            {
                inFrame = true;
                l.unlock();
                renderer->renderOpenGL();
                ++frames;
                l.lock();
                inFrame = false;
            }
            idle.notify_all();
            if (continuous)
                wake.wait_for (l, std::chrono::milliseconds (1));
            else
                wake.wait (l, [this] { return stopping || ! jobs.empty() || (frameWanted && ! paused); });
        }

        runJobs (l);
        l.unlock();
        renderer->openGLContextClosing();
        graphics.reset();
        closed = true;
    }

    Recording& recording;
    const bool starts, continuous;
    OpenGLRenderer* renderer = nullptr;
    std::unique_ptr<NanoVGGraphicsContext> graphics;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<std::function<void()>> jobs;
    bool stopping = false, paused = false, inFrame = false, frameWanted = false;
};

/** Call counts that outlive the component they belong to. */
struct Calls
{
    std::atomic<int> inits { 0 }, renders { 0 }, releases { 0 }, misuse { 0 };
    std::atomic<bool> initialised { false };
    std::mutex mutex;
    Rectangle<int> clipInOwnCoordinates;
};

class TestRenderer : public Component, public Renderer3D
{
public:
    TestRenderer (Render3DManager& m, Calls& c) : manager (m), calls (c) { setOpaque (true); }

    void init3D() override
    {
        calls.misuse += calls.initialised.exchange (true) ? 1 : 0;
        ++calls.inits;
    }

    void render3D() override
    {
        calls.misuse += calls.initialised.load() ? 0 : 1;
        if (auto* g = manager.getNanoVGContext())
        {
            {
                const std::lock_guard<std::mutex> l (calls.mutex);
                calls.clipInOwnCoordinates = g->getClipBounds();
            }
            fillRectangleNvg (g->getNvgContext(), { -50.0f, -50.0f, 1000.0f, 1000.0f }, Colours::red);
        }
        ++calls.renders;
    }

    void release3D() override
    {
        calls.misuse += calls.initialised.exchange (false) ? 0 : 1;
        ++calls.releases;
    }

    Render3DManager& manager;
    Calls& calls;
};

class Render3DManagerTest : public ::testing::Test
{
protected:
    Recording recording;
    Component editor;
    FakeDriver* driver = nullptr;
    std::unique_ptr<Render3DManager> manager;

    void start (bool contextStarts = true, int timeoutMs = Render3DManager::renderThreadTimeoutMs, bool continuous = true)
    {
        editor.setBounds (0, 0, 400, 300);
        auto d = std::make_unique<FakeDriver> (recording, contextStarts, continuous);
        driver = d.get();
        manager = std::make_unique<Render3DManager> (editor, std::move (d), timeoutMs);
    }

    void TearDown() override { manager.reset(); }

    /** Shows the renderer in the parent (the editor by default), registers it and waits for it to
        be drawn. */
    bool showAndRegister (TestRenderer& r, Calls& c, Rectangle<int> bounds, Component* parent = nullptr)
    {
        (parent != nullptr ? *parent : editor).addAndMakeVisible (r);
        r.setBounds (bounds);
        manager->addRenderer (&r);
        return rendersGrow (c);
    }

    bool rendersGrow (Calls& c)
    {
        const auto before = c.renders.load();
        return pumpUntil ([&] { return c.renders.load() > before + 2; });
    }

    /** True when no frame came for the given time. */
    bool noFramesFor (int ms)
    {
        const auto before = driver->frames.load();
        pumpFor (ms);
        return driver->frames.load() == before;
    }

    /** Waits until the frames have stopped coming. */
    bool framesSettle() { return pumpUntil ([this] { return noFramesFor (100); }, 5000); }

    bool rendersStopped (Calls& c)
    {
        const auto before = c.renders.load();
        const auto frames = driver->frames.load();
        pumpUntil ([&] { return driver->frames.load() > frames + 5; });
        return c.renders.load() == before;
    }
};

TEST_F (Render3DManagerTest, DrawsAVisibleRendererClippedToItsPixelsAtScaleOnePointFive)
{
    start();
    driver->scale = 1.5;
    Calls calls;
    TestRenderer r (*manager, calls);
    editor.addAndMakeVisible (r);
    r.setBounds (10, 10, 101, 21);
    manager->addRenderer (&r);

    ASSERT_TRUE (rendersGrow (calls));
    EXPECT_EQ (calls.inits.load(), 1);
    EXPECT_EQ (driver->cleared.load(), 0xff555555u);

    recording.clear();
    ASSERT_TRUE (rendersGrow (calls));
    {
        const std::lock_guard<std::mutex> l (recording.mutex);
        ASSERT_FALSE (recording.clips.empty());
        EXPECT_EQ (recording.clips.back(), Rectangle<int> (15, 15, 152, 32));
        EXPECT_EQ (recording.fills.back(), Rectangle<float> (15.0f - 75.0f, 15.0f - 75.0f, 1500.0f, 1500.0f));
    }
    {
        const std::lock_guard<std::mutex> l (calls.mutex);
        EXPECT_EQ (calls.clipInOwnCoordinates, Rectangle<int> (0, 0, 101, 21));
    }

    manager->removeRenderer (&r);
    EXPECT_EQ (calls.misuse.load(), 0);
}

TEST_F (Render3DManagerTest, HidingReleasesAndShowingInitialisesBeforeDrawingAgain)
{
    start();
    Calls calls;
    TestRenderer r (*manager, calls);
    ASSERT_TRUE (showAndRegister (r, calls, { 0, 0, 50, 50 }));

    r.setVisible (false);
    ASSERT_TRUE (pumpUntil ([&] { return calls.releases.load() == 1; }));
    EXPECT_TRUE (rendersStopped (calls));

    r.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return calls.inits.load() == 2; }));
    EXPECT_TRUE (rendersGrow (calls));

    manager->removeRenderer (&r);
    EXPECT_EQ (calls.releases.load(), 2);
    EXPECT_EQ (calls.misuse.load(), 0);
}

TEST_F (Render3DManagerTest, HidingAParentKeepsDrawingAndMovingItMovesTheClip)
{
    start();
    Calls calls;
    Component panel;
    TestRenderer r (*manager, calls);
    editor.addAndMakeVisible (panel);
    panel.setBounds (20, 20, 200, 200);
    ASSERT_TRUE (showAndRegister (r, calls, { 5, 5, 30, 30 }, &panel));

    panel.setVisible (false); // only the component's own flag counts
    EXPECT_TRUE (rendersGrow (calls));
    EXPECT_EQ (calls.releases.load(), 0);

    panel.setTopLeftPosition (40, 20); // the renderer itself does not move within the panel
    ASSERT_TRUE (pumpUntil ([&]
    {
        const std::lock_guard<std::mutex> l (recording.mutex);
        return ! recording.clips.empty() && recording.clips.back() == Rectangle<int> (45, 25, 30, 30);
    }));

    manager->removeRenderer (&r);
}

TEST_F (Render3DManagerTest, RemoveReturnsAfterReleaseRan)
{
    start();
    Calls calls;
    TestRenderer r (*manager, calls);
    ASSERT_TRUE (showAndRegister (r, calls, { 0, 0, 50, 50 }));

    manager->removeRenderer (&r);
    EXPECT_EQ (calls.releases.load(), 1);
    EXPECT_EQ (manager->getNumRenderers(), 0);
    EXPECT_TRUE (rendersStopped (calls));

    manager->removeRenderer (&r); // not registered: nothing
    EXPECT_EQ (calls.misuse.load(), 0);
}

// An editor that closes stops rendering first: one pass on the way out releases every renderer,
// and removing them afterwards queues nothing on a render thread that is gone.
TEST_F (Render3DManagerTest, StoppingReleasesEveryRendererOnceAndRemovalThenWaitsForNothing)
{
    start();
    Calls first, second;
    TestRenderer a (*manager, first), b (*manager, second);
    ASSERT_TRUE (showAndRegister (a, first, { 0, 0, 50, 50 }));
    ASSERT_TRUE (showAndRegister (b, second, { 60, 0, 50, 50 }));

    manager->stopRendering();
    EXPECT_TRUE (driver->closed.load());
    EXPECT_FALSE (manager->isContextAlive());
    EXPECT_EQ (first.releases.load(), 1);
    EXPECT_EQ (second.releases.load(), 1);

    const auto jobs = driver->jobsQueued.load();
    manager->removeRenderer (&a);
    manager->removeRenderer (&b);
    manager->stopRendering(); // again: nothing
    EXPECT_EQ (driver->jobsQueued.load(), jobs);
    EXPECT_EQ (manager->getNumRenderers(), 0);

    manager.reset();
    EXPECT_EQ (first.releases.load() + second.releases.load(), 2);
    EXPECT_EQ (first.misuse.load() + second.misuse.load(), 0);
}

TEST_F (Render3DManagerTest, ClosingReleasesEveryInitialisedRendererAndInitialisesNone)
{
    start();
    Calls shown, hidden;
    TestRenderer a (*manager, shown), b (*manager, hidden);
    editor.addAndMakeVisible (a);
    manager->addRenderer (&a);
    manager->addRenderer (&b);
    editor.addChildComponent (b); // joins the editor hidden
    manager->addRenderer (&a); // twice: ignored
    Component notARenderer;
    manager->addRenderer (&notARenderer);
    EXPECT_EQ (manager->getNumRenderers(), 2);

    ASSERT_TRUE (rendersGrow (shown));
    manager.reset();

    EXPECT_EQ (shown.releases.load(), 1);
    EXPECT_EQ (shown.inits.load(), 1);
    EXPECT_EQ (hidden.inits.load() + hidden.releases.load() + hidden.renders.load(), 0);
    EXPECT_EQ (shown.misuse.load(), 0);
}

TEST_F (Render3DManagerTest, ADeletedComponentIsDroppedWithoutCallingIt)
{
    start();
    Calls calls;
    auto r = std::make_unique<TestRenderer> (*manager, calls);
    ASSERT_TRUE (showAndRegister (*r, calls, { 0, 0, 50, 50 }));

    driver->pauseFrames();
    const auto renders = calls.renders.load();
    r.reset(); // its owner forgot removeRenderer: the entry goes, release3D is not called on it
    EXPECT_EQ (manager->getNumRenderers(), 0);
    driver->resumeFrames();

    const auto frames = driver->frames.load();
    ASSERT_TRUE (pumpUntil ([&] { return driver->frames.load() > frames + 5; }));
    manager.reset();
    EXPECT_EQ (calls.releases.load(), 0);
    EXPECT_EQ (calls.renders.load(), renders);
}

/** When a stalling renderer's drawing stalls, and the gate that ends the stall. */
struct Stall
{
    std::atomic<bool> armed { false }, inside { false };
    WaitableEvent stalled, gate;
};

/** A renderer whose drawing can be made to stall, as a driver or a slow path might: while the
    stall is armed, render3D reports that it is inside and waits for the gate, then writes to the
    renderer's own memory. */
class StallingRenderer : public TestRenderer
{
public:
    StallingRenderer (Render3DManager& m, Calls& c, Stall& s) : TestRenderer (m, c), stall (s) {}

    void render3D() override
    {
        TestRenderer::render3D();
        if (! stall.armed.exchange (false))
            return;

        stall.inside = true;
        stall.stalled.signal();
        stall.gate.wait (10000.0);
        ++drawsAfterStall;
        stall.inside = false;
    }

    Stall& stall;
    int drawsAfterStall = 0;
};

// Removal while the render thread is stuck inside the renderer's drawing for longer than the
// time-out: it waits for that frame to end and for the release, so the owner may free the
// renderer as soon as it returns (AddressSanitizer sees any later touch).
TEST_F (Render3DManagerTest, RemovalWaitsOutARendererThatStallsPastTheTimeOut)
{
    // The time-out is short beside the stall, so removal takes the stalled path, and long enough
    // for the render thread to run the queued release once the stall ends on a loaded machine.
    constexpr int timeoutMs = 200, stallMs = 800;
    start (true, timeoutMs);
    Calls calls;
    Stall stall;
    auto r = std::make_unique<StallingRenderer> (*manager, calls, stall);
    ASSERT_TRUE (showAndRegister (*r, calls, { 0, 0, 50, 50 }));

    stall.armed = true;
    ASSERT_TRUE (stall.stalled.wait (5000.0));

    std::atomic<double> openedAt { 0.0 };
    std::thread opener ([&]
    {
        Thread::sleep (stallMs);
        openedAt = Time::getMillisecondCounterHiRes();
        stall.gate.signal();
    });
    manager->removeRenderer (r.get());
    const auto returnedAt = Time::getMillisecondCounterHiRes();
    const auto stallEndedAt = openedAt.load();
    const bool stillInside = stall.inside.load();
    r.reset(); // as its owner's destructor does right after removing it
    opener.join();

    EXPECT_FALSE (stillInside);
    EXPECT_GT (stallEndedAt, 0.0) << "removal returned while the renderer was still stalled";
    EXPECT_GE (returnedAt, stallEndedAt);
    EXPECT_EQ (calls.releases.load(), 1); // released once the stalled frame let it
    EXPECT_EQ (manager->getNumRenderers(), 0);

    EXPECT_TRUE (pumpUntil ([&] { return driver->frames.load() > 5; }));
    manager.reset();
    EXPECT_EQ (calls.misuse.load(), 0);
}

// Frames only when something visible changed: while the renderers stand still nothing asks for
// one; adding a renderer, moving it (itself or through a parent), hiding and showing it does, and
// a frame that initialised a renderer asks for the one that draws it.
TEST_F (Render3DManagerTest, AsksForFramesOnlyWhenSomethingVisibleChanged)
{
    start (true, Render3DManager::renderThreadTimeoutMs, false);
    Calls calls;
    Component panel;
    TestRenderer r (*manager, calls);
    editor.addAndMakeVisible (panel);
    panel.setBounds (20, 20, 200, 200);
    panel.addAndMakeVisible (r);
    r.setBounds (5, 5, 30, 30);
    manager->addRenderer (&r);

    ASSERT_TRUE (pumpUntil ([&] { return calls.renders.load() >= 1; }, 5000));
    EXPECT_EQ (calls.inits.load(), 1);
    ASSERT_TRUE (framesSettle());
    EXPECT_TRUE (noFramesFor (300));

    auto lastClip = [&]
    {
        const std::lock_guard<std::mutex> l (recording.mutex);
        return recording.clips.empty() ? Rectangle<int>() : recording.clips.back();
    };

    struct Change { const char* what; std::function<void()> make; };
    const Change changes[] = {
        { "moved", [&] { r.setTopLeftPosition (10, 5); } },
        { "parent moved", [&] { panel.setTopLeftPosition (40, 20); } },
        { "resized", [&] { r.setSize (60, 30); } },
        { "hidden", [&] { r.setVisible (false); } },
        { "shown", [&] { r.setVisible (true); } },
        { "asked", [&] { manager->requestFrame(); } },
    };
    for (const auto& change : changes)
    {
        const auto frames = driver->frames.load();
        change.make();
        EXPECT_TRUE (pumpUntil ([&] { return driver->frames.load() > frames; }, 5000)) << change.what;
        EXPECT_TRUE (framesSettle()) << change.what;
    }

    EXPECT_EQ (calls.releases.load(), 1);
    EXPECT_EQ (calls.inits.load(), 2);
    EXPECT_EQ (lastClip(), Rectangle<int> (50, 25, 60, 30)); // drawn where it now is
    EXPECT_EQ (driver->requestsOffMessageThread.load(), 0);

    manager->removeRenderer (&r);
    EXPECT_EQ (calls.misuse.load(), 0);
}

// Renderers and producers may ask from any thread; JUCE's context is attached and detached on
// the message thread, so the request reaches the driver there.
TEST_F (Render3DManagerTest, RequestsFromOtherThreadsReachTheDriverOnTheMessageThread)
{
    start (true, Render3DManager::renderThreadTimeoutMs, false);
    ASSERT_TRUE (framesSettle());

    const auto frames = driver->frames.load();
    std::thread producer ([this] { manager->requestFrame(); });
    producer.join();
    EXPECT_TRUE (pumpUntil ([&] { return driver->frames.load() > frames; }, 5000));
    EXPECT_EQ (driver->requestsOffMessageThread.load(), 0);
}

TEST_F (Render3DManagerTest, AContextThatNeverStartsBlocksNothing)
{
    start (false);
    Calls calls;
    TestRenderer r (*manager, calls);
    editor.addAndMakeVisible (r);
    manager->addRenderer (&r);
    pumpFor (20);
    EXPECT_FALSE (manager->isContextAlive());
    EXPECT_EQ (manager->getNanoVGContext(), nullptr);

    const auto startMs = Time::getMillisecondCounterHiRes();
    manager->removeRenderer (&r);
    EXPECT_LT (Time::getMillisecondCounterHiRes() - startMs, 500.0);
    manager.reset();
    EXPECT_EQ (calls.inits.load() + calls.renders.load() + calls.releases.load(), 0);
}
} // namespace
