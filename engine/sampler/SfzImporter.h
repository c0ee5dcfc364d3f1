#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace norvo
{
class ModulatorSampler;

/** Reads an SFZ file into a sample map. Regions inherit the opcodes of their group, global and
    control sections, the nearer section winning; note names follow the SFZ convention (c4 = 60).
    One importer serves one import on the caller's thread. */
class SfzImporter
{
public:
    struct SfzParsingError
    {
        int lineNumber = 0;
        juce::String message;

        /** "line N: message", as reports show it. */
        juce::String toString() const { return "line " + juce::String (lineNumber) + ": " + message; }
    };

    /** With a sampler, the imported map is loaded into it; without, only the tree is made. */
    SfzImporter (const juce::File& sfzFile, ModulatorSampler* sampler = nullptr);

    /** The sample map of the file. Throws SfzParsingError; the sampler keeps its map then. */
    juce::ValueTree importSfzFile();

    /** The same for text that stands for a file in the given folder. */
    static juce::ValueTree importSfzText (const juce::String& text, const juce::File& sfzFile);

    /** A note name ("c4", "C#-1", "db3") or a number; -1 when it names no MIDI note. */
    static int parseNoteValue (const juce::String& text);

private:
    using Opcodes = juce::NamedValueSet;

    struct Region
    {
        Opcodes opcodes;
        int groupIndex = 0;
    };

    static std::vector<Region> parse (const juce::String& text);
    static juce::ValueTree createSampleMap (const std::vector<Region>& regions, const juce::File& sfzFile);

    juce::File sfzFile;
    ModulatorSampler* sampler = nullptr;
};
} // namespace norvo
