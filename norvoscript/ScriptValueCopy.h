#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** Copies a value a script handed over whole, for a copy that must hold what the value held:
    arrays element by element and plain objects property by property, recursively, a buffer as a
    new buffer of its samples, and any other object by its own cloning when that gives one of the
    same kind. A value holding anything else (a module handle, a script object) is not copied:
    copy stays void and the result names what could not be copied, beginning with the given name
    of the value. Also refused as cloneChecked refuses: a value that holds itself, nests too deep
    or is too large. Any thread, while nothing changes the value; allocates as the copy needs. */
juce::Result copyScriptValueWhole (const juce::var& value, juce::var& copy, const juce::String& name);
} // namespace norvo
