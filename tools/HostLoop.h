#pragma once

// The host side of the measuring tools: the host's message loop as a host runs it, a host's audio
// thread feeding a loaded plug-in, and a timer on the message thread that tells how long the
// thread was held.

#include "tools/ProcessTimes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace quillet::tools
{
/** Runs the message loop as a host's message thread does (waiting on its event sources, not
    polling), for the given time. */
inline void runMessageLoopFor (double seconds)
{
    std::atomic<bool> done { false };
    std::thread clock ([&]
    {
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        juce::MessageManager::callAsync ([&] { done = true; });
    });

    while (! done)
        juce::dispatchNextMessageOnSystemQueue (false);

    clock.join();
}

/** A host's audio thread: 512-sample stereo blocks of a 1 kHz tone at -26 dBFS, or of silence,
    each at its real-time deadline. */
class AudioFeeder
{
public:
    explicit AudioFeeder (juce::AudioPluginInstance& p) : plugin (p) {}
    ~AudioFeeder() { stop(); }

    void start()
    {
        if (thread.joinable())
            return;
        running = true;
        thread = std::thread ([this] { run(); });
    }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    /** From the next block on: silence, or the tone again. */
    void setSilent (bool shouldBeSilent) { silent = shouldBeSilent; }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

private:
    void run()
    {
        juce::Thread::setCurrentThreadName ("audio feeder");
        const int channels = juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration<double> (blockSize / sampleRate);
        auto deadline = std::chrono::steady_clock::now();
        const double step = juce::MathConstants<double>::twoPi * 1000.0 / sampleRate;

        while (running)
        {
            buffer.clear();
            for (int i = 0; i < blockSize && ! silent.load(); ++i)
            {
                const auto sample = (float) (0.05 * std::sin (phase));
                phase = std::fmod (phase + step, juce::MathConstants<double>::twoPi);
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, sample);
            }
            plugin.processBlock (buffer, midi);

            deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (deadline);
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running { false }, silent { false };
    std::thread thread;
    double phase = 0.0;
};

/** A timer on the message thread, ticking every few milliseconds while it lives: the longest time
    between two ticks, less the interval, is the longest time something held the thread. */
class MessageThreadHoldWatch : private juce::Timer
{
public:
    explicit MessageThreadHoldWatch (int intervalMs = 5) : interval (intervalMs) { startTimer (intervalMs); }
    ~MessageThreadHoldWatch() override { stopTimer(); }

    /** The longest hold since the first tick, in milliseconds. */
    double longestHoldMs() const noexcept { return longest; }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (last > 0.0)
            longest = juce::jmax (longest, now - last - interval);
        last = now;
    }

    const double interval;
    double last = 0.0, longest = 0.0;
};
} // namespace quillet::tools
