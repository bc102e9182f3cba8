#pragma once

// The built plug-ins' editors in a host that is not built on JUCE, as Ardour and other Linux hosts
// embed them: the host makes the parent window on an Xlib connection of its own, hands its id to
// the plug-in (effEditOpen for VST 2.4, IPlugView::attached for VST 3), calls effEditIdle from its
// loop, and keeps whatever X error handler the process has. The plug-in is loaded straight through
// its entry points; nothing of JUCE's hosting (and so no JUCE window of the host's) is involved.
//
// The host records every size the plug-in reports or asks for, in order: effEditGetRect before and
// after opening, audioMasterSizeWindow, and IPlugView::getSize and resizeView for VST 3.

#include "HostedQuillet.h"
#include "RawVst3Module.h"
#include "TempFolder.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace rawvst
{
struct AEffect;
#include "platform/vst2/pluginterfaces/vst2.x/aeffect.h"
} // namespace rawvst

namespace quillet::test
{
/** A top-level window of the host's own X connection, the parent an editor is embedded in. */
class HostParentWindow
{
public:
    HostParentWindow (int width, int height)
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        const auto screen = DefaultScreen (display);
        window = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, (unsigned) width, (unsigned) height,
                                      0, BlackPixel (display, screen), BlackPixel (display, screen));
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~HostParentWindow()
    {
        if (display != nullptr)
        {
            destroy();
            XCloseDisplay (display);
        }
    }

    bool isValid() const { return window != 0; }
    ::Window id() const { return window; }
    ::Display* connection() const { return display; }

    /** Gives the host's window the X keyboard focus, as a window manager gives it to the
        host's top-level window: keys then reach the plug-in's window only when it takes the
        focus itself (without this, a bare server sends them to the window under the pointer). */
    void takeFocus()
    {
        // As GTK does: the focus goes to a 1 x 1 child of the top-level, so keys go to the
        // plug-in's window only while it holds the focus itself, wherever the pointer is.
        if (focusProxy == 0)
        {
            focusProxy = XCreateSimpleWindow (display, window, -1, -1, 1, 1, 0, 0, 0);
            XMapWindow (display, focusProxy);
            XSync (display, False);
        }
        XSetInputFocus (display, focusProxy, RevertToParent, CurrentTime);
        XSync (display, False);
    }

    /** The window that has the X keyboard focus now. */
    ::Window focusedWindow() const
    {
        ::Window focused = 0;
        int revert = 0;
        XGetInputFocus (display, &focused, &revert);
        return focused;
    }

    /** What a host that tears its window down first does, or `xdotool windowclose`. */
    void destroy()
    {
        if (window != 0)
        {
            XDestroyWindow (display, window);
            XSync (display, False);
            window = 0;
        }
    }

    /** Reads (and drops) the events that came for the host's connection. */
    void drainEvents()
    {
        while (display != nullptr && XPending (display) > 0)
        {
            XEvent e;
            XNextEvent (display, &e);
        }
    }

    /** The first child window (the plug-in's) and its size, or none. */
    std::optional<juce::Rectangle<int>> childBounds() const
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (window == 0 || ! XQueryTree (display, window, &root, &parent, &children, &count))
            return {};
        std::optional<juce::Rectangle<int>> result;
        XWindowAttributes a {};
        if (count > 0 && XGetWindowAttributes (display, children[0], &a) && a.map_state == IsViewable)
            result = juce::Rectangle<int> (a.x, a.y, a.width, a.height);
        if (children != nullptr)
            XFree (children);
        return result;
    }

private:
    ::Display* display = nullptr;
    ::Window window = 0, focusProxy = 0;
};

//==============================================================================
/** One plug-in instance with its editor, driven the way a host does. */
class RawEditorHost
{
public:
    virtual ~RawEditorHost() = default;

    /** Loads the built plug-in of the format; null when it cannot be loaded. */
    static std::unique_ptr<RawEditorHost> load (Format format);

    /** Opens the editor in the parent window; a host may ask the editor's size first, or only
        after opening (as Ardour does with VST 2.4). */
    virtual bool open (::Window parent, bool askSizeFirst = true) = 0;
    /** Tells the plug-in the editor's view is gone (effEditClose, IPlugView::removed). */
    virtual void close() = 0;
    /** The host's idle call from its loop (effEditIdle). */
    virtual void idle() {}
    /** The size the plug-in reports for its editor now (effEditGetRect, IPlugView::getSize). */
    virtual juce::Point<int> reportedSize() = 0;
    /** The normalised value the plug-in reports for a parameter (host order, HostedQuillet.h),
        or -1 without one. */
    virtual float parameter (int index) = 0;
    /** Prepares the plug-in and turns it on, as a host does before it processes (the editor's
        controls answer only then). */
    virtual void activate (double sampleRate, int maximumBlockSize) = 0;
    virtual void deactivate() = 0;

