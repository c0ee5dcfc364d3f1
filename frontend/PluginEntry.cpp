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

namespace
{
// The LV2 unit a parameter's label names, "" for a label no LV2 unit stands for.
juce::String lv2UnitFor (const juce::String& label)
{
    static const std::pair<const char*, const char*> units[] = {
        { "Hz", "hz" },
        { "kHz", "khz" },
        { "dB", "db" },
        { "ms", "ms" },
        { "s", "s" },
        { "%", "pc" },
    };

    for (const auto& [name, unit] : units)
        if (label == name)
            return unit;

    return {};
}
} // namespace

// The units of the host parameters, for the LV2 bundle's metadata, whose writer in JUCE's wrapper
// gives parameters none: writes a line "<parameter id> units:<unit>" for each parameter with a
// unit to the file at `path`, and answers 0 once the file is written. The build's helper calls it
// once, after the wrapper's own helper wrote the metadata.
extern "C" __attribute__ ((visibility ("default"))) int brindle_lv2_parameter_units (const char* path)
{
    const juce::ScopedJuceInitialiser_GUI juceRunning;
    const std::unique_ptr<juce::AudioProcessor> instance (createPluginFilter());
    juce::String lines;

    for (auto* p : instance->getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            if (const auto unit = lv2UnitFor (p->getLabel()); unit.isNotEmpty())
                lines << withId->getParameterID() << " units:" << unit << "\n";

    return juce::File (juce::String::fromUTF8 (path)).replaceWithText (lines) ? 0 : 1;
}
