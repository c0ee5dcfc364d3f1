#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** The engine's own per-user folder, shared by every product built on it: "NORVO" in the user's
    application-data folder, created when it is not there. Range presets and debug logs live in it. */
juce::File getFrameworkDataDirectory();
} // namespace norvo
