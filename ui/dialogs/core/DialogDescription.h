#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace norvo::multipage
{
/** "Properties" of a description that has none: the project defaults, in their order. */
juce::var createDefaultProperties();

/** Every key name a description uses, mapped to its own text, in the published order. */
juce::var createIdsObject();

/** A copy of v (a description, the values) with its arrays and objects copied all the way
    down, as var::clone makes one. A value met again inside itself, or nested deeper than a
    stored description may be, is left out (void): neither could be written, and a copy or a
    writer that followed it would never end. An object held in many places is copied once for
    each depth it stands at, and the copies share it as the values do. */
juce::var copyVarTree (const juce::var& v);

/** Removes "onValue" from every object in v: handlers are code of a running dialog, which a
    copy for a file leaves out. */
void removeHandlers (const juce::var& v);

/** Calls f on v, then on the elements of an array or the values of an object, depth first,
    until f answers true; whether one did. Each array and object is visited once, so a value
    that holds itself ends the walk too, however deep. */
bool visitVarTree (const juce::var& v, const std::function<bool (const juce::var&)>& f);

/** As visitVarTree, through the descriptions only: an object's "Children" and an array's
    entries. */
bool visitDescriptions (const juce::var& description, const std::function<bool (const juce::var&)>& f);
} // namespace norvo::multipage
