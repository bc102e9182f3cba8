#pragma once

// Shared pieces of the online tests: the online configuration pointed at a loopback server with
// short limits, and a desktop launcher that records instead of starting anything.

#include "LoopbackServer.h"
#include "TestSupport.h"
#include "online/OnlineConfig.h"
#include "platform/DesktopLauncher.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillet::test
{
/** Replaces the online configuration for its lifetime; the built-in one comes back afterwards.
    Every address points at nothing by default (a refused port), so a test names only the
    addresses it needs. */
struct ScopedOnlineConfig
{
    ScopedOnlineConfig()
    {
        const juce::String nowhere = "http://127.0.0.1:" + juce::String (LoopbackServer::refusedPort());
        config.probeSites = { nowhere + "/a", nowhere + "/b", nowhere + "/c", nowhere + "/d" };
        config.updateSiteRoot = nowhere + "/";
        config.siteCandidates = { nowhere };
        config.fallbackSiteRoot = "https://www.marvane.invalid";
        config.dealsUrl = nowhere + "/deals.json";
        config.probeTimeoutMs = 400;
        config.siteCandidateTimeoutMs = 400;
        config.updateConnectTimeoutMs = 400;
        config.updateDeadlineMs = 600;
        config.updateEvaluationDelayMs = 10;
        config.dealsTimeoutMs = 400;
        config.dealsDeadlineMs = 600;
        config.thumbnailTimeoutMs = 400;
        config.thumbnailDeadlineMs = 2000;
        config.downloadConnectTimeoutMs = 400;
        config.downloadDeadlineMs = 5000;
        apply();
    }

    ~ScopedOnlineConfig() { cmn::OnlineConfig::set (cmn::OnlineConfig::builtIn()); }

    /** Makes the changes to `config` the ones in force. */
    void apply() { cmn::OnlineConfig::set (config); }

    cmn::OnlineConfig config;
};

/** Records what the desktop launcher would have started instead of starting it. */
struct RecordingLauncher
{
    RecordingLauncher()
    {
        previous = quillet::platform::DesktopLauncher::setRunner ([this] (const std::vector<std::string>& argv)
        {
            calls.push_back (argv);
            return starts;
        });
    }

    ~RecordingLauncher() { quillet::platform::DesktopLauncher::setRunner (previous); }

    std::vector<std::vector<std::string>> calls;
    bool starts = true;   ///< what the launches report
    quillet::platform::DesktopLauncher::Runner previous;
};

/** Milliseconds a call takes. */
template <typename Fn>
double millisecondsFor (Fn&& fn)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    fn();
    return juce::Time::getMillisecondCounterHiRes() - start;
}
/** Drawing under a sanitizer is ten times slower and more: times measured there say nothing
    about waits, so timing checks hold only in plain builds. */
#if defined (__SANITIZE_THREAD__) || defined (__SANITIZE_ADDRESS__)
constexpr bool timingIsMeaningful = false;
#elif defined (__has_feature)
 #if __has_feature (thread_sanitizer) || __has_feature (address_sanitizer)
constexpr bool timingIsMeaningful = false;
 #else
constexpr bool timingIsMeaningful = true;
 #endif
#else
constexpr bool timingIsMeaningful = true;
#endif

/** Runs `start` on the message thread, then the message loop until `done` holds or timeoutMs
    pass. Returns the longest time the message thread was away from its loop meanwhile (the start
    counts as one such time), in milliseconds: a network wait on the message thread shows here. */
inline double longestMessageLoopGap (const std::function<void()>& start, const std::function<bool()>& done,
                                     int timeoutMs = 8000)
{
    double longest = millisecondsFor (start);
    auto last = juce::Time::getMillisecondCounterHiRes();
    const auto end = last + timeoutMs;

    while (! done() && last < end)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        const auto now = juce::Time::getMillisecondCounterHiRes();
        longest = juce::jmax (longest, now - last);
        last = now;
    }
    return longest;
}
} // namespace quillet::test
