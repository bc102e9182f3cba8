/*
 * Finds resources by id in two compiled-in tables, the framework table first and then the product
 * table. Each entry holds stored bytes plus the size they have once loaded. When the two sizes are
 * equal the bytes are used as they are; otherwise they are zlib data, inflated to the loaded size.
 * Images, typefaces, SVG drawables and SVG buttons are all built on getResource. The two Roboto
 * font ids are loaded once into function-local statics, and the shared typefaces are built from
 * those shared bytes. resizeImageHighQuality hands pixel data to the platform resampler, first
 * repacking pixels whose stride is wider than their channel count.
 */
#include "ui/BinResManager.h"

#include "platform/ImageResampler.h"
#include "resources/ResourceTables.h"
#include "ui/PluginLookAndFeel.h"

#include <cstring>
#include <vector>

namespace cmn
{
namespace
{
// A linear scan: if a table holds the same id twice, the first entry wins. Returns nullptr when no
// entry has the id.
const ResourceEntry* findIn (const ResourceTable& table, int id) noexcept
{
    for (int i = 0; i < table.count; ++i)
        if (table.entries[i]->id == id)
            return table.entries[i];

    return nullptr;
}

/** Framework table first, then the product table. */
const ResourceEntry* findEntry (int id) noexcept
{
    // Because the framework table is searched first, an id present in both tables resolves to the
    // framework's entry.
    if (auto* e = findIn (getFrameworkResourceTable(), id))
        return e;

    return findIn (getProductResourceTable(), id);
}

// Equal sizes mean no inflation step: the stored bytes are the resource itself.
bool isRaw (const ResourceEntry& e) noexcept { return e.storedSize == e.loadedSize; }

std::unique_ptr<juce::XmlElement> parseSvg (int id)
{
    juce::MemoryBlock bytes;

    if (! BinResManager::getResource (id, bytes))
        return nullptr;

    const auto text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    // Null when the text does not parse or its root element is not an svg tag.
    return juce::parseXMLIfTagMatches (text, "svg");
}

juce::MemoryBlock loadFontBytes (int id)
{
    juce::MemoryBlock block;

    // On failure the block is emptied, so makeTypeface sees no bytes and yields null.
    if (! BinResManager::getResource (id, block))
        block.reset();

    return block;
}

juce::Typeface::Ptr makeTypeface (const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty())
        return nullptr;

    return juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize());
}
} // namespace

//==============================================================================
bool BinResManager::getResource (int id, juce::MemoryBlock& out)
{
    const auto* e = findEntry (id);
    // When the id is unknown, loadEntry never runs and out is left as it was.
    return e != nullptr && loadEntry (*e, out);
}

bool BinResManager::loadEntry (const ResourceEntry& e, juce::MemoryBlock& out)
{
    // Rejects entries with no data or negative sizes before any copy or size conversion.
    if (e.storedData == nullptr || e.storedSize < 0 || e.loadedSize < 0)
        return false;

    if (isRaw (e))
    {
        // replaceAll makes the block exactly storedSize bytes long, which here equals loadedSize.
        out.replaceAll (e.storedData, (size_t) e.storedSize);
        return true;
    }

    // The block ends exactly at the resource: a reused, larger block keeps no stale tail.
    out.setSize ((size_t) e.loadedSize, false);

    juce::MemoryInputStream stored (e.storedData, (size_t) e.storedSize, false);
    // The loaded size is passed as the expected uncompressed length of the zlib stream.
    juce::GZIPDecompressorInputStream inflater (&stored, false, juce::GZIPDecompressorInputStream::zlibFormat,
                                                (juce::int64) e.loadedSize);
    int total = 0;

    // read may return fewer bytes than asked. For example, with loadedSize 1000, reads of 600 and
    // then 400 give 1000 and succeed. If the stream ends after 600, read returns 0, the loop
    // breaks and the result is false, with an unfilled tail left in out.
    while (total < e.loadedSize)
    {
        const int n = inflater.read (static_cast<char*> (out.getData()) + total, e.loadedSize - total);

        if (n <= 0)
            break;

        total += n;
    }

    return total == e.loadedSize;
}

