// The message thread both plug-ins run on Linux (JUCE's, compiled from our mended copy, which
// sleeps until there is work instead of looking every millisecond): while it sleeps it must still
// deliver posted calls, asynchronous updates, timer callbacks and the X events of an editor's
// window; it must stop and start again as hosts that drive the event loop themselves require,
// end at once when it is deleted, and stay asleep while nothing happens. JUCE's timer thread (also
// mended) sleeps while no timer runs, and a timer started after such a sleep still waits its
// whole period.
//
// The thread becomes this process's message thread for the tests, as it is the plug-in's inside a
// host, and the tests talk to it from the main thread as a host's threads do.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <gtest/gtest.h>

#include "XvfbSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The mended copy in the build folder (the plug-in targets' include path puts it first).
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <fstream>
#include <sys/syscall.h>
#include <thread>

namespace
{
using namespace std::chrono_literals;

/** Runs a function on the message thread and waits for it (up to two seconds). */
template <typename Function>
bool runOnMessageThread (Function&& function)
{
    juce::WaitableEvent done;
    juce::MessageManager::callAsync ([&] { function(); done.signal(); });
    return done.wait (2000);
}

/** How often a thread of this process has been scheduled so far (from /proc). */
long long timesScheduled (long tid)
{
    std::ifstream schedstat ("/proc/self/task/" + std::to_string (tid) + "/schedstat");
    long long runNs = 0, waitNs = 0, slices = -1;
    schedstat >> runNs >> waitNs >> slices;
    return slices;
}

/** The thread of this process with the given name, or 0. */
long threadNamed (const juce::String& name)
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == name)
            return task.getFileName().getLargeIntValue();
    return 0;
}

struct Ticker : juce::Timer
{
    void timerCallback() override
    {
        if (ticks++ == 0)
        {
            firstTick = juce::Time::getMillisecondCounterHiRes();
            ticked.signal();
        }
        if (ticks == 10)
            tenTicks.signal();
    }
    std::atomic<int> ticks { 0 };
    std::atomic<double> firstTick { 0.0 };
    juce::WaitableEvent ticked, tenTicks;
};

/** Runs a timer on the message thread until it has ticked ten times, then deletes it: JUCE's
    timer thread is then left with no timer to run, as in every plug-in instance. */
bool tickTenTimes (int periodMs)
{
    std::unique_ptr<Ticker> ticker;
    const bool started = runOnMessageThread ([&] { ticker = std::make_unique<Ticker>(); ticker->startTimer (periodMs); });
    const bool ticked = started && ticker->tenTicks.wait (3000);
    const bool deleted = runOnMessageThread ([&] { ticker.reset(); });
    return ticked && deleted;
}

class PluginMessageThread : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The display first: the thread opens it when it starts, and JUCE never retries.
        displayReady = quillet::test::XvfbSession::ensure();
        thread = std::make_unique<juce::MessageThread>();
    }

    static void TearDownTestSuite()
    {
        thread.reset();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    static inline std::unique_ptr<juce::MessageThread> thread;
    static inline bool displayReady = false;
};

TEST_F (PluginMessageThread, RunsCallsPostedFromOtherThreads)
{
    ASSERT_TRUE (thread->isRunning());

    std::atomic<int> ran { 0 }, onMessageThread { 0 };
    juce::WaitableEvent allDone;
    constexpr int calls = 200;

    std::thread poster ([&]
    {
        for (int i = 0; i < calls; ++i)
        {
            juce::MessageManager::callAsync ([&]
            {
                onMessageThread += juce::MessageManager::getInstance()->isThisTheMessageThread() ? 1 : 0;
                if (++ran == calls)
                    allDone.signal();
            });
            if (i % 20 == 0)
                std::this_thread::sleep_for (1ms); // let it fall asleep between some of them
        }
    });
    poster.join();

    EXPECT_TRUE (allDone.wait (2000)) << ran.load() << " of " << calls << " calls ran";
    EXPECT_EQ (onMessageThread.load(), ran.load());
}

TEST_F (PluginMessageThread, DeliversAsynchronousUpdates)
{
    struct Updater : juce::AsyncUpdater
    {
        void handleAsyncUpdate() override { handled.signal(); }
        juce::WaitableEvent handled;
    } updater;

    for (int round = 0; round < 20; ++round)
    {
        std::thread ([&] { updater.triggerAsyncUpdate(); }).join();
        ASSERT_TRUE (updater.handled.wait (2000)) << "round " << round;
    }
}

TEST_F (PluginMessageThread, CallsTimers)
{
    EXPECT_TRUE (tickTenTimes (20));
}

