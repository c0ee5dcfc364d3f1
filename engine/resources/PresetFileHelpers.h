#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace norvo
{
/** The tags and notes stored on a preset file's root element. Readers give empty values for a
    missing or unreadable file; writers leave such a file alone and replace a readable one whole. */
juce::StringArray readPresetFileTags (const juce::File& file);
void writePresetFileTags (const juce::File& file, const juce::StringArray& tags);
juce::String readPresetFileNotes (const juce::File& file);
void writePresetFileNotes (const juce::File& file, const juce::String& notes);

/** Writes the element as an XML document (UTF-8 header, lines wrapped at 60, "\n" line ends) into
    a temporary sibling that replaces the target only once it is complete. */
juce::Result writeXmlDocument (const juce::XmlElement& xml, const juce::File& target);

/** Writes the tree as a preset document (UTF-8 header, lines wrapped at 60, "\n" line ends) into a
    temporary sibling that replaces the target only once it is complete, so a failed write keeps
    the old file as it was. */
juce::Result writePresetDocument (const juce::ValueTree& preset, const juce::File& target);

/** Keeps folders and the listed ".preset" files (not hidden, no leading dot). With expansions
    enabled (a list of the available ones) a preset whose "RequiredExpansions" names one that no
    available expansion matches is dropped too; without, nothing is required. */
juce::Array<juce::File> filterPresetFileList (const juce::Array<juce::File>& files,
                                              const std::optional<juce::StringArray>& availableExpansions);

/** Writes embedded presets: directory entries become sub-folders (an empty name is skipped with
    its children), file entries ".preset" files holding their first child. An entry whose name
    leads outside its folder is not written and its name goes into refused; the others are. The
    first folder or file that cannot be written stops the extraction with its path. */
juce::Result extractUserPresets (const juce::ValueTree& entries, const juce::File& folder, juce::StringArray& refused);

/** The file a name the user typed stands for: one entry of the folder, with the extension added.
    Fails, saying so in the user's words, for an empty name, "." or "..", a path separator or a
    character a file system refuses, and for anything that would still lead out of the folder. */
/** The presets below a folder, searched through its sub-folders, as the paths a script loads them
    by: relative to the folder, with "/" and without the extension. Hidden files (a save's
    temporary file among them) are left out, as every preset listing leaves them out. */
juce::StringArray listUserPresetNames (const juce::File& folder);

juce::Result resolveNewPresetName (const juce::File& folder, const juce::String& name, const juce::String& extension, juce::File& target);
} // namespace norvo
