#pragma once

#include <juce_core/juce_core.h>

namespace norvo::ContainedPath
{
/** What the caller does with the file: a write must not run through a link that points out of the
    folder, a read may (a user links their own sample folders). */
enum class Access
{
    read,
    write
};

/** Resolves text from outside (an archive entry, a stored reference, a user's name) to a file inside
    `folder`. Slashes and backslashes both separate, "." and empty steps are dropped, ".." steps are
    applied; a leading "~" is a plain name, never the home folder. Fails, naming the text, when it is
    empty, absolute, starts with a drive, climbs above the folder, or (for a write) runs through a
    link standing in the folder that leads out of it. Any thread; touches the disk only to read links.
*/
juce::Result resolve (const juce::File& folder, const juce::String& text, juce::File& result, Access access = Access::write);

/** The file with its extension replaced (given without the dot), built from the path text:
    juce::File::withFileExtension reads a name starting with "~" as the home folder. */
juce::File withExtension (const juce::File& file, const juce::String& extension);

/** The path with every link and ".." resolved; empty when no such file exists. */
juce::String realPath (const juce::File& file);

/** True when the path (through its links) is a plain file: a pipe or device passes juce::File's
    existsAsFile(), but opening one can wait for a writer for ever, or read without end. */
bool isRegularFile (const juce::File& file);

/** True when `path` names something below `root` (both plain path texts). */
bool liesBelow (const juce::String& path, const juce::String& root);
} // namespace norvo::ContainedPath
