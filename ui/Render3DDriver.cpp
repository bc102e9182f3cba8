/*
 * Wraps a JUCE OpenGLContext behind the Render3DDriver interface. attach sets up and attaches the
 * context with this object as its renderer, and each context callback is passed on to the client
 * renderer given to attach, with a NanoVG graphics context made on creation and dropped on
 * closing. detach undoes attach once. runOnRenderThread posts a job to the GL thread and waits a
 * bounded time.
 */
#include "ui/Render3DDriver.h"

#include "ui/NanoVGGraphicsContext.h"

namespace juce
{
namespace
{
class OpenGLRender3DDriver final : public Render3DDriver,
                                   private OpenGLRenderer
{
public:
    // Detaching here stops the context calling back into this object once it is destroyed.
    ~OpenGLRender3DDriver() override { detach(); }

    void attach (Component& target, OpenGLRenderer& renderer) override
    {
        // The renderer must outlive the attachment, since every render-thread callback
        // dereferences client.
        client = &renderer;

        OpenGLPixelFormat format (8, 8, 16, 8);
        format.multisamplingLevel = 0;
        context.setPixelFormat (format);
        context.setMultisamplingEnabled (false);
        context.setOpenGLVersionRequired (OpenGLContext::openGL3_2);
        context.setRenderer (this);
        // Frames come when something visible changes: the render manager asks for them, and
        // components that repaint ask JUCE for them.
        context.setContinuousRepainting (false);
        context.setComponentPaintingEnabled (true);
        context.attachTo (target);
        attached = true;
    }

    void detach() override
    {
        // Makes a second detach, such as the destructor's after an explicit one, do nothing.
        if (! attached)
            return;

        attached = false;
        context.detach();
        context.setRenderer (nullptr);
        graphics.reset();
    }

    bool runOnRenderThread (std::function<void()> job, int timeoutMs) override
    {
        // JUCE's own blocking call waits forever when the render thread never runs the job.
        auto finished = std::make_shared<WaitableEvent> (true);
        // The event is shared so the job can still signal it after a timed-out wait has returned
        // and this frame is gone.
        context.executeOnGLThread ([job = std::move (job), finished] (OpenGLContext&)
                                   {
                                       job();
                                       finished->signal();
                                   },
                                   false);
        // False on timeout; the job stays queued and may run later.
        return finished->wait ((double) timeoutMs);
    }

    void requestFrame() override
    {
        if (attached)
            context.triggerRepaint(); // as compiled here: without painting the components again
    }

    double getRenderScale() const override { return context.getRenderingScale(); }

    Rectangle<int> getViewport() const override
    {
        GLint viewport[4] = {};
        // Reads the viewport of whichever GL context is current on the calling thread, so this is
        // meaningful only on the render thread.
        gl::glGetIntegerv (gl::GL_VIEWPORT, viewport);
        return { viewport[0], viewport[1], viewport[2], viewport[3] };
    }

    bool hasNativeContext() const override { return context.getRawContext() != nullptr; }

    void clearSurface (Rectangle<int> viewport, Colour colour) override
    {
        gl::glViewport (viewport.getX(), viewport.getY(), viewport.getWidth(), viewport.getHeight());
        gl::glClearColor (colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), colour.getFloatAlpha());
        gl::glClear (gl::GL_COLOR_BUFFER_BIT | gl::GL_DEPTH_BUFFER_BIT | gl::GL_STENCIL_BUFFER_BIT);
    }

    NanoVGGraphicsContext* getGraphicsContext() const override { return graphics.get(); }

private:
    void newOpenGLContextCreated() override
    {
        // Made before the client's callback so the client can already use getGraphicsContext
        // there.
        graphics = std::make_unique<NanoVGGraphicsContext> (context);
        client->newOpenGLContextCreated();
    }

    void renderOpenGL() override { client->renderOpenGL(); }

    void openGLContextClosing() override
    {
        client->openGLContextClosing();
        // Reset after the client's closing callback, so the client can still use the graphics
        // context while closing.
        graphics.reset();
    }

    OpenGLContext context;
    OpenGLRenderer* client = nullptr;
    std::unique_ptr<NanoVGGraphicsContext> graphics;
    bool attached = false;
};
} // namespace

std::unique_ptr<Render3DDriver> createOpenGLRender3DDriver()
{
    return std::make_unique<OpenGLRender3DDriver>();
}
} // namespace juce
