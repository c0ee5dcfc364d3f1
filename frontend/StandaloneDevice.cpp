#include "frontend/StandaloneDevice.h"

#include "engine/core/controller/MessageThreadCalls.h"
namespace norvo
{
void attachStandaloneDeviceLater (FrontendProcessor& instance, StandaloneDeviceLookup lookup)
{
    callOnMessageThreadLater (instance, [lookup = std::move (lookup)] (MainController& mc) {
        auto& processor = static_cast<FrontendProcessor&> (mc);

        if (const auto device = lookup (processor); device.deviceManager != nullptr)
        {
            processor.deviceManager = device.deviceManager;
            processor.callback = device.player;
        }
    });
}
} // namespace norvo
