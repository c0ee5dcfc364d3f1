#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{

/** The product's compiled-in dictionaries. Their bytes are trained from the project's
    embedded content by brindle-zdict during the build; without content a dictionary is
    empty and its provider compresses without one. */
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
