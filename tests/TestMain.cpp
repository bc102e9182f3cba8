// Test entry point: JUCE's message manager lives on the main thread for the whole run, so tests
// can post to it and pump it (see TestSupport.h).
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
