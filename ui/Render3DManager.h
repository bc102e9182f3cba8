#pragma once

#include "ui/NanoVGGraphicsContext.h"
#include "ui/Render3DDriver.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace juce
{
/** A component that draws on the editor's OpenGL thread through the Render3DManager. The three
    operations run on that thread only: init3D, then render3D any number of times, then release3D
    (and possibly init3D again later). */
class Renderer3D
{
public:
    virtual ~Renderer3D() = default;

    virtual void init3D() = 0;
    virtual void render3D() = 0;
    virtual void release3D() = 0;
};

/**
    Owns the editor's OpenGL context and, on every frame, clears the surface and lets each visible
    registered Renderer3D component draw itself on the vector graphics context, clipped to its own
    rectangle and transformed into its own coordinates. Component painting is composited on top
    afterwards, so a registered component must be opaque and leave its area unpainted.

    Frames are drawn only when something visible changed: a renderer whose picture changed calls
    requestFrame (from any thread); the manager asks for frames itself when a renderer is added,
    shown, moved or resized, and for the frame after one that initialised a renderer; components
    that repaint ask JUCE for frames. The render thread draws at most 60 frames a second (40 while
    only renderers ask: what changes in between is drawn together), none while the window does
    not show, and sleeps while nothing changes.

    Message thread: construction, addRenderer, removeRenderer, stopRendering, destruction. The
    owner of a renderer calls removeRenderer in its destructor; it returns once the render thread
    can no longer touch the component.

    Locks: the pass lock (held by the render thread for a whole pass, renderers' calls included)
    before the list lock (the entries array's own) before the render lock; nothing else nests.
*/
class Render3DManager : public ComponentListener,
                        public OpenGLRenderer
{
public:
    /** Attaches an OpenGL context to the editor. */
    explicit Render3DManager (Component& editor);
    /** Renders through the given driver (tests drive the manager without OpenGL), waiting at
        most timeoutMs at a time for the render thread's release pass in removeRenderer. */
    Render3DManager (Component& editor, std::unique_ptr<Render3DDriver> driver,
                     int timeoutMs = renderThreadTimeoutMs);
    ~Render3DManager() override;

    /** Registers a component that is a Renderer3D; others and repeats are ignored. */
    void addRenderer (Component* component);
    /** Unregisters it and returns only when the render thread can no longer reach it: any pass
        that may still draw it has ended, and no later pass sees it. While the context runs, its
        release3D runs on the render thread first: the wait for that pass is bounded by the
        time-out, and given a second time-out once a frame that was still running has ended (a
        render thread that runs no frames at all cannot release it). Once rendering has stopped
        it waits for nothing. */
    void removeRenderer (Component* component);

    /** Stops the render thread for good, releasing every initialised renderer on its way out, so
        that an owner tearing down many renderers waits for one pass, not one per renderer. The
        destructor does it too; calling it again does nothing. */
    void stopRendering();

    /** One pass over the entries: release the hidden, initialise the newly visible and, when draw
        is set, draw those already initialised. Render thread only. */
    void renderAll (bool closing, bool draw);

    /** Asks for a frame soon. Any thread: the render thread and others hand the request to the
        message thread; requests made before a frame starts are all served by it. */
    void requestFrame();

    /** Frames drawn so far (renderOpenGL calls). */
    int getNumFramesRendered() const noexcept { return framesRendered.load(); }

    /** Null before the render thread has set up the context. */
    NanoVGGraphicsContext* getNanoVGContext() const;

    bool isContextAlive() const noexcept { return contextAlive.load(); }
    int getNumRenderers() const;
    Colour getBackgroundColour() const noexcept { return backgroundColour; }
    double getRenderScale() const noexcept { return renderScale.load(); }

    static constexpr int renderThreadTimeoutMs = 2000;

    //==============================================================================
    void componentVisibilityChanged (Component&) override;
    void componentParentHierarchyChanged (Component&) override;
    void componentBeingDeleted (Component&) override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

private:
    struct Entry
    {
        Renderer3D* renderer = nullptr;
        Component* component = nullptr;
        int state = 0;   // 1: initialised
        int visible = 0; // 1: should be drawn
        // Geometry, taken on the message thread: the render thread never reads the components.
        Rectangle<float> area;
        AffineTransform transform;
    };

    struct DrawItem
    {
        Renderer3D* renderer;
        Rectangle<float> area;
        AffineTransform transform;
    };

    /** Lets render-thread jobs outlive the manager safely: they do nothing once it is gone. */
    struct Token
    {
        std::mutex mutex;
        Render3DManager* owner = nullptr;
    };

    /** Tells the manager when a renderer or any of its parents moved or was resized (the
        renderer's own listener hears only of the renderer's own changes). */
    struct PlaceWatcher : ComponentMovementWatcher
    {
        PlaceWatcher (Render3DManager& m, Component& c) : ComponentMovementWatcher (&c), manager (m) {}
        void componentMovedOrResized (bool, bool) override { manager.refreshGeometry(); }
        void componentPeerChanged() override {}
        void componentVisibilityChanged() override {}
        using ComponentMovementWatcher::componentMovedOrResized;
        using ComponentMovementWatcher::componentVisibilityChanged;
        Render3DManager& manager;
    };

    /** Hands frame requests from other threads to the message thread. */
    struct FrameRequest : AsyncUpdater
    {
        explicit FrameRequest (Render3DDriver& d) : driver (d) {}
        void handleAsyncUpdate() override { driver.requestFrame(); }
        Render3DDriver& driver;
    };

    int indexOf (const Component*) const;
    void waitForPassToEnd();
    void updateVisibility (Component&);
    void refreshGeometry();
    /** Returns whether the entry's area or transform changed. */
    bool takeGeometry (Entry&) const;
    void unregister (Component&, bool runPass);

    std::unique_ptr<Render3DDriver> driver;
    const int timeoutMs;
    std::mutex passLock; // held by the render thread through each pass
    std::atomic<bool> contextAlive { false };
    std::atomic<double> renderScale { 1.0 };
    std::atomic<int> viewportX { 0 }, viewportY { 0 }, viewportWidth { 0 }, viewportHeight { 0 };
    std::atomic<int> framesRendered { 0 };
    Component& attachedComponent;
    CriticalSection renderLock;
    Array<Entry, CriticalSection> entries;
    const Colour backgroundColour { 0xff555555 };
    std::shared_ptr<Token> token;
    std::map<Component*, std::unique_ptr<PlaceWatcher>> placeWatchers; // message thread
    FrameRequest frameRequest { *driver };
    std::vector<Renderer3D*> initList; // render thread only
    std::vector<DrawItem> drawList;    // render thread only

    JUCE_DECLARE_NON_COPYABLE (Render3DManager)
};

//==============================================================================
/** Fills the rectangle with a solid colour; nothing for an empty rectangle or a null canvas. */
void fillRectangleNvg (vg::Canvas* canvas, const Rectangle<float>& area, Colour colour);

/** A picture drawn stretched over an area on the render thread. The canvas image is made (and
    remade) at the area's size in pixels with JUCE's resampling. The owner calls release in its
    release3D. */
class NvgImage
{
public:
    /** From PNG (or other image file) bytes, decoded once per process per address. */
    NvgImage (const void* data, size_t size);
    explicit NvgImage (Image source);

    void draw (vg::Canvas* canvas, const Rectangle<float>& area, float alpha);
    void release (vg::Canvas* canvas);

    int getImageId() const noexcept { return imageId; }

private:
    Image source;
    int cachedWidth = 0, cachedHeight = 0;
    Image rescaled;
    int imageId = -1;
    std::vector<uint8> pixels;
};
} // namespace juce
