#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace cmn
{
/** Per-channel peak levels in dB for the level meters. The audio thread measures every block;
    each registered client keeps the highest level seen since it last took it. */
class LevelMeasurer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LevelMeasurer>;

    static constexpr int maxChannels = 6;
    static constexpr float emptyDb = -100.0f;   // nothing stored since the last reset or take
    static constexpr float silenceDb = -96.0f;  // an all-zero block
    static constexpr float clipThreshold = 0.999f;

    struct Entry
    {
        juce::uint32 timeMs = 0;
        float levelDb = emptyDb;
    };

    /** What a meter holds: the levels the measurer writes and the meter takes. */
    struct Client
    {
        Entry entries[maxChannels];
        juce::uint8 clipFlags[maxChannels] {};
        Entry spareEntry;
        int numChannels = 0;
        juce::uint8 resetFlag = 0;
        juce::SpinLock spinLock;

        Client() { reset(); }
        virtual ~Client() = default;

        /** Empties every entry and clip flag and sets the reset flag. */
        void reset();

        /** Returns the channel's entry and empties it, so the next block stores its own level. */
        Entry takeLevel (int channel);

        int getNumChannels() const;
    };

    LevelMeasurer();

    void addClient (Client* client);
    void removeClient (Client* client);
    void reset();

    /** Audio thread: measures the first numSamples of the buffer. */
    void measure (const juce::AudioBuffer<float>& buffer, int numSamples);

    int mode = 0;

private:
    juce::Array<Client*> clients;
    juce::CriticalSection lock;
};
} // namespace cmn
