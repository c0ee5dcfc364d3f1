#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// Every test executable runs with a message manager so that JUCE classes that need one
// (timers, async updaters, message-thread checks) behave as they do in a host.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
