#pragma once

#include "engine/sampler/ModulatorSamplerSound.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
class ModulatorSampler;

using SampleSelection = juce::SelectedItemSet<ModulatorSamplerSound::Ptr>;

/** Selects the sampler's sounds whose "FileName" contains a match of the pattern, a regular
    expression. "add:" keeps the current selection and adds, "sub:" removes the matches, anything
    else replaces the selection; parts joined by "&" must all match. A pattern that does not
    compile is reported and changes nothing. Message or scripting thread. */
juce::Result selectSoundsByFileName (const juce::String& pattern, ModulatorSampler& sampler, SampleSelection& selection);
} // namespace norvo
