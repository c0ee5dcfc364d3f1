/*
 * Orders script values by asking a script function about pairs: sort gives mergeSort a predicate
 * that goes through isBefore and compareElements into the engine, and signOf reduces each answer
 * to -1, 0 or 1. The arguments travel in the member argumentSlots, so one comparison must end
 * before the next begins on the same object. compareElements relies on a non-null engine, which
 * isValid reports.
 */
#include "scripting/api/ScriptSortComparator.h"

#include "norvoscript/interpreter/RootObject.h"

#include <cmath>

namespace norvo
{
// Tests the parameters, not the members, because valid is declared, and so initialised, before
// engine and function.
ScriptSortComparator::ScriptSortComparator (NorvoJavascriptEngine* e, const juce::var& f, const juce::var& arrayValue)
    : valid (e != nullptr && dynamic_cast<WeakCallbackHolder::CallableObject*> (f.getObject()) != nullptr), engine (e), function (f), thisValue (arrayValue)
{
}

int ScriptSortComparator::signOf (const juce::var& result)
{
    if (! (result.isInt() || result.isInt64() || result.isDouble() || result.isBool() || result.isString()))
        return 0;

    // A cast to int would take -0.3 for 0 and leave that pair unordered.
    const auto v = (double) result;

    if (std::isnan (v))
        return 0;

    return v < 0.0 ? -1 : (v > 0.0 ? 1 : 0);
}

int ScriptSortComparator::compareElements (const juce::var& a, const juce::var& b)
{
    struct SlotsCleared
    {
        // Runs when the script function throws too, so the slots never keep a compared element
        // referenced after the call.
        ~SlotsCleared()
        {
            slots[0] = juce::var();
            slots[1] = juce::var();
        }

        juce::var* slots;
    };

    argumentSlots[0] = a;
    argumentSlots[1] = b;
    const SlotsCleared cleared { argumentSlots };

    return signOf (engine->invokeFunctionObject (function, juce::var::NativeFunctionArgs (thisValue, argumentSlots, 2)));
}

void ScriptSortComparator::sort (juce::Array<juce::var>& elements)
{
    if (elements.size() < 2)
        return;

    script::mergeSort (elements, [this] (const juce::var& a, const juce::var& b) { return isBefore (a, b); });
}
} // namespace norvo
