/*
 * Keeps a list of registered Renderer3D components and drives them from the render thread. The
 * message thread records each entry's visibility and geometry under the list and render locks.
 * Each pass in renderAll compares what an entry should be with whether it is initialised, then
 * releases, initialises or draws it. renderOpenGL clears the surface and wraps the drawing pass in
 * the graphics context's frame. Context creation and closing run passes that only initialise or
 * release. Removal hides an entry, lets a pass release it, then drops it under the pass lock.
 */
#include "ui/Render3DManager.h"

#include <cmath>
#include <limits>

namespace juce
{
namespace
{
int toIntLimited (double v)
{
    // Clamps in double before the cast, because converting an out-of-range double to int is
    // undefined; for example, 3e9 becomes the largest int.
    return (int) jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), v);
}
} // namespace

Render3DManager::Render3DManager (Component& editor)
    : Render3DManager (editor, createOpenGLRender3DDriver())
{
}

Render3DManager::Render3DManager (Component& editor, std::unique_ptr<Render3DDriver> d, int timeout)
    : driver (std::move (d)),
      timeoutMs (timeout),
      attachedComponent (editor),
      token (std::make_shared<Token>())
{
    // The owner is set before attach because the render thread may call back into this object as
    // soon as attach has started it.
    token->owner = this;
    driver->attach (attachedComponent, *this);
}

Render3DManager::~Render3DManager()
{
    // Watchers and listeners go first so that no component callback reaches the manager while it
    // is torn down. stopRendering then releases the renderers on the render thread. Clearing the
    // token's owner makes any job still queued do nothing.
    placeWatchers.clear();
    frameRequest.cancelPendingUpdate();

    {
        const ScopedLock sl (entries.getLock());
        for (const auto& e : entries)
            if (e.component != nullptr)
                e.component->removeComponentListener (this);
    }

    stopRendering();

    {
        const std::lock_guard<std::mutex> lock (token->mutex);
        token->owner = nullptr;
    }

    // Cancelled again because jobs run while the render thread stopped may have triggered another
    // request through renderAll.
    frameRequest.cancelPendingUpdate();
    entries.clear();
}

void Render3DManager::stopRendering()
{
    // Stopping the render thread runs the jobs still queued, then openGLContextClosing, which
    // releases every initialised renderer.
    driver->detach();
}

void Render3DManager::requestFrame()
{
    // JUCE's context is attached and detached on the message thread; requests go there.
    if (MessageManager::existsAndIsCurrentThread())
        driver->requestFrame();
    else
        frameRequest.triggerAsyncUpdate();
}

NanoVGGraphicsContext* Render3DManager::getNanoVGContext() const
{
    return driver->getGraphicsContext();
}

int Render3DManager::getNumRenderers() const
{
    return entries.size();
}

// Linear search by address, returning -1 when the component is absent. The JUCE CriticalSection is
// re-entrant, so callers that already hold the list lock may call this.
int Render3DManager::indexOf (const Component* component) const
{
    const ScopedLock sl (entries.getLock());
    for (int i = 0; i < entries.size(); ++i)
        if (entries.getReference (i).component == component)
            return i;
    return -1;
}

bool Render3DManager::takeGeometry (Entry& e) const
{
    // The component's bounds converted into the editor's coordinates; for example, an
    // untransformed 100x50 child placed at (10,20) gives (10,20,100,50).
    const auto area = attachedComponent.getLocalArea (e.component, e.component->getLocalBounds().toFloat());
    const auto transform = e.component->getTransform();
    const bool changed = area != e.area || transform != e.transform;
    e.area = area;
    e.transform = transform;
    return changed;
}

//==============================================================================
void Render3DManager::addRenderer (Component* component)
{
    auto* renderer = dynamic_cast<Renderer3D*> (component);
    if (renderer == nullptr || indexOf (component) >= 0)
        return;

    Entry e;
    e.renderer = renderer;
    e.component = component;
    // At registration, visibility depends only on being inside the editor. Later changes go
    // through updateVisibility, which also requires isVisible.
    e.visible = attachedComponent.isParentOf (component) ? 1 : 0;
    // state stays 0, so the first pass that sees visible set puts the entry on the init list.
    takeGeometry (e);

    {
        const ScopedLock sl (entries.getLock());
        entries.add (e);
    }
    // The listener reports the component's visibility, parent and deletion; the PlaceWatcher
    // reports moves of it and of its parents.
    component->addComponentListener (this);
    placeWatchers[component] = std::make_unique<PlaceWatcher> (*this, *component);

    if (e.visible != 0)
        requestFrame();
}

void Render3DManager::updateVisibility (Component& component)
{
    const auto visible = attachedComponent.isParentOf (&component) && component.isVisible() ? 1 : 0;
    bool changed = false;

    {
        const ScopedLock sl (entries.getLock());
        const auto index = indexOf (&component);
        if (index < 0)
            return;

        // Taken inside the list lock, in the documented order, so that a pass sees visibility and
        // geometry change together.
        const ScopedLock rl (renderLock);
        auto& e = entries.getReference (index);
        changed = e.visible != visible;
        e.visible = visible;
        // takeGeometry comes first in the expression so it always runs; writing changed first
        // would skip it once changed is true.
        changed = takeGeometry (e) || changed;
    }

    if (changed)
        requestFrame();
}

