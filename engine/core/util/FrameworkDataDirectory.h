#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
// The folder "NORVO" in the user's application-data folder, shared by every product of the
// framework (range presets, the debug log); created when missing.
juce::File getFrameworkDataDirectory();
} // namespace norvo
