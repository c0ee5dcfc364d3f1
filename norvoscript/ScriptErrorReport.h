#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
class Processor;

/** The quiet report of a script API method that could not do what it was asked: the text goes to
    the console at message level and the call returns its fallback. Called on the audio thread it
    reports nothing, as posting there would allocate. */
void reportScriptError (const Processor* source, const juce::String& text);
} // namespace norvo