void Render3DManager::refreshGeometry()
{
    // A renderer or one of its parents moved or was resized (a parent's move tells the renderer
    // itself nothing): every renderer's place is looked at again.
    bool moved = false;

    {
        const ScopedLock sl (entries.getLock());
        const ScopedLock rl (renderLock);
        for (auto& e : entries)
            if (e.component != nullptr && takeGeometry (e) && e.visible != 0)
                moved = true;
    }

    if (moved)
        requestFrame();
}

void Render3DManager::componentVisibilityChanged (Component& component) { updateVisibility (component); }
void Render3DManager::componentParentHierarchyChanged (Component& component) { updateVisibility (component); }

void Render3DManager::removeRenderer (Component* component)
{
    if (component == nullptr || indexOf (component) < 0)
        return;

    component->removeComponentListener (this);
    // runPass is true here because the component is still whole, so its release3D may still run.
    unregister (*component, true);
}

void Render3DManager::componentBeingDeleted (Component& component)
{
    // The component's Renderer3D part is already destroyed here, so no release3D may run for it:
    // the entry is only dropped. Owners call removeRenderer in their destructors instead.
    unregister (component, false);
}

void Render3DManager::waitForPassToEnd()
{
    // Taking and at once dropping the pass lock blocks until any pass running on the render thread
    // has ended.
    const std::lock_guard<std::mutex> pass (passLock);
}

void Render3DManager::unregister (Component& component, bool runPass)
{
    // Erased first, so that moves during the wait below no longer call refreshGeometry.
    placeWatchers.erase (&component);

    {
        const ScopedLock sl (entries.getLock());
        const auto index = indexOf (&component);
        if (index < 0)
            return;

        const ScopedLock rl (renderLock);
        // A pass now finds state 1 with target 0 and calls release3D.
        entries.getReference (index).visible = 0;
    }

    if (runPass)
    {
        // Without a context every entry's state is 0: none has been initialised yet, or closing
        // reset them all. There is nothing to release then.
        if (contextAlive.load())
        {
            // A pass on the render thread releases the hidden entry. When it has not run within
            // the time-out, a frame may still be running (a renderer that stalls): once that has
            // ended the queued pass gets another chance.
            auto released = std::make_shared<WaitableEvent> (true);
            const auto ranInTime = driver->runOnRenderThread ([t = token, released]
                                                              {
                                                                  {
                                                                      // The destructor clears owner under this same mutex,
                                                                      // so the manager outlives any pass begun here.
                                                                      const std::lock_guard<std::mutex> lock (t->mutex);
                                                                      if (t->owner != nullptr)
                                                                          t->owner->renderAll (false, false);
                                                                  }
                                                                  released->signal();
                                                              },
                                                              timeoutMs);
            if (! ranInTime)
            {
                waitForPassToEnd();
                // The total wait is bounded by twice timeoutMs plus the stalled frame; with the
                // default, that is 2000 ms, then the stall, then 2000 ms more.
                released->wait ((double) timeoutMs);
            }
        }
    }

    // The entry goes while no pass runs: a pass that had copied it has ended, and none later
    // finds it. Whatever happens on the render thread afterwards never reaches the component.
    const std::lock_guard<std::mutex> pass (passLock);
    const ScopedLock sl (entries.getLock());
    const auto index = indexOf (&component);
    if (index < 0)
        return;

    {
        const ScopedLock rl (renderLock);
        entries.getReference (index).component = nullptr;
    }
    entries.remove (index);
}

//==============================================================================
void Render3DManager::newOpenGLContextCreated()
{
    // Set before the first pass, so removeRenderer queues release passes from now on.
    contextAlive = true;
    renderAll (false, false);
}

void Render3DManager::renderOpenGL()
{
    ++framesRendered;
    // Scale and viewport are kept in atomics for readers on other threads; renderAll reads the
    // scale to size each renderer's clip.
    renderScale = driver->getRenderScale();
    const auto viewport = driver->getViewport();
    viewportX = viewport.getX();
    viewportY = viewport.getY();
    viewportWidth = viewport.getWidth();
    viewportHeight = viewport.getHeight();

    // Without a native context nothing is cleared, but the pass still runs so renderers are
    // initialised and released.
    if (driver->hasNativeContext())
        driver->clearSurface (viewport, backgroundColour);

    auto* g = getNanoVGContext();
    if (g != nullptr)
        g->beginFrame (viewport.getWidth(), viewport.getHeight());

    // The only pass that draws; passes from context creation, closing and release jobs pass false.
    renderAll (false, true);

    if (g != nullptr)
        g->endFrame();
}

void Render3DManager::openGLContextClosing()
{
    // closing forces every target to 0, so each initialised renderer is released while the context
    // still exists. contextAlive is cleared only afterwards.
    renderAll (true, false);
    contextAlive = false;
}

