/*
 * Builds an OpenGL surface only while its context is current with shader support, then each frame
 * creates JUCE's OpenGL renderer at the current viewport's pixel size.
 */
#include "platform/VectorGraphicsOpenGL.h"

namespace vg
{
OpenGLSurface::OpenGLSurface (juce::OpenGLContext& c) : context (c) {}

std::unique_ptr<OpenGLSurface> OpenGLSurface::create (juce::OpenGLContext& context)
{
    if (juce::OpenGLContext::getCurrentContext() != &context
        || juce::OpenGLShaderProgram::getLanguageVersion() <= 0.0)
        return {};

    return std::make_unique<OpenGLSurface> (context);
}

std::unique_ptr<juce::LowLevelGraphicsContext> OpenGLSurface::beginFrame (float width, float height)
{
    if (! context.isActive())
        return {};

    GLint viewport[4] = {};
    juce::gl::glGetIntegerv (juce::gl::GL_VIEWPORT, viewport);
    // An empty viewport yields no renderer, so callers must handle null on any frame.
    if (viewport[2] <= 0 || viewport[3] <= 0)
        return {};

    auto target = juce::createOpenGLGraphicsContext (context, viewport[2], viewport[3]);
    // Maps logical units onto viewport pixels: a 400x300 frame on an 800x600 viewport scales both
    // axes by 2; skipped when sizes match or either logical size is not positive.
    if (target != nullptr && width > 0.0f && height > 0.0f
        && (width != (float) viewport[2] || height != (float) viewport[3]))
        target->addTransform (juce::AffineTransform::scale ((float) viewport[2] / width, (float) viewport[3] / height));

    return target;
}
} // namespace vg
