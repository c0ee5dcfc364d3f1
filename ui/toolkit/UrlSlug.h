#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** The URL slug of a text: the characters ():,;? removed, a trailing '/' and ".md" dropped,
    blanks turned into '-', lower case. "Sample Start" and "sample-start" give the same slug. */
juce::String createUrlSlug (const juce::String& text);

/** A name made fit for a link or an icon look-up: web links stay as they are; otherwise
    backslashes become '/', leading digits and blanks go, "()[]" are removed, then the slug. */
juce::String sanitizeName (const juce::String& name);
} // namespace norvo