    /** The sizes the plug-in reported or asked for, in order, each with where it came from. */
    struct SizeEvent
    {
        juce::String source;
        juce::Point<int> size;
    };
    std::vector<SizeEvent> sizes;

    /** Runs the host's loop for a while: the parent's events, the idle call, the host's JUCE
        messages (none of the plug-in's). */
    void runFor (HostParentWindow& parent, int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        do
        {
            parent.drainEvents();
            idle();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        } while (juce::Time::getMillisecondCounter() < end);
    }

    /** Runs the host's loop until the condition holds or the time-out passes. */
    bool runUntil (HostParentWindow& parent, const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return condition();
            runFor (parent, 10);
        }
        return true;
    }
};

//==============================================================================
class RawVst2Host final : public RawEditorHost
{
public:
    explicit RawVst2Host (const juce::File& file)
    {
        if (! library.open (file.getFullPathName()))
            return;
        using Entry = rawvst::AEffect* (*) (rawvst::audioMasterCallback);
        if (auto entry = (Entry) library.getFunction ("VSTPluginMain"))
        {
            current() = this;
            effect = entry (&hostCallback);
            current() = nullptr;
        }
        if (effect != nullptr)
        {
            effect->user = this;
            dispatch (rawvst::effOpen);
        }
    }

    ~RawVst2Host() override
    {
        if (effect == nullptr)
            return;
        if (active)
            dispatch (rawvst::effMainsChanged, 0, 0);
        dispatch (rawvst::effClose);
    }

    bool isValid() const { return effect != nullptr; }

    bool open (::Window parent, bool askSizeFirst = true) override
    {
        if (askSizeFirst)
            sizes.push_back ({ "effEditGetRect before opening", reportedSize() });
        const bool opened = dispatch (rawvst::effEditOpen, 0, 0, (void*) (juce::pointer_sized_int) parent) != 0;
        sizes.push_back ({ "effEditGetRect after opening", reportedSize() });
        return opened;
    }

    void close() override { dispatch (rawvst::effEditClose); }
    void idle() override { dispatch (rawvst::effEditIdle); }

    void activate (double sampleRate, int maximumBlockSize) override
    {
        effect->dispatcher (effect, rawvst::effSetSampleRate, 0, 0, nullptr, (float) sampleRate);
        dispatch (rawvst::effSetBlockSize, 0, maximumBlockSize);
        dispatch (rawvst::effMainsChanged, 0, 1);
        active = true;
    }

    void deactivate() override
    {
        dispatch (rawvst::effMainsChanged, 0, 0);
        active = false;
    }

    float parameter (int index) override
    {
        return index >= 0 && index < effect->numParams ? effect->getParameter (effect, index) : -1.0f;
    }

    juce::Point<int> reportedSize() override
    {
        rawvst::ERect* rect = nullptr;
        if (dispatch (rawvst::effEditGetRect, 0, 0, &rect) == 0 || rect == nullptr)
            return {};
        return { rect->right - rect->left, rect->bottom - rect->top };
    }

private:
    rawvst::VstIntPtr dispatch (int opcode, int index = 0, rawvst::VstIntPtr value = 0, void* ptr = nullptr)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, 0.0f);
    }

    static RawVst2Host*& current()
    {
        static RawVst2Host* host = nullptr;
        return host;
    }

    static rawvst::VstIntPtr hostCallback (rawvst::AEffect* e, rawvst::VstInt32 opcode, rawvst::VstInt32 index,
                                           rawvst::VstIntPtr value, void* ptr, float)
    {
        auto* self = e != nullptr && e->user != nullptr ? static_cast<RawVst2Host*> (e->user) : current();
        switch (opcode)
        {
            case rawvst::audioMasterVersion:    return 2400;
            case rawvst::audioMasterSizeWindow:
                if (self != nullptr)
                    self->sizes.push_back ({ "audioMasterSizeWindow", { (int) index, (int) value } });
                return 1;
            case rawvst::audioMasterCanDo:
                return ptr != nullptr && std::strcmp ((const char*) ptr, "sizeWindow") == 0 ? 1 : 0;
            default: return 0;
        }
    }

    juce::DynamicLibrary library;
    rawvst::AEffect* effect = nullptr;
    bool active = false;
};

