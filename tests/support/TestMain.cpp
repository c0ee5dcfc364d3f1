#include <gtest/gtest.h>

#include "tests/support/GoneWindowErrors.h"
#include "tests/support/LeakCheckDefaults.h"
#include "tests/support/ScratchHome.h"

#include <juce_events/juce_events.h>

// The LV2 hosting library that JUCE bundles keeps part of its plug-in world for the life of the
// process, JUCE's OpenGL context never frees the visual list X gives it when it attaches, and the
// display's software OpenGL driver, which the tests keep loaded, keeps its buffers with it;
// LeakSanitizer builds are told not to count those against us.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:lilv_\nleak:juce::OpenGLContext::CachedImage::CachedImage\nleak:swrast_dri.so\n";
}

#if defined(__SANITIZE_ADDRESS__)
// CTest gives the web view tests these settings alone; a program run whole outside it runs them
// in the same process as the rest, so they are the defaults, which LSAN_OPTIONS still overrides.
extern "C" const char* __lsan_default_options()
{
    return brindle::test::leakCheckDefaults();
}
#endif

// Every test executable runs with a message manager so that JUCE classes that need one
// (timers, async updaters, message-thread checks) behave as they do in a host. It also runs in a
// home folder of its own: a test that reaches the settings, user presets or logs without a
// scratch folder of its own then neither writes the user's folders nor races a test that runs
// beside it in another process.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const brindle::test::ScratchHome home;
    brindle::test::tolerateQueriesOfGoneWindows();
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