TEST_F (PluginMessageThread, DeliversTheXEventsOfAWindow)
{
    if (! displayReady)
        GTEST_SKIP() << "Xvfb is not available";

    // A window like an editor's. The X server, not JUCE, moves and resizes it; the thread has to
    // wake for the server's event to learn the new size.
    struct Window : juce::Component
    {
        void resized() override { width = getWidth(); height = getHeight(); }
        std::atomic<int> width { 0 }, height { 0 };
    };

    std::unique_ptr<Window> window;
    void* handle = nullptr;
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        window = std::make_unique<Window>();
        window->setBounds (100, 100, 200, 100);
        window->addToDesktop (0);
        window->setVisible (true);
        handle = window->getWindowHandle();
    }));
    ASSERT_NE (handle, nullptr);

    // Let JUCE finish showing the window (it sets the window's bounds itself meanwhile).
    std::this_thread::sleep_for (300ms);
    ASSERT_TRUE (runOnMessageThread ([] {}));

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (display, nullptr);
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xMoveResizeWindow (display, (::Window) (juce::pointer_sized_uint) handle, 300, 250, 240, 120);
        juce::X11Symbols::getInstance()->xFlush (display);
    }

    const auto end = std::chrono::steady_clock::now() + 3s;
    while ((window->width != 240 || window->height != 120) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (5ms);

    EXPECT_EQ (window->width.load(), 240);
    EXPECT_EQ (window->height.load(), 120);
    ASSERT_TRUE (runOnMessageThread ([&] { window.reset(); }));
}

TEST_F (PluginMessageThread, StaysAsleepWhileIdle)
{
    long tid = 0;
    ASSERT_TRUE (runOnMessageThread ([&] { tid = (long) ::syscall (SYS_gettid); }));
    std::this_thread::sleep_for (50ms);

    // Polling every millisecond, it woke about 850 times a second.
    const auto before = timesScheduled (tid);
    std::this_thread::sleep_for (500ms);
    const auto after = timesScheduled (tid);
    ASSERT_GE (before, 0);
    EXPECT_LE (after - before, 5) << "times the idle message thread ran in half a second";
}

TEST_F (PluginMessageThread, TimerThreadSleepsWhileNoTimerRuns)
{
    // A timer started and stopped leaves JUCE's timer thread behind, as every plug-in instance
    // does; with nothing to time it used to wake ten times a second.
    ASSERT_TRUE (tickTenTimes (10));
    std::this_thread::sleep_for (150ms);

    const auto tid = threadNamed ("JUCE Timer");
    ASSERT_NE (tid, 0);
    const auto before = timesScheduled (tid);
    std::this_thread::sleep_for (500ms);
    EXPECT_LE (timesScheduled (tid) - before, 2) << "times the idle timer thread ran in half a second";
}

TEST_F (PluginMessageThread, TimerStartedAfterASleepWaitsItsPeriod)
{
    // The timer thread sleeps with no timers; the first timer after the sleep must still wait
    // its period, not have the sleep counted against it.
    ASSERT_TRUE (tickTenTimes (10));
    std::this_thread::sleep_for (400ms);

    Ticker second;
    double started = 0.0;
    ASSERT_TRUE (runOnMessageThread ([&] { started = juce::Time::getMillisecondCounterHiRes(); second.startTimer (300); }));
    ASSERT_TRUE (second.ticked.wait (3000));
    ASSERT_TRUE (runOnMessageThread ([&] { second.stopTimer(); }));
    EXPECT_GE (second.firstTick - started, 250.0) << "a 300 ms timer fired after " << second.firstTick - started << " ms";
}

TEST_F (PluginMessageThread, StopsAndStartsAgainForHostDrivenLoops)
{
    // A host that drives the event loop itself (a VST 2.4 editor's idle calls, a VST 3 host's run
    // loop) stops the thread and makes its own thread the message thread, then lets it go again.
    ASSERT_TRUE (runOnMessageThread ([] {}));
    thread->stop();
    EXPECT_FALSE (thread->isRunning());

    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    bool ranHere = false;
    juce::MessageManager::callAsync ([&] { ranHere = true; });
    for (int i = 0; i < 100 && ! ranHere; ++i)
        juce::dispatchNextMessageOnSystemQueue (true);
    EXPECT_TRUE (ranHere);

    thread->start();
    EXPECT_TRUE (thread->isRunning());
    std::atomic<bool> ranThere { false };
    EXPECT_TRUE (runOnMessageThread ([&] { ranThere = juce::MessageManager::getInstance()->isThisTheMessageThread(); }));
    EXPECT_TRUE (ranThere.load());
}

TEST_F (PluginMessageThread, EndsAtOnceWhenDeleted)
{
    // Deleted while it sleeps, as the last plug-in instance of a host goes.
    ASSERT_TRUE (runOnMessageThread ([] {}));
    std::this_thread::sleep_for (20ms);

    juce::WaitableEvent deleted;
    std::thread deleter ([&] { thread.reset(); deleted.signal(); });
    const bool ended = deleted.wait (5000);
    if (ended)
        deleter.join();
    else
        deleter.detach();
    EXPECT_TRUE (ended);
}
} // namespace
