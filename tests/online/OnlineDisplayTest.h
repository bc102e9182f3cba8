#pragma once

#include "OnlineTestSupport.h"
#include "../ui/UiTestSupport.h"

namespace quillet::test
{
/** A display test with a loopback server, the online configuration pointed away from the
    network and a recording desktop launcher. Fixtures add their own steps in setUpShown and
    tearDownShown, which run only when the display is there. */
class OnlineDisplayTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE (server.isRunning());
        setUpShown();
    }

    void TearDown() override
    {
        if (! IsSkipped())
            tearDownShown();
        DisplayTest::TearDown();
    }

    virtual void setUpShown() {}
    virtual void tearDownShown() {}

    juce::String at (const std::string& path) const { return juce::String (server.url (path)); }

    LoopbackServer server;
    ScopedOnlineConfig online;
    RecordingLauncher launcher;
};
} // namespace quillet::test