int BinResManager::getStoredSize (int id)
{
    const auto* e = findEntry (id);
    // -1 marks an unknown id, so callers can tell it apart from an empty resource.
    return e != nullptr ? e->storedSize : -1;
}

const void* BinResManager::getStoredData (int id)
{
    const auto* e = findEntry (id);
    return e != nullptr ? e->storedData : nullptr;
}

int BinResManager::getResourceSize (int id)
{
    const auto* e = findEntry (id);
    return e != nullptr ? e->loadedSize : -1;
}

juce::Image BinResManager::getImage (int id)
{
    const auto* e = findEntry (id);

    if (e == nullptr)
        return {};

    // Raw images are decoded straight from the table, without a copy into a MemoryBlock.
    if (isRaw (*e))
    {
        // Decode straight from the constant bytes.
        juce::MemoryInputStream stream (e->storedData, (size_t) e->storedSize, false);
        return juce::ImageFileFormat::loadFrom (stream);
    }

    juce::MemoryBlock bytes;

    if (! getResource (id, bytes))
        return {};

    // The stream reads from bytes without copying; bytes stays alive until loadFrom returns.
    juce::MemoryInputStream stream (bytes, false);
    return juce::ImageFileFormat::loadFrom (stream);
}

juce::Typeface::Ptr BinResManager::getTypeface (int id)
{
    juce::MemoryBlock bytes;

    if (! getResource (id, bytes))
        return nullptr;

    // Each call makes a new typeface; getSharedTypeface is the cached route for the two font ids.
    return juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize());
}

std::unique_ptr<juce::Drawable> BinResManager::getDrawable (int id)
{
    if (auto svg = parseSvg (id))
        return juce::Drawable::createFromSVG (*svg);

    return nullptr;
}

std::unique_ptr<juce::Drawable> BinResManager::getDrawableWithOpacity (int id, float opacity)
{
    auto parsed = parseSvg (id);

    if (parsed == nullptr)
        return nullptr;

    juce::XmlElement svg (*parsed);

    // fill-opacity is set only on direct children of the root; nested elements keep their own
    // fills. Opacity 0.5, for example, gives the attribute value "0.5".
    if (! (opacity == 1.0f))   // NaN counts as "not 1"
        for (auto* child : svg.getChildIterator())
            child->setAttribute ("fill-opacity", juce::String (opacity));

    return juce::Drawable::createFromSVG (svg);
}

const juce::MemoryBlock& BinResManager::getFontData (int id)
{
    if (id == ResId::robotoRegular)
    {
        // The static is built on the first call for this id. If loading fails, the empty block
        // stays cached for the life of the process.
        static const juce::MemoryBlock regular = loadFontBytes (ResId::robotoRegular);
        return regular;
    }

    if (id == ResId::robotoBold)
    {
        static const juce::MemoryBlock bold = loadFontBytes (ResId::robotoBold);
        return bold;
    }

    // Any other id gets a reference to one shared empty block, never a dangling reference.
    static const juce::MemoryBlock none;
    return none;
}

juce::Typeface::Ptr BinResManager::getSharedTypeface (int id)
{
    if (id == ResId::robotoRegular)
    {
        // Built once from the cached bytes. Empty bytes make a null typeface, and that null stays
        // cached.
        static const juce::Typeface::Ptr regular = makeTypeface (getFontData (id));
        return regular;
    }

    if (id == ResId::robotoBold)
    {
        static const juce::Typeface::Ptr bold = makeTypeface (getFontData (id));
        return bold;
    }

    return nullptr;
}

//==============================================================================
std::unique_ptr<juce::DrawableButton> createSvgButtonWithColours (int id, const juce::Colour& normal,
                                                                  const juce::Colour& over, const juce::Colour& down,
                                                                  const juce::Colour& disabled, const juce::Colour& normalOn)
{
    // A button is returned even when the icon is missing, just with no images set.
    auto button = std::make_unique<juce::DrawableButton> (juce::String(), juce::DrawableButton::ImageFitted);
    auto icon = BinResManager::getDrawable (id);

    if (icon == nullptr)
        return button;

    // Every state gets its own copy before recolouring. Only pure black in the SVG is replaced, so
    // any other colour in the icon stays in every state.
    auto overImage = icon->createCopy();
    auto downImage = icon->createCopy();
    auto disabledImage = icon->createCopy();
    auto normalOnImage = icon->createCopy();

    icon->replaceColour (juce::Colours::black, normal);
    overImage->replaceColour (juce::Colours::black, over);
    downImage->replaceColour (juce::Colours::black, down);
    disabledImage->replaceColour (juce::Colours::black, disabled);
    normalOnImage->replaceColour (juce::Colours::black, normalOn);

    button->setImages (icon.get(), overImage.get(), downImage.get(), disabledImage.get(), normalOnImage.get());
    return button;
}

