/*
 * Checks that the linked JUCE core library reports the expected version string.
 */
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

TEST (Smoke, JuceVersion) { EXPECT_EQ (juce::SystemStats::getJUCEVersion(), "JUCE v7.0.5"); }
