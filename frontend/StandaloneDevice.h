#pragma once

#include "frontend/FrontendProcessor.h"

#include <functional>

namespace norvo
{
/** The audio device and player of the standalone program's window that holds a processor. */
struct StandaloneDevice
{
    juce::AudioDeviceManager* deviceManager = nullptr;
    juce::AudioProcessorPlayer* player = nullptr;
};

/** Finds the device of the window holding the processor; nulls when no window holds it. */
using StandaloneDeviceLookup = std::function<StandaloneDevice (juce::AudioProcessor&)>;

/** The standalone program's window is made, and holds the instance, only after the instance is
    made, so the instance's settings reach the device once the message loop runs. The posted call
    finds the instance on the message thread, where the window deletes it; an instance deleted or
    torn down first is left alone. Any thread. */
void attachStandaloneDeviceLater (FrontendProcessor& instance, StandaloneDeviceLookup lookup);
} // namespace norvo
