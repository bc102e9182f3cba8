#pragma once

// Helpers for the interface tests: a private X display, a window on it, mouse input that goes
// through JUCE's own event dispatch (hit testing, modal blocking, click counting), mouse and
// keyboard input made by the X server itself, pictures of the screen as it shows, and lookups of
// components, menu items and alert icons.

#include "TestSupport.h"
#include "ScreenCapture.h"
#include "XInput.h"
#include "XvfbSession.h"
#include "ui/PluginLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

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

/** The screen's picture of a box once it shows its background colour at the middle of its right
    edge (a window is drawn a moment after it appears), waiting at most 5 s; else a null image. */
inline juce::Image captureOnceDrawn (juce::Rectangle<int> screenArea, juce::Colour background)
{
    juce::Image box;
    const bool drawn = pumpUntil ([&]
    {
        box = captureScreen().getClippedImage (screenArea);
        return box.isValid() && box.getWidth() > 20
            && isColourNear (box.getPixelAt (box.getWidth() - 10, box.getHeight() / 2), background, 2);
    }, 5000);
    return drawn ? box : juce::Image();
}

/** The area an alert or message box's icon takes, found in a picture of the box: what differs
    from the box's background in the column left of the text (the first 88 pixels), inside the
    box's rounded frame. Empty when there is no icon. */
inline juce::Rectangle<int> findAlertIcon (const juce::Image& box, juce::Colour background)
{
    juce::Rectangle<int> found;
    for (int y = 6; y < box.getHeight() - 6; ++y)
        for (int x = 6; x < juce::jmin (88, box.getWidth() - 6); ++x)
        {
            const auto c = box.getPixelAt (x, y);
            const int difference = std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen())
                                 + std::abs (c.getBlue() - background.getBlue());
            if (difference > 12)
                found = found.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : found.getUnion ({ x, y, 1, 1 });
        }
    return found;
}

/** The first component of type T in `root` (root itself included, depth first) that `matches`
    accepts (any, without a test), or null. */
template <typename T>
T* findComponent (juce::Component& root, const std::function<bool (T&)>& matches = {})
{
    if (auto* c = dynamic_cast<T*> (&root); c != nullptr && (! matches || matches (*c)))
        return c;
    for (auto* child : root.getChildren())
        if (auto* found = findComponent<T> (*child, matches))
            return found;
    return nullptr;
}

/** The item with this text in a pop-up menu that is showing, or null. */
inline juce::Component* findMenuItem (const juce::String& text)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != nullptr && window->isShowing())
            for (auto* child : window->getChildren())
                if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                    return child;
    return nullptr;
}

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
} // namespace quillet::test