//==============================================================================
class RawVst3Host final : public RawEditorHost, private Steinberg::IPlugFrame
{
public:
    explicit RawVst3Host (const juce::File& bundle) : module (bundle), controller (module.controller) {}

    ~RawVst3Host() override
    {
        if (view != nullptr)
            close();
        if (processor != nullptr)
        {
            processor->setProcessing (0);
            module.component->setActive (0);
            processor->release();
        }
    }

    void activate (double sampleRate, int maximumBlockSize) override
    {
        if (processor == nullptr && module.component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor) != Steinberg::kResultOk)
            return;
        Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, maximumBlockSize, sampleRate };
        processor->setupProcessing (setup);
        module.component->setActive (1);
        processor->setProcessing (1);
    }

    void deactivate() override
    {
        processor->setProcessing (0);
        module.component->setActive (0);
    }

    bool isValid() const { return module.isValid(); }

    bool open (::Window parent, bool askSizeFirst = true) override
    {
        if (! makeView())
            return false;
        if (askSizeFirst)
            sizes.push_back ({ "IPlugView::getSize before attaching", reportedSize() });
        view->setFrame (this);
        const bool attached = view->attached ((void*) (juce::pointer_sized_int) parent, Steinberg::kPlatformTypeX11EmbedWindowID) == Steinberg::kResultTrue;
        sizes.push_back ({ "IPlugView::getSize after attaching", reportedSize() });
        return attached;
    }

    void close() override
    {
        if (view == nullptr)
            return;
        view->removed();
        view->setFrame (nullptr);
        view->release();
        view = nullptr;
    }

    float parameter (int index) override
    {
        Steinberg::Vst::ParameterInfo info {};
        if (index < 0 || controller->getParameterInfo (index, info) != Steinberg::kResultOk)
            return -1.0f;
        return (float) controller->getParamNormalized (info.id);
    }

    /** The view's size; a host asks a view it has made, before attaching it. */
    juce::Point<int> reportedSize() override
    {
        Steinberg::ViewRect r {};
        if (! makeView() || view->getSize (&r) != Steinberg::kResultTrue)
            return {};
        return { r.getWidth(), r.getHeight() };
    }

private:
    bool makeView()
    {
        if (view == nullptr)
            view = controller->createView (Steinberg::Vst::ViewType::kEditor);
        return view != nullptr;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::IPlugFrame::iid)
            || Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid))
        {
            *obj = static_cast<Steinberg::IPlugFrame*> (this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* v, Steinberg::ViewRect* r) override
    {
        if (v == nullptr || r == nullptr)
            return Steinberg::kInvalidArgument;
        sizes.push_back ({ "IPlugFrame::resizeView", { r->getWidth(), r->getHeight() } });
        return v->onSize (r);
    }

    RawVst3Module module;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::IPlugView* view = nullptr;
};

inline std::unique_ptr<RawEditorHost> RawEditorHost::load (Format format)
{
    const auto file = builtPlugin (format);
    if (file == juce::File())
        return {};
    if (format == Format::vst2)
    {
        auto host = std::make_unique<RawVst2Host> (file);
        return host->isValid() ? std::move (host) : nullptr;
    }
    auto host = std::make_unique<RawVst3Host> (file);
    return host->isValid() ? std::move (host) : nullptr;
}

//==============================================================================
/** A test of a format's plug-in in this host, on a private display whose protocol errors do what
    `errors` says; skipped without Xvfb or without the plug-in targets. */
template <XvfbSession::ProtocolErrors errors>
class RawEditorHostTest : public testing::TestWithParam<Format>
{
public:
    static void SetUpTestSuite() { displayReady = XvfbSession::ensure (1280, 1024, errors); }

protected:
    void SetUp() override
    {
        if (! displayReady)
            GTEST_SKIP() << "Xvfb is not available";
        if (builtPlugin (GetParam()) == juce::File())
            GTEST_SKIP() << "This build has no plug-in targets";
        host = RawEditorHost::load (GetParam());
        ASSERT_NE (host, nullptr);
    }

    /** Opens the editor in a new 1024 x 800 parent and waits until the plug-in's window shows in it. */
    std::unique_ptr<HostParentWindow> openEditor()
    {
        auto parent = std::make_unique<HostParentWindow> (1024, 800);
        EXPECT_TRUE (parent->isValid());
        EXPECT_TRUE (host->open (parent->id()));
        EXPECT_TRUE (host->runUntil (*parent, [&] { return parent->childBounds().has_value(); }))
            << "the editor's window never showed in its parent";
        return parent;
    }

    static inline bool displayReady = false;
    ScopedTempHome home;
    std::unique_ptr<RawEditorHost> host;
};
} // namespace quillet::test
