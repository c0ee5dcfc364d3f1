#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace brindle::pack
{
/** The product's readable sources, read from the resources folder:

        Preset.xml                       the master chain's module tree
        networks/<id>.xml                one "Network" tree per file, named by its id
        scripts/<path>.js                external scripts, named by their path below scripts/
        images/<name>.png                the image pool
        UserPresets/<bank>/<name>.preset factory user presets; FACTORY/FACTORY is the default

    Every list is sorted by name, so the same folder always gives the same trees. */
struct ContentSources
{
    juce::File folder;
    juce::ValueTree preset;
    juce::Array<juce::ValueTree> networks;
    juce::ValueTree scripts;
    juce::ValueTree userPresets;
    juce::ValueTree defaultPreset;
    juce::Array<juce::File> images;

    /** The "{PROJECT_FOLDER}" reference of an image file. */
    static juce::String getImageReference (const juce::File& image);
};

/** Reads and checks every source. The factory presets are stamped with the product version, as
    the user-preset handler stamps the presets it saves. A fault fails with one message that
    names the file. */
juce::Result readContentSources (const juce::File& folder, const juce::String& productVersion, ContentSources& sources);

/** The "ExternalFiles" tree: networks, scripts and the default preset, the other children empty. */
juce::ValueTree createExternalFiles (const ContentSources& sources);

/** Fails when the module tree, a user preset or a script names what the product does not hold:
    a "{PROJECT_FOLDER}" resource that is not among the pooled ones, an included or external
    script that is not in scripts/, or an embedded network that is not in networks/. */
juce::Result checkReferences (const ContentSources& sources, const juce::StringArray& pooledReferences);

/** The binary form that the embedded trees are compressed from. */
juce::MemoryBlock toBinary (const juce::ValueTree& tree);
} // namespace brindle::pack