std::unique_ptr<juce::DrawableButton> createSvgButton (int id, float alpha)
{
    // Fallback colours, used only when no PluginLookAndFeel instance exists.
    juce::Colour normal (0xff708499), over (0xfffcfcfc), normalOn (0xff6ab2f2);

    if (auto* laf = PluginLookAndFeel::getInstance())
    {
        normal = laf->secondaryTextColour;
        over = laf->textColour;
        normalOn = laf->highlightColour;
    }

    // The down state reuses the normal colour, and the disabled state is the normal colour at
    // alpha 0x80.
    auto button = createSvgButtonWithColours (id, normal, over, normal, normal.withAlpha ((juce::uint8) 0x80), normalOn);
    button->setOpaque (false);
    button->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colour (0xffff0000));

    // Alpha is set only below 1, so an alpha of 1 or more leaves the button's alpha untouched.
    if (alpha < 1.0f)
        button->setAlpha (alpha);

    return button;
}

//==============================================================================
juce::Image resizeImageHighQuality (const juce::Image& source, int width, int height)
{
    // An invalid source or a zero or negative target size gives an empty image rather than a
    // resample.
    if (! source.isValid() || width < 1 || height < 1)
        return {};

    quillet::platform::ResampleLayout layout;

    switch (source.getFormat())
    {
        // Only ARGB passes an alpha index, taken from PixelARGB's alpha position; RGB and
        // single-channel images pass -1.
        case juce::Image::ARGB:          layout = { 4, (int) juce::PixelARGB::indexA, true }; break;
        case juce::Image::RGB:           layout = { 3, -1, false }; break;
        case juce::Image::SingleChannel: layout = { 1, -1, false }; break;
        case juce::Image::UnknownFormat:
        default:                         return {};
    }

    // The result is created cleared, so pixels the resampler does not write stay zero.
    juce::Image result (source.getFormat(), width, height, true, juce::NativeImageType());
    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (result, juce::Image::BitmapData::readWrite);
    const int channels = layout.channels;

    // The fast path needs only the pixel strides to match the channel count; padded line strides
    // are passed straight to the resampler.
    if (src.pixelStride == channels && dst.pixelStride == channels)
    {
        // Both images are tightly packed pixels: resample through their own line strides.
        if (! quillet::platform::resampleImage (src.data, source.getWidth(), source.getHeight(), src.lineStride,
                                                dst.data, width, height, dst.lineStride, layout))
            return {};

        return result;
    }

    // Padded pixels: go through packed rows.
    std::vector<std::uint8_t> packedIn ((size_t) source.getWidth() * (size_t) source.getHeight() * (size_t) channels);
    std::vector<std::uint8_t> packedOut ((size_t) width * (size_t) height * (size_t) channels);

    // Copies each pixel into tightly packed rows. With width 3 and 4 channels, for example, pixel
    // (2,1) lands at byte (1*3+2)*4 = 20.
    for (int y = 0; y < source.getHeight(); ++y)
        for (int x = 0; x < source.getWidth(); ++x)
            std::memcpy (packedIn.data() + ((size_t) y * (size_t) source.getWidth() + (size_t) x) * (size_t) channels,
                         src.getPixelPointer (x, y), (size_t) channels);

    if (! quillet::platform::resampleImage (packedIn.data(), source.getWidth(), source.getHeight(), source.getWidth() * channels,
                                            packedOut.data(), width, height, width * channels, layout))
        return {};

    // Scatters the packed result back through dst's own pixel pointers, which may be padded.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy (dst.getPixelPointer (x, y), packedOut.data() + ((size_t) y * (size_t) width + (size_t) x) * (size_t) channels,
                         (size_t) channels);

    return result;
}
} // namespace cmn
