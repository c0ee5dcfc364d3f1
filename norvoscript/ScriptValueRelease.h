#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** Drops a value a script handed over, as the engine drops its own: the arrays and objects it
    reaches that nobody else holds are emptied first, so one that holds itself is freed too.
    Not on the audio thread: allocates. */
void releaseScriptValue (juce::var& value);
} // namespace norvo
