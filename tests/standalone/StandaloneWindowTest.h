#pragma once

// A fixture for tests of the standalone main window: a private display, a temporary home, the
// window opened on a fake audio device (or what the test's factories give), and the product's
// editor once its OpenGL surface is up.

#include "StandaloneTestSupport.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"

#include "editor/PluginEditor.h"
#include "standalone/StndlPluginClientWnd.h"
#include "standalone/StndlPluginFrameWnd.h"

namespace quillet::test
{
class StandaloneWindowTest : public DisplayTest
{
protected:
    void TearDown() override
    {
        frame = nullptr;
        DisplayTest::TearDown();
    }

    cmn::StndlPluginFrameWnd& open (cmn::StndlPluginHolder::Factories factories = fakeDevices ({ "Fake A" }))
    {
        frame = std::make_unique<cmn::StndlPluginFrameWnd> ("MV Quillet", juce::Colours::black, &settings, false,
                                                             juce::String(), nullptr,
                                                             juce::Array<cmn::StndlPluginHolder::PluginInOuts>(), false,
                                                             std::move (factories));
        frame->quitApplication = [this] { ++quits; };
        frame->setVisible (true);
        EXPECT_TRUE (pumpUntil ([this] { return frame->isShowing(); }));
        return *frame;
    }

    cmn::StndlPluginClientWnd& client() { return *frame->getClientWindow(); }
    cmn::StndlPluginHolder& holder() { return frame->getPluginHolder(); }

    /** The product's editor, once its OpenGL surface is up. */
    cmn::PluginEditor* editorOnScreen()
    {
        auto* editor = dynamic_cast<cmn::PluginEditor*> (client().getEditor());
        if (editor == nullptr || editor->getRenderManager() == nullptr
            || ! pumpUntil ([editor] { return editor->getRenderManager()->isContextAlive(); }, 10000))
            return nullptr;
        pumpFor (100);
        return editor;
    }

    ScopedTempHome home;
    juce::PropertySet settings;
    std::unique_ptr<cmn::StndlPluginFrameWnd> frame;
    int quits = 0;
};
} // namespace quillet::test
