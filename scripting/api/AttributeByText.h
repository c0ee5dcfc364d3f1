#pragma once

#include "engine/core/processors/Processor.h"

namespace norvo
{
/** The module's index of the attribute a script names by text; -1 for an empty text. The text
    reaches the module's own look-up as an identifier the caller already holds with the same text
    where there is one (heldNameAt (i) for i below numHeld): one made from the text takes the shared
    name pool's lock, and may add the text to the pool, which a realtime callback must not wait on.
    A text none of them holds is compared with each name the module holds. Where the held names are
    all of the module's own (heldAreAll), a text none of them matches is none of its attributes, and
    a match is its index. */
template <typename HeldNameAt>
int attributeIndexForText (const Processor& m, const juce::String& text, int numHeld, HeldNameAt&& heldNameAt,
                           bool heldAreAll = false)
{
    if (text.isEmpty())
        return -1;

    for (int i = 0; i < numHeld; ++i)
        if (const juce::Identifier name = heldNameAt (i); name == juce::StringRef (text))
            return heldAreAll ? i : m.getParameterIndexForIdentifier (name);

    if (heldAreAll)
        return -1;

    // A name the module took on since, or one it does not know: compared with each of its names,
    // which the module holds, so that the text never goes through the pool.
    for (int i = 0; i < m.getNumParameters(); ++i)
        if (m.getIdentifierForParameterIndex (i) == juce::StringRef (text))
            return i;

    return -1;
}
} // namespace norvo
