#pragma once

// Helpers for the interface tests: a private X display, a window on it, and mouse input that
// goes through JUCE's own event dispatch (hit testing, modal blocking, click counting).

#include "TestSupport.h"
#include "Xdotool.h"
#include "XvfbSession.h"
#include "ui/PluginLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace quillet::test
{
/** Sends a press and a release at a point of a window's peer. Each call moves the event clock
    on by a second so that separate calls never count as a double-click; pass the same `time`
    to two calls to make one. */
class MouseDriver
{
public:
    explicit MouseDriver (juce::Component& topLevel) : window (topLevel) {}

    void press (juce::Point<int> p, juce::ModifierKeys extra = {})
    {
        send (p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra.getRawFlags()));
    }
    void drag (juce::Point<int> p) { send (p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)); }
    void release (juce::Point<int> p) { send (p, {}); }
    void move (juce::Point<int> p) { send (p, {}); }

    void click (juce::Point<int> p, juce::ModifierKeys extra = {})
    {
        time += 1000;
        press (p, extra);
        release (p);
    }

    /** Two clicks close together in time: a double-click. */
    void doubleClick (juce::Point<int> p)
    {
        time += 1000;
        press (p);
        release (p);
        time += 50;
        press (p);
        release (p);
    }

    /** Clicks the centre of a component inside the window. */
    void click (juce::Component& c, juce::ModifierKeys extra = {})
    {
        click (window.getLocalPoint (&c, c.getLocalBounds().getCentre()), extra);
    }

    juce::int64 time = juce::Time::currentTimeMillis();

private:
    void send (juce::Point<int> p, juce::ModifierKeys mods)
    {
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        time += 10;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    juce::Component& window;
};

/** A fixture with a private display and the plug-in look-and-feel installed as JUCE's default,
    as the editor installs it. */
class DisplayTest : public ::testing::Test
{
public:
    static void SetUpTestSuite() { displayReady = XvfbSession::ensure(); }

protected:
    void SetUp() override
    {
        if (! displayReady)
            GTEST_SKIP() << "Xvfb is not available";
        juce::LookAndFeel::setDefaultLookAndFeel (cmn::PluginLookAndFeel::getInstance());
    }

    void TearDown() override
    {
        if (! displayReady)
            return;
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpFor (20);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** Puts a component on the desktop at a fixed place and waits until it is showing. */
    static void showOnDesktop (juce::Component& c, juce::Rectangle<int> bounds = { 40, 40, 800, 600 })
    {
        c.setBounds (bounds);
        c.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        c.setVisible (true);
        pumpUntil ([&] { return c.isShowing(); }, 2000);
    }

    static inline bool displayReady = false;
};

/** A content component that records its own deletion. */
struct TrackedComponent : public juce::Component
{
    explicit TrackedComponent (bool& deletedFlag, int w = 300, int h = 200) : deleted (deletedFlag)
    {
        deleted = false;
        setSize (w, h);
    }
    ~TrackedComponent() override { deleted = true; }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslategrey); }

    bool& deleted;
};

/** A modal callback that counts its calls and records its deletion. */
struct RecordingCallback : public juce::ModalComponentManager::Callback
{
    struct Record
    {
        int calls = 0;
        int lastValue = -1;
        bool deleted = false;
    };

    explicit RecordingCallback (Record& r) : record (r) {}
    ~RecordingCallback() override { record.deleted = true; }
    void modalStateFinished (int value) override
    {
        ++record.calls;
        record.lastValue = value;
    }

    Record& record;
};

/** Clicks the centre of a showing component with the left button, through the X server. */
inline bool xdotoolClick (juce::Component& c)
{
    const auto centre = c.getScreenBounds().getCentre();
    return xdotoolClickAt (centre.x, centre.y);
}
} // namespace quillet::test
