#pragma once

#include "engine/resources/FileHandlerBase.h"

namespace norvo
{
/** Operations shared by the preset, pool and settings code. The dialogs join once the interface
    toolkit exists; until then the host's dialog methods stand in for them. */
class PresetHandler
{
public:
    enum IconType
    {
        Notice = 0,
        Warning,
        Question,
        Error
    };

    /** Checks that the samples of the handler's sample maps exist below its sample folder and sets
        its samplesFound flag. Returns empty when at least one non-empty sample map is complete (or
        there is none), else the error of the last failing one, which also goes to the overlay
        (state 10). */
    static juce::String checkSampleMapReferences (FileHandlerBase& handler);

    /** The missing file of one sample map, or empty when it is complete. */
    static juce::String checkSampleMap (FileHandlerBase& handler, const juce::ValueTree& sampleMap,
                                        const juce::File& sampleFolder, const juce::SortedSet<juce::String>& sortedFiles);

    static constexpr int sampleDirectoryNotFoundState = 10;
};

} // namespace norvo
