/*
 * Resolves the shared NORVO data folder on each call, so one deleted meanwhile is created again.
 */
#include "engine/core/util/FrameworkData.h"

namespace norvo
{
juce::File getFrameworkDataDirectory()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("NORVO");

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}
} // namespace norvo
