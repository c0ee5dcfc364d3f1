#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** What a C++ walk over the whole of a value a script handed over reads (a check, a copy, a
    JSON text): the value itself, or, where the value is or holds the dialog's values or an
    array they hold, which another thread changes meanwhile, a copy in which each of those is
    the copy they take in their order (SharedValuesObject::forWalk, SharedArrays::forWalk). Only the arrays and plain objects on the way to
    them are copied; a branch deeper than a check allows, or one that refers to itself, is left
    as it is for the check to refuse. The script's threads; allocates as the copy needs. */
juce::var forWholeWalk (const juce::var& value);
} // namespace norvo
