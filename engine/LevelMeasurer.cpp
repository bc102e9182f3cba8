/*
 * Collects per-channel peak levels from the audio thread into every registered client. For each
 * client and channel, measure keeps the loudest dB level seen together with its time, and latches
 * clip flags. A meter later reads and empties an entry through takeLevel. The critical section
 * guards the client list, and each client's spin lock guards its entries against the thread that
 * takes them.
 */
#include "engine/LevelMeasurer.h"

#include <cmath>

namespace cmn
{
void LevelMeasurer::Client::reset()
{
    const juce::SpinLock::ScopedLockType sl (spinLock);
    for (auto& e : entries)
        e = {};
    spareEntry = {};
    std::fill (std::begin (clipFlags), std::end (clipFlags), juce::uint8 { 0 });
    resetFlag = 1;
}

LevelMeasurer::Entry LevelMeasurer::Client::takeLevel (int channel)
{
    const juce::SpinLock::ScopedLockType sl (spinLock);
    // An out-of-range channel yields a default Entry: time 0 at emptyDb.
    if (! juce::isPositiveAndBelow (channel, maxChannels))
        return {};

    const auto entry = entries[channel];
    // emptyDb (-100) lies below silenceDb (-96), so the next block wins the >= comparison even
    // when it is silent.
    entries[channel].levelDb = emptyDb;
    return entry;
}

int LevelMeasurer::Client::getNumChannels() const
{
    const juce::SpinLock::ScopedLockType sl (spinLock);
    return numChannels;
}

LevelMeasurer::LevelMeasurer()
{
    reset();
}

void LevelMeasurer::addClient (Client* client)
{
    const juce::ScopedLock sl (lock);
    clients.add (client);
}

void LevelMeasurer::removeClient (Client* client)
{
    const juce::ScopedLock sl (lock);
    clients.removeFirstMatchingValue (client);
}

void LevelMeasurer::reset()
{
    const juce::ScopedLock sl (lock);
    for (auto* c : clients)
        c->reset();
}

void LevelMeasurer::measure (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    const juce::ScopedLock sl (lock);

    if (clients.isEmpty())
        return;

    const auto now = juce::Time::getApproximateMillisecondCounter();
    const int n = juce::jmin (buffer.getNumChannels(), maxChannels);
    // The count is clamped to the buffer; for example, 600 requested in a 512-sample buffer
    // measures 512.
    numSamples = juce::jlimit (0, buffer.getNumSamples(), numSamples);

    for (int c = n - 1; c >= 0; --c)
    {
        const float level = buffer.hasBeenCleared() ? 0.0f : buffer.getMagnitude (c, 0, numSamples);
        // A peak of 0.5 gives 20·log10(0.5) ≈ -6.02 dB; a cleared or zero block gives -96.
        const float levelDb = level > 0.0f ? 20.0f * std::log10 (level) : silenceDb;

        for (auto* client : clients)
        {
            const juce::SpinLock::ScopedLockType csl (client->spinLock);
            // Using >= holds the peak: a quieter block leaves the higher entry and its older time
            // in place.
            if (levelDb >= client->entries[c].levelDb)
                client->entries[c] = { now, levelDb };
            // The clip flag stays set until the client is reset.
            if (level > clipThreshold)
                client->clipFlags[c] = 1;
        }
    }

    for (auto* client : clients)
    {
        const juce::SpinLock::ScopedLockType csl (client->spinLock);
        // Records min(buffer channels, 6).
        client->numChannels = n;
    }
}
} // namespace cmn
