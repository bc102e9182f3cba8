#pragma once

#include <juce_opengl/juce_opengl.h>

#include <functional>
#include <memory>

namespace juce
{
class NanoVGGraphicsContext;

/**
    What the render manager needs of an OpenGL context: a render thread that calls an
    OpenGLRenderer, jobs run on that thread, frames drawn when asked for, and per frame the render
    scale, the viewport, a surface clear and the vector graphics context.

    createOpenGLRender3DDriver() gives the real one on juce::OpenGLContext; tests drive the manager
    with their own thread.
*/
class Render3DDriver
{
public:
    virtual ~Render3DDriver() = default;

    /** Starts rendering into the component: from now on the renderer's operations are called on
        the render thread (newOpenGLContextCreated first, once the context exists). */
    virtual void attach (Component& target, OpenGLRenderer& renderer) = 0;

    /** Stops the render thread. When the context had started, openGLContextClosing has run on it
        by the time this returns, after every job queued before. */
    virtual void detach() = 0;

    /** Queues the job on the render thread and waits at most timeoutMs for it to finish; returns
        whether it finished. A job that has not run yet still runs later (or never, when the
        render thread stops without running it). */
    virtual bool runOnRenderThread (std::function<void()> job, int timeoutMs) = 0;

    /** Message thread: asks for one frame (renderOpenGL) soon. Requests made before that frame
        starts are served by it; nothing happens while no context is attached. */
    virtual void requestFrame() = 0;

    // Render thread only, within renderOpenGL:
    virtual double getRenderScale() const = 0;
    virtual Rectangle<int> getViewport() const = 0;
    virtual bool hasNativeContext() const = 0;
    /** Sets the viewport and clears colour, depth and stencil to the colour. */
    virtual void clearSurface (Rectangle<int> viewport, Colour colour) = 0;
    /** Created on the render thread before newOpenGLContextCreated, deleted after
        openGLContextClosing; null outside that time. */
    virtual NanoVGGraphicsContext* getGraphicsContext() const = 0;
};

/** The driver on juce::OpenGLContext: 8-bit RGBA, 16-bit depth and 8-bit stencil buffers, no
    multisampling, OpenGL 3.2 core, component painting composited on top. It draws a frame only
    when asked for one (requestFrame) or when a component repaints, at most 60 a second (40 while
    only requestFrame asks) and none while the window does not show (JUCE as compiled here paces its
    render thread). */
std::unique_ptr<Render3DDriver> createOpenGLRender3DDriver();
} // namespace juce
