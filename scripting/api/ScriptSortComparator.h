#pragma once

#include "norvoscript/NorvoJavascriptEngine.h"

namespace norvo
{
/** The ordering of Engine.sortWithFunction: a script compare function called in the calling
    script's engine, with the sorted array as "this". A stack object of one sort, on the thread
    that runs the script; errors of the function pass through to that script. */
class ScriptSortComparator
{
public:
    ScriptSortComparator (NorvoJavascriptEngine* engine, const juce::var& function, const juce::var& arrayValue);

    /** False when the function value is nothing a script could call. */
    bool isValid() const noexcept { return valid; }

    /** The sign of the function's result for (a, b): -1, 0 or 1. A number orders by its sign,
        a text by the number it reads as; anything else (and a broadcaster's call, which gives
        nothing) is 0. */
    int compareElements (const juce::var& a, const juce::var& b);

    /** a goes before b exactly when compareElements (a, b) is negative. */
    bool isBefore (const juce::var& a, const juce::var& b) { return compareElements (a, b) < 0; }

    /** Sorts the array's own elements in place, keeping elements the function leaves unordered
        in their order. Never calls the function for fewer than two elements. A function that
        changes the array while the sort runs (pops, clears, pushes) cannot make the sort write
        past its end: the elements the sort began with go, sorted, to the array's first places
        as it is at the end (script::mergeSort). The caller keeps the array alive, as the
        comparator's "this" does for the array it was made with. */
    void sort (juce::Array<juce::var>& elements);

    static int signOf (const juce::var& result);

private:
    // Handed to the engine as the call's argument list, so that a comparison allocates none.
    juce::var argumentSlots[2];
    bool valid = true;
    NorvoJavascriptEngine* engine;
    juce::var function;
    juce::var thisValue;
};
} // namespace norvo
