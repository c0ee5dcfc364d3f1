#include "frontend/InstanceCreation.h"

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
// The standalone program owns an audio device, which the settings (output pair, buffer size,
// sample rate) then work on; its window holds the instance and is shown only after the instance
// is made, so the device is looked up once the message loop runs.
void attachStandaloneDevice (norvo::FrontendProcessor& instance)
{
    if (juce::PluginHostType::getPluginLoadedAs() != juce::AudioProcessor::wrapperType_Standalone)
        return;

    juce::MessageManager::callAsync ([driver = juce::WeakReference<norvo::GlobalSettingManager> (&instance)] {
        auto* holder = juce::StandalonePluginHolder::getInstance();
        auto* d = dynamic_cast<norvo::AudioProcessorDriver*> (driver.get());

        if (holder == nullptr || d == nullptr || holder->processor.get() != dynamic_cast<juce::AudioProcessor*> (d))
            return;

        d->deviceManager = &holder->deviceManager;
        d->callback = &holder->player;
    });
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
    attachStandaloneDevice (*instance);
    return instance.release();
}
