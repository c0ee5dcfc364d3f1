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

juce::MemoryBlock getEmbeddedDictionary(EmbeddedDictionary which);

struct PresetDictionaryProvider
{
    static juce::MemoryBlock getDictionary() { return getEmbeddedDictionary(EmbeddedDictionary::Preset); }
};

struct JavascriptDictionaryProvider
{
    static juce::MemoryBlock getDictionary() { return getEmbeddedDictionary(EmbeddedDictionary::Javascript); }
};

struct UserPresetDictionaryProvider
{
    static juce::MemoryBlock getDictionary() { return getEmbeddedDictionary(EmbeddedDictionary::UserPreset); }
};

struct SampleMapDictionaryProvider
{
    static juce::MemoryBlock getDictionary() { return getEmbeddedDictionary(EmbeddedDictionary::SampleMap); }
};

} // namespace norvo
