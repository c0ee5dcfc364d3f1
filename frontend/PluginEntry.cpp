#include "frontend/InstanceCreation.h"
#include "frontend/StandaloneDevice.h"

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
// The standalone program owns an audio device, which the settings (output pair, buffer size,
// sample rate) then work on.
norvo::StandaloneDevice findStandaloneDevice (juce::AudioProcessor& processor)
{
    auto* holder = juce::StandalonePluginHolder::getInstance();

    if (holder == nullptr || holder->processor.get() != &processor)
        return {};

    return { &holder->deviceManager, &holder->player };
}
} // namespace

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

    if (juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone)
        norvo::attachStandaloneDeviceLater (*instance, findStandaloneDevice);

    return instance.release();
}
