#include "scripting/api/JavascriptMidiProcessor.h"

namespace norvo
{
juce::ValueTree JavascriptMidiProcessor::exportInterfaceValues() const
{
    if (auto* c = getScriptingContent())
        return c->exportValues();

    return {};
}

// On the preset-loading thread; the control callbacks take the script lock themselves.
void JavascriptMidiProcessor::restoreInterfaceValues (const juce::ValueTree& v)
{
    if (auto* c = getScriptingContent())
        c->restoreControlValuesFromPreset (v);
}
} // namespace norvo
