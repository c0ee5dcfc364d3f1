#pragma once

#include <juce_core/juce_core.h>

namespace patchgraph::duplilogic
{
/** How a clone-cable node spreads one value over the clones of a clone container. */
struct dynamic
{
    enum Mode
    {
        Spread = 0,
        Scale,
        Harmonics,
        Random,
        Triangle,
        Fixed,
        Nyquist,
        Ducker,
        Toggle,
        numModes
    };

    static const juce::StringArray& getModeNames();

    /** The mode's number by name; -1 for a name that is none. */
    static int getModeIndex (const juce::String& name);

    /** The value of clone i of n for the node's value and gamma; 0 for an unknown mode. Keeps
        no state ("Random" draws anew on every call). */
    static double computeCloneValue (int mode, int index, int numClones, double value, double gamma);
};
} // namespace patchgraph::duplilogic
