#include "frontend/InstanceCreation.h"

// The entry point through which JUCE's format wrappers create an instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    juce::StringArray errors;
    return norvo::createInstance(norvo::getEmbeddedContent(), errors).release();
}
