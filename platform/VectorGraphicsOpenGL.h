#pragma once

#include "platform/VectorGraphics.h"

#include <juce_opengl/juce_opengl.h>

namespace vg
{
/** Draws through JUCE's OpenGL renderer into the framebuffer that is bound when a frame begins,
    over the current GL viewport. Use it on the context's OpenGL thread only. */
class OpenGLSurface : public Surface
{
public:
    explicit OpenGLSurface (juce::OpenGLContext& context);

    /** Null unless the context is active on this thread and has shaders. */
    static std::unique_ptr<OpenGLSurface> create (juce::OpenGLContext& context);

    std::unique_ptr<juce::LowLevelGraphicsContext> beginFrame (float width, float height) override;

private:
    juce::OpenGLContext& context;
};
} // namespace vg
