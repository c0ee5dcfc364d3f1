#include "frontend/FrontendProcessor.h"

// The entry point through which JUCE's format wrappers create an instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new norvo::FrontendProcessor();
}
