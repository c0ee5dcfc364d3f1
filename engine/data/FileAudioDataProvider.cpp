/*
 * Turns a reference text into a file and passes an existing one to loadAbsoluteFile with the basic
 * formats, registered once at construction.
 */
#include "engine/data/FileAudioDataProvider.h"

namespace norvo
{
FileAudioDataProvider::FileAudioDataProvider()
{
    formats.registerBasicFormats();
}

juce::File FileAudioDataProvider::resolveFile(const juce::String& referenceString)
{
    if (referenceString.isEmpty())
        return {};

    if (juce::File::isAbsolutePath(referenceString))
        return juce::File(referenceString);

    const auto root = getRootDirectory();

    // Without a root directory the result is an empty File, which loadReference turns into null.
    if (root.isDirectory())
        return root.getChildFile(referenceString);

    return {};
}

MultiChannelAudioBuffer::SampleReference::Ptr FileAudioDataProvider::loadReference(const juce::String& referenceString)
{
    const auto f = resolveFile(referenceString);

    if (!f.existsAsFile())
        return nullptr;

    return loadAbsoluteFile(formats, f, referenceString);
}
} // namespace norvo
