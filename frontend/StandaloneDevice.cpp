/*
 * Posts a message that later gives the standalone window's device and player to the instance.
 */
#include "frontend/StandaloneDevice.h"

namespace norvo
{
void attachStandaloneDeviceLater (FrontendProcessor& instance, StandaloneDeviceLookup lookup)
{
    // Held weakly: if the instance is gone when the call runs, the cast yields null and the lookup
    // is skipped.
    juce::MessageManager::callAsync ([settings = juce::WeakReference<GlobalSettingManager> (&instance), lookup = std::move (lookup)] {
        auto* processor = dynamic_cast<FrontendProcessor*> (settings.get());

        if (processor == nullptr)
            return;

        if (const auto device = lookup (*processor); device.deviceManager != nullptr)
        {
            processor->deviceManager = device.deviceManager;
            processor->callback = device.player;
        }
    });
}
} // namespace norvo
