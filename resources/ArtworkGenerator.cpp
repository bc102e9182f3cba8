// Build tool: draws every bitmap the plug-in embeds and writes it as PNG.
//
//   quillet_artwork_gen <output folder> <Roboto-Regular.ttf> <Roboto-Bold.ttf>
//
// The film strips carry their frame size in two tEXt chunks ("frame_w=NN", "frame_h=NN")
// right after IHDR, where the strip reader looks for them before the image data. JUCE's PNG
// writer writes no text chunks, so they are spliced in here.

#include "resources/ArtworkPainter.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <zlib.h>

namespace
{
void appendBigEndian (juce::MemoryBlock& out, juce::uint32 v)
{
    const juce::uint8 b[4] { (juce::uint8) (v >> 24), (juce::uint8) (v >> 16), (juce::uint8) (v >> 8), (juce::uint8) v };
    out.append (b, 4);
}

/** Returns the PNG with one tEXt chunk per keyword inserted after IHDR. Each chunk holds the
    keyword, its NUL separator and an empty text. */
juce::MemoryBlock insertTextChunks (const juce::MemoryBlock& png, const juce::StringArray& keywords)
{
    constexpr size_t signatureSize = 8, ihdrChunkSize = 12 + 13;
    jassert (png.getSize() > signatureSize + ihdrChunkSize);

    juce::MemoryBlock out;
    out.append (png.getData(), signatureSize + ihdrChunkSize);

    for (const auto& keyword : keywords)
    {
        juce::MemoryBlock chunk;
        chunk.append ("tEXt", 4);
        chunk.append (keyword.toRawUTF8(), keyword.getNumBytesAsUTF8());
        chunk.append ("\0", 1);

        const auto crc = (juce::uint32) crc32 (0L, static_cast<const Bytef*> (chunk.getData()), (uInt) chunk.getSize());
        appendBigEndian (out, (juce::uint32) (chunk.getSize() - 4));
        out.append (chunk.getData(), chunk.getSize());
        appendBigEndian (out, crc);
    }

    out.append (static_cast<const char*> (png.getData()) + signatureSize + ihdrChunkSize,
                png.getSize() - signatureSize - ihdrChunkSize);
    return out;
}

bool writePng (const juce::File& folder, const juce::String& name, const juce::Image& image,
               const juce::StringArray& textKeywords = {})
{
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat png;

    if (! image.isValid() || ! png.writeImageToStream (image, stream))
        return false;

    auto data = stream.getMemoryBlock();

    if (! textKeywords.isEmpty())
        data = insertTextChunks (data, textKeywords);

    const auto file = folder.getChildFile (name);

    // Leave an identical file alone so that nothing downstream rebuilds for no reason.
    juce::MemoryBlock existing;
    if (file.existsAsFile() && file.loadFileAsData (existing) && existing == data)
        return file.setLastModificationTime (juce::Time::getCurrentTime());

    return file.replaceWithData (data.getData(), data.getSize());
}

juce::Typeface::Ptr loadTypeface (const char* path)
{
    juce::MemoryBlock data;

    if (! juce::File (juce::String (path)).loadFileAsData (data))
        return nullptr;

    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: quillet_artwork_gen <output folder> <regular.ttf> <bold.ttf>\n");
        return 1;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1])));

    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "quillet_artwork_gen: cannot create %s\n", argv[1]);
        return 1;
    }

    cmn::artwork::Fonts fonts { loadTypeface (argv[2]), loadTypeface (argv[3]) };

    if (fonts.regular == nullptr || fonts.bold == nullptr)
    {
        std::fprintf (stderr, "quillet_artwork_gen: cannot load the fonts\n");
        return 1;
    }

    using namespace cmn::artwork;
    const auto knob = juce::String (knobFrameSize), led = juce::String (ledFrameSize);

    const bool ok = writePng (folder, "knob_strip.png", drawKnobStrip(), { "frame_w=" + knob, "frame_h=" + knob })
                 && writePng (folder, "led_strip.png", drawLedStrip(), { "frame_w=" + led, "frame_h=" + led })
                 && writePng (folder, "control_panel.png", drawControlPanel (fonts))
                 && writePng (folder, "logo.png", drawLogo())
                 && writePng (folder, "status_switch.png", drawStatusSwitch())
                 && writePng (folder, "level_bar_h.png", drawLevelBar (false))
                 && writePng (folder, "level_bar_v.png", drawLevelBar (true))
                 && writePng (folder, "fader_thumb_h.png", drawFaderThumb (false))
                 && writePng (folder, "fader_thumb_v.png", drawFaderThumb (true));

    if (! ok)
    {
        std::fprintf (stderr, "quillet_artwork_gen: writing the artwork failed\n");
        return 1;
    }

    return 0;
}
