// Damaged copies of the VST 3 plug-in's own saved state, handed over the way a host restores a
// session file that lost bits or its end: flipped bits, cut-off ends, random bytes and broken size
// fields, in the wrapper's headers and trailer as well as in the plug-in's own chunk. None may
// crash the host; what is refused leaves the current state as it was; the plug-in goes on
// processing with every parameter finite and in range; an intact state still restores exactly.
//
// The random run uses a fixed seed. QUILLET_STATE_DAMAGE_RUNS sets its length for a longer run
// outside CI (for example 200000).
#include "HostedQuillet.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <cstdlib>

namespace
{
using namespace quillet::test;

//==============================================================================
/** JUCE's hosted VST 3 state: an XML document holding the plug-in's own IComponent state as
    base64. The tests damage the plug-in's bytes and wrap them again as the host does. */
struct HostedVst3State
{
    explicit HostedVst3State (const juce::MemoryBlock& hostState)
        : xml (juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
    {
        if (xml != nullptr)
            if (auto* part = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (part->getAllSubText());
    }

    juce::MemoryBlock with (const juce::MemoryBlock& componentBytes) const
    {
        juce::XmlElement copy (*xml);
        if (auto* part = copy.getChildByName ("IComponent"))
        {
            part->deleteAllTextElements();
            part->addTextElement (componentBytes.toBase64Encoding());
        }
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (copy, result);
        return result;
    }

    std::unique_ptr<juce::XmlElement> xml;
    juce::MemoryBlock component;
};

// Where the fields of the plug-in's VST 3 state are: a "VstW" header (magic, length, version,
// bypass), an fxBank "CcnK" header of 160 bytes whose last field is the chunk's size, the
// plug-in's chunk ("VC2!", its length, the XML, a zero byte), then the framework's trailer
// (8 zero bytes, its private data, their 64-bit size, "JUCEPrivateData").
constexpr size_t vstwLengthAt = 4, bankAt = 16, bankSizeAt = bankAt + 4, bankContentSizeAt = bankAt + 156,
                 chunkAt = bankAt + 160, chunkLengthAt = chunkAt + 4, trailerSize = 8 + 8 + 15;

/** Writes a field of numBytes bytes at a byte offset, most or least significant byte first;
    whatever lies beyond the block's end is left out. */
void putField (juce::MemoryBlock& b, size_t at, juce::uint64 v, size_t numBytes, bool bigEndian)
{
    for (size_t i = 0; i < numBytes && at + i < b.getSize(); ++i)
        b[at + i] = (char) (v >> (8 * (bigEndian ? numBytes - 1 - i : i)));
}

void putBigEndian32 (juce::MemoryBlock& b, size_t at, juce::uint32 v)    { putField (b, at, v, 4, true); }
void putLittleEndian32 (juce::MemoryBlock& b, size_t at, juce::uint32 v) { putField (b, at, v, 4, false); }
void putLittleEndian64 (juce::MemoryBlock& b, size_t at, juce::uint64 v) { putField (b, at, v, 8, false); }

juce::MemoryBlock cut (const juce::MemoryBlock& b, size_t size)
{
    return juce::MemoryBlock (b.getData(), juce::jmin (size, b.getSize()));
}

/** A VST 3 preset file around a state, as Cubase 5 hands a whole .vstpreset to the plug-in: a
    48-byte header ("VST3", version, class id, the chunk list's offset), the state, then the list
    with one "Comp" entry (offset and size of the state). */
juce::MemoryBlock presetFileAround (const juce::MemoryBlock& state)
{
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write ("0123456789ABCDEF0123456789ABCDEF", 32);
    out.writeInt64 ((juce::int64) (48 + state.getSize()));
    out.write (state.getData(), state.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (48);
    out.writeInt64 ((juce::int64) state.getSize());
    return out.getMemoryBlock();
}

/** The state a VST 2.4 host keeps (the plug-in's chunk alone, no trailer), wrapped as a host
    migrating a VST 2.4 session hands it to the VST 3 build: "VstW" header, then an fxBank. */
juce::MemoryBlock vst2SessionState (const juce::MemoryBlock& vst3State)
{
    const juce::MemoryBlock chunk (static_cast<const char*> (vst3State.getData()) + chunkAt,
                                   vst3State.getSize() - chunkAt - trailerSize);
    juce::MemoryBlock result (vst3State.getData(), chunkAt);
    result.append (chunk.getData(), chunk.getSize());
    putBigEndian32 (result, bankSizeAt, (juce::uint32) (160 - 8 + chunk.getSize()));
    putBigEndian32 (result, bankContentSizeAt, (juce::uint32) chunk.getSize());
    return result;
}

/** A host's state stream that hands its bytes over in pieces of at most pieceSize, as file
    streams may. It knows its size, so the plug-in reads it as a sized stream. */
class PiecewiseStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    PiecewiseStream (const juce::MemoryBlock& bytes, int pieceSize) : data (bytes), piece (pieceSize) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        using namespace Steinberg;
        QUERY_INTERFACE (iid, obj, FUnknown::iid, IBStream)
        QUERY_INTERFACE (iid, obj, IBStream::iid, IBStream)
        QUERY_INTERFACE (iid, obj, ISizeableStream::iid, ISizeableStream)
        *obj = nullptr;
        return kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override  { return (Steinberg::uint32) ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --references; } // lives on the stack

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto n = (Steinberg::int32) juce::jmin ((Steinberg::int64) juce::jmax (0, numBytes), (Steinberg::int64) piece,
                                                      (Steinberg::int64) data.getSize() - position);
        std::memcpy (buffer, static_cast<const char*> (data.getData()) + position, (size_t) n);
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override { return Steinberg::kNotImplemented; }
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (Steinberg::int64) data.getSize();
        position = juce::jlimit ((Steinberg::int64) 0, (Steinberg::int64) data.getSize(), base + pos);
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override { size = (Steinberg::int64) data.getSize(); return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64) override { return Steinberg::kNotImplemented; }

private:
    juce::MemoryBlock data;
    int piece;
    Steinberg::int64 position = 0;
    int references = 1;
};

//==============================================================================
class PluginStateDamage : public HostedQuilletTest
{
protected:
    void SetUp() override
    {
        HostedQuilletTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_GT (prepare (48000.0, 256), 0);
    }

    /** The current host state after settings away from the defaults. */
    juce::MemoryBlock stateWith (float semitones, float mix, float pan)
    {
        setReal (semitonesParam, semitones);
        setReal (mixParam, mix);
        setReal (panParam, pan);
        run (sine (2, 256, 48000.0, 440.0), 256);
        juce::MemoryBlock state;
        EXPECT_TRUE (getSettledPluginState (instance(), state));
        return state;
    }

    /** Hands the plug-in a state straight, on the message thread, without pumping. */
    void restore (const juce::MemoryBlock& hostState)
    {
        instance().setStateInformation (hostState.getData(), (int) hostState.getSize());
    }

    juce::MemoryBlock currentState()
    {
        pumpFor (20);
        juce::MemoryBlock state;
        EXPECT_TRUE (getPluginState (instance(), state));
        return state;
    }

    /** Every parameter finite and in 0..1, as the host sees it. Returns the first offender. */
    juce::String parameterOutOfRange()
    {
        for (int i = 0; i < parameterNames.size(); ++i)
        {
            const auto v = param (i).getValue();
            if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
                return parameterNames[i] + " = " + juce::String (v);
        }
        return {};
    }
};

TEST_P (PluginStateDamage, BrokenHeadersAndTrailersAreRefusedWhole)
{
    const auto other = stateWith (-3.0f, 20.0f, -40.0f);
    const auto current = stateWith (5.0f, 70.0f, 30.0f);
    const HostedVst3State wrapped (other);
    const auto& bytes = wrapped.component;
    ASSERT_GT (bytes.getSize(), chunkAt + trailerSize);
    ASSERT_EQ (std::memcmp (bytes.getData(), "VstW", 4), 0);
    ASSERT_EQ (std::memcmp (static_cast<const char*> (bytes.getData()) + bankAt, "CcnK", 4), 0);
    const auto size = bytes.getSize();

    struct Case { const char* what; std::function<juce::MemoryBlock()> damaged; };
    auto changed = [&bytes] (std::function<void (juce::MemoryBlock&)> change)
    {
        return [&bytes, change]
        {
            auto b = bytes;
            change (b);
            return b;
        };
    };
    auto changedPresetFile = [&bytes] (std::function<void (juce::MemoryBlock&)> change)
    {
        return [&bytes, change]
        {
            auto b = presetFileAround (bytes);
            change (b);
            return b;
        };
    };

    const Case cases[] = {
        { "VstW length with a bit flipped high", changed ([] (auto& b) { putBigEndian32 (b, vstwLengthAt, 0x57000008); }) },
        { "VstW length past the end", changed ([size] (auto& b) { putBigEndian32 (b, vstwLengthAt, (juce::uint32) size); }) },
        { "VstW length negative", changed ([] (auto& b) { putBigEndian32 (b, vstwLengthAt, 0xfffffff0u); }) },
        { "VstW length the largest int", changed ([] (auto& b) { putBigEndian32 (b, vstwLengthAt, 0x7fffffffu); }) },
        { "cut inside the VstW header", [&] { return cut (bytes, 6); } },
        { "cut inside the bank header", [&] { return cut (bytes, bankAt + 100); } },
        { "bank magic damaged", changed ([] (auto& b) { b[bankAt + 1] = 'X'; }) },
        { "bank type damaged", changed ([] (auto& b) { b[bankAt + 8] = 'X'; }) },
        { "bank content size past the end", changed ([size] (auto& b) { putBigEndian32 (b, bankContentSizeAt, (juce::uint32) size); }) },
        { "bank content size negative", changed ([] (auto& b) { putBigEndian32 (b, bankContentSizeAt, 0x80000000u); }) },
        { "trailer size past the start", changed ([size] (auto& b) { putLittleEndian64 (b, size - 23, (juce::uint64) size); }) },
        { "trailer size reaching before the data", changed ([size] (auto& b) { putLittleEndian64 (b, size - 23, (juce::uint64) size - 40); }) },
        { "trailer size wrapping around", changed ([size] (auto& b) { putLittleEndian64 (b, size - 23, ~(juce::uint64) 0 - 100); }) },
        { "trailer size the largest int64", changed ([size] (auto& b) { putLittleEndian64 (b, size - 23, 0x7fffffffffffffffull); }) },
        { "preset file list offset past the end", changedPresetFile ([] (auto& b) { putLittleEndian64 (b, 40, (juce::uint64) b.getSize() + 1000); }) },
        { "preset file list offset negative", changedPresetFile ([] (auto& b) { putLittleEndian64 (b, 40, ~(juce::uint64) 0 - 7); }) },
        { "preset file entry count past the end", changedPresetFile ([size] (auto& b) { putLittleEndian32 (b, 48 + size + 4, 0x10000000u); }) },
        { "preset file entry offset negative", changedPresetFile ([size] (auto& b) { putLittleEndian64 (b, 48 + size + 12, ~(juce::uint64) 0 - 47); }) },
        { "preset file entry size past the end", changedPresetFile ([size] (auto& b) { putLittleEndian64 (b, 48 + size + 20, (juce::uint64) b.getSize() - 48 + 1); }) },
    };

    for (const auto& c : cases)
    {
        restore (wrapped.with (c.damaged()));
        EXPECT_EQ (currentState(), current) << c.what;
        EXPECT_EQ (parameterOutOfRange(), "") << c.what;
    }

    // The same state intact does restore, and so does the preset file form.
    restore (other);
    EXPECT_EQ (currentState(), other);
    restore (current);
    restore (wrapped.with (presetFileAround (bytes)));
    EXPECT_EQ (currentState(), other);
}

TEST_P (PluginStateDamage, Vst2CompatibleFormsStillRestore)
{
    // A host moving a session from the VST 2.4 build hands over the VST 2.4 chunk behind a
    // "VstW" header and an fxBank, or the bank alone, or the chunk alone: all restore.
    const auto target = stateWith (7.0f, 40.0f, 60.0f);
    const auto start = stateWith (0.0f, 100.0f, 0.0f);
    const HostedVst3State wrapped (target);
    const auto vst2 = vst2SessionState (wrapped.component);
    const juce::MemoryBlock bankOnly (static_cast<const char*> (vst2.getData()) + bankAt, vst2.getSize() - bankAt);
    const juce::MemoryBlock chunkOnly (static_cast<const char*> (vst2.getData()) + chunkAt, vst2.getSize() - chunkAt);

    for (const auto* form : { &vst2, &bankOnly, &chunkOnly })
    {
        restore (start);
        ASSERT_EQ (currentState(), start);
        restore (wrapped.with (*form));
        EXPECT_EQ (currentState(), target) << "form of " << form->getSize() << " bytes";
    }
}

TEST_P (PluginStateDamage, HostStreamsInPiecesAndRefusalsAreReported)
{
    // Straight through the component's setState, as a host calls it: a state read in pieces
    // restores whole, and a damaged one is refused with kResultFalse and changes nothing.
    const auto target = stateWith (-8.0f, 35.0f, 80.0f);
    const auto start = stateWith (2.0f, 90.0f, -10.0f);
    auto* component = static_cast<Steinberg::Vst::IComponent*> (vst3ComponentOf (instance()));
    ASSERT_NE (component, nullptr);
    const HostedVst3State wrapped (target);

    PiecewiseStream pieces (wrapped.component, 100);
    EXPECT_EQ (component->setState (&pieces), Steinberg::kResultTrue);
    EXPECT_EQ (HostedVst3State (currentState()).component, wrapped.component);

    restore (start);
    auto damaged = wrapped.component;
    putBigEndian32 (damaged, vstwLengthAt, 0x57000008);
    PiecewiseStream damagedStream (damaged, 1 << 20);
    EXPECT_EQ (component->setState (&damagedStream), Steinberg::kResultFalse);
    EXPECT_EQ (currentState(), start);
}

TEST_P (PluginStateDamage, ThousandsOfDamagedStatesNeverHurtTheHost)
{
    const auto intact = stateWith (-5.0f, 55.0f, 25.0f);
    const HostedVst3State wrapped (intact);
    const auto& bytes = wrapped.component;
    const auto size = bytes.getSize();
    ASSERT_GT (size, chunkAt + trailerSize);

    int runs = 6000;
    if (const char* env = std::getenv ("QUILLET_STATE_DAMAGE_RUNS"))
        runs = juce::jmax (1, std::atoi (env));

    juce::Random random (20);
    const size_t fields[] = { vstwLengthAt, bankSizeAt, bankContentSizeAt, chunkLengthAt, size - 23 };
    const juce::uint64 interesting[] = { 0, 1, 7, 8, 0x7f, 0x80, 0xff, 0x7fffffff, 0x80000000, 0xffffffff,
                                         size - 1, size, size + 1, size / 2, ~(juce::uint64) 0 };

    auto anywhere = [&] { return (size_t) random.nextInt ((int) size); };
    auto inHeadersOrTrailer = [&]
    {
        return random.nextBool() ? (size_t) random.nextInt ((int) chunkAt + 8)
                                 : size - 1 - (size_t) random.nextInt ((int) trailerSize);
    };

    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    int nonFinite = 0;

    for (int run = 0; run < runs; ++run)
    {
        auto b = bytes;
        switch (run % 6)
        {
            case 0: // a few bits anywhere
                for (int n = 1 + random.nextInt (3); --n >= 0;)
                    b[anywhere()] ^= (char) (1 << random.nextInt (8));
                break;
            case 1: // one bit in the wrapper's headers or trailer
                b[inHeadersOrTrailer()] ^= (char) (1 << random.nextInt (8));
                break;
            case 2: // the end cut off
                b = cut (bytes, (size_t) random.nextInt ((int) size));
                break;
            case 3: // a size field overwritten
            {
                const auto at = fields[random.nextInt ((int) std::size (fields))];
                const auto v = random.nextBool() ? interesting[random.nextInt ((int) std::size (interesting))]
                                                 : (juce::uint64) random.nextInt64();
                if (at == size - 23)
                    putLittleEndian64 (b, at, v);
                else if (at == chunkLengthAt)
                    putLittleEndian32 (b, at, (juce::uint32) v);
                else
                    putBigEndian32 (b, at, (juce::uint32) v);
                break;
            }
            case 4: // random bytes behind a real magic, or none
            {
                b.setSize ((size_t) random.nextInt ((int) size * 2));
                for (size_t i = 0; i < b.getSize(); ++i)
                    b[i] = (char) random.nextInt (256);
                const char* magics[] = { "VstW", "CcnK", "VST3", "VC2!" };
                if (b.getSize() >= 4 && random.nextInt (5) != 0)
                    b.copyFrom (magics[random.nextInt (4)], 0, 4);
                break;
            }
            default: // a run of bytes overwritten with random values
            {
                const auto at = random.nextBool() ? inHeadersOrTrailer() : anywhere();
                for (size_t i = at, end = juce::jmin (size, at + 1 + (size_t) random.nextInt (16)); i < end; ++i)
                    b[i] = (char) random.nextInt (256);
                break;
            }
        }

        restore (wrapped.with (b));

        if (const auto bad = parameterOutOfRange(); bad.isNotEmpty())
            FAIL() << "run " << run << ": " << bad;

        if (run % 8 == 0)
        {
            block.makeCopyOf (sine (2, 256, 48000.0, 440.0), true);
            instance().processBlock (block, midi);
            nonFinite += countBadSamples (block).nonFinite;
        }
        if (run % 64 == 0)
            pumpFor (1);
    }

    EXPECT_EQ (nonFinite, 0);

    restore (intact);
    EXPECT_EQ (currentState(), intact);
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginStateDamage, testing::Values (Format::vst3), formatName);
} // namespace
