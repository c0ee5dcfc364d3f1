#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{

/** The product's compiled-in dictionaries, trained from the product's content by brindle-zdict
    during the build. The embedded trees are packed with these same dictionaries in the same
    build, so the two never disagree. */
enum class EmbeddedDictionary
{
    Preset,
    Javascript,
    UserPreset,
    SampleMap
};

juce::MemoryBlock getEmbeddedDictionary (EmbeddedDictionary which);

/** The compiled-in dictionary of the embedded module tree. */
struct PresetDictionaryProvider
{
    static juce::MemoryBlock getDictionary() { return getEmbeddedDictionary (EmbeddedDictionary::Preset); }
};

/** The compiled-in dictionary of the script files embedded with the module tree. */
struct JavascriptDictionaryProvider
{
    static juce::MemoryBlock getDictionary() { return getEmbeddedDictionary (EmbeddedDictionary::Javascript); }
};

/** The compiled-in dictionary of the embedded factory user presets. */
struct UserPresetDictionaryProvider
{
    static juce::MemoryBlock getDictionary() { return getEmbeddedDictionary (EmbeddedDictionary::UserPreset); }
};

/** The compiled-in dictionary of the sample maps that the pools store. */
struct SampleMapDictionaryProvider
{
    static juce::MemoryBlock getDictionary() { return getEmbeddedDictionary (EmbeddedDictionary::SampleMap); }
};

} // namespace norvo