void Render3DManager::renderAll (bool closing, bool draw)
{
    // Held for the whole pass, renderers' calls included; removeRenderer waits on this lock.
    // Clearing keeps the lists' capacity, so passes reuse it.
    const std::lock_guard<std::mutex> pass (passLock);
    initList.clear();
    drawList.clear();

    {
        const ScopedLock sl (entries.getLock());
        const ScopedLock rl (renderLock);

        for (auto& e : entries)
        {
            if (e.component == nullptr)
                continue;

            // state 1 with target 1 draws, 1 to 0 releases at once, 0 to 1 initialises after the
            // locks, and 0 to 0 does nothing. release3D runs under both locks, while init3D and
            // render3D run after they are dropped.
            const auto target = closing ? 0 : e.visible;
            if (e.state == 1 && target == 1)
                drawList.push_back ({ e.renderer, e.area, e.transform });
            else if (e.state == 1 && target == 0)
                e.renderer->release3D();
            else if (e.state == 0 && target == 1)
                initList.push_back (e.renderer);

            e.state = target;
        }
    }

    for (auto* renderer : initList)
        renderer->init3D();

    // What was initialised now is drawn from the next frame on.
    if (! initList.empty())
        requestFrame();

    auto* g = getNanoVGContext();
    // A pass that does not draw, or finds nothing to draw or no graphics context, ends here.
    if (! draw || drawList.empty() || g == nullptr)
        return;

    const auto s = renderScale.load();
    for (const auto& item : drawList)
    {
        const auto& r = item.area;
        // Edges are scaled outward to whole pixels. An area at (10.2,5) sized 20.5x10 at scale 2
        // gives left 20, top 10, right ceil(61.4)=62 and bottom 30, so the clip is 42x20 at
        // (20,10).
        const auto left = toIntLimited (std::floor ((double) r.getX() * s));
        const auto top = toIntLimited (std::floor ((double) r.getY() * s));
        const auto right = toIntLimited (std::ceil ((double) r.getRight() * s));
        const auto bottom = toIntLimited (std::ceil ((double) r.getBottom() * s));

        g->saveState();
        g->clipToRectangle ({ left, top, right - left, bottom - top });
        // The component's transform is offset to the clip's top-left in pixels, and the render
        // scale is added. render3D can then draw in the component's own units.
        g->addTransform (item.transform.translated ((float) left, (float) top));
        g->addTransform (AffineTransform::scale ((float) s));
        item.renderer->render3D();
        // Restoring the state undoes the clip and the transforms before the next renderer.
        g->restoreState();
    }
}

//==============================================================================
void fillRectangleNvg (vg::Canvas* canvas, const Rectangle<float>& area, Colour colour)
{
    if (canvas == nullptr || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    canvas->fillColour (colour);
    canvas->beginPath();
    canvas->rect (area.getX(), area.getY(), area.getWidth(), area.getHeight());
    canvas->fill();
}

NvgImage::NvgImage (const void* data, size_t size)
    : source (ImageCache::getFromMemory (data, (int) size))
{
}

NvgImage::NvgImage (Image image) : source (std::move (image)) {}

void NvgImage::draw (vg::Canvas* canvas, const Rectangle<float>& area, float alpha)
{
    if (canvas == nullptr)
        return;

    // The canvas image is remade only when the rounded pixel size changes; for example, 99.6x40.2
    // becomes 100x40.
    const auto w = roundToInt (area.getWidth());
    const auto h = roundToInt (area.getHeight());
    if (w != cachedWidth || h != cachedHeight)
    {
        // The size is stored before the checks, so a source or size that fails is not tried again
        // until the size changes.
        cachedWidth = w;
        cachedHeight = h;
        if (! source.isValid() || w <= 0 || h <= 0)
            return;

        rescaled = source.rescaled (w, h).convertedToFormat (Image::ARGB);
        if (! rescaled.isValid())
            return;

        if (imageId >= 0)
        {
            canvas->deleteImage (imageId);
            imageId = -1;
        }

        vg::copyPremultipliedRGBA (rescaled, pixels);
        const auto id = canvas->createImageRGBA (w, h, vg::imagePremultiplied, pixels.data());
        // Only ids above 0 are kept; any other result leaves imageId at -1, so draw fills nothing.
        imageId = id > 0 ? id : -1;
    }

    if (imageId < 0)
        return;

    canvas->beginPath();
    canvas->rect (area.getX(), area.getY(), area.getWidth(), area.getHeight());
    // The pattern spans the area at w by h, so the picture covers the rectangle exactly once.
    canvas->fillPaint (canvas->imagePattern (area.getX(), area.getY(), (float) w, (float) h, 0.0f, imageId, alpha));
    canvas->fill();
}

void NvgImage::release (vg::Canvas* canvas)
{
    if (canvas != nullptr && imageId >= 0)
        canvas->deleteImage (imageId);

    // Resetting the stored size makes the next draw remake the image, for example after release3D
    // and a later init3D.
    imageId = -1;
    cachedWidth = cachedHeight = 0;
}
} // namespace juce
