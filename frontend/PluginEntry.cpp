#include "frontend/InstanceCreation.h"

// The entry point through which JUCE's format wrappers create an instance. Hosts on Linux call it
// on their own thread while the plug-in's message thread already runs: the instance is built on
// that thread, as it starts timers and builds its interface while it is made.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    std::unique_ptr<norvo::FrontendProcessor> instance;

    norvo::FrontendProcessor::callOnMessageThread ([&instance] {
        juce::StringArray errors;
        instance = norvo::createInstance (norvo::getEmbeddedContent(), errors);
    });

    instance->tearDownOnMessageThread();
    return instance.release();
}
