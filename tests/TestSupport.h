#pragma once

#include <juce_events/juce_events.h>
#include <functional>

namespace quillet::test
{
/** Runs the message loop until the condition holds or the time-out passes; returns the condition. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Pumps the message loop for a fixed time. */
inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
} // namespace quillet::test
