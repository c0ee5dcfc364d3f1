#pragma once

#include <juce_core/juce_core.h>

// The names scripts use for DSP factories, their modules and the library loader.
namespace norvo::DspKeys
{
// The loader's global object and its methods.
inline const juce::Identifier Libraries { "Libraries" };
inline const juce::Identifier load { "load" };
inline const juce::Identifier list { "list" };

// The factory compiled into the plug-in.
inline const juce::Identifier core { "core" };

// A dynamic factory's methods and the error-code properties it carries.
inline const juce::Identifier unloadToRecompile { "unloadToRecompile" };
inline const juce::Identifier reloadAfterRecompile { "reloadAfterRecompile" };
inline const juce::Identifier LoadingSuccessful { "LoadingSuccessful" };
inline const juce::Identifier Uninitialised { "Uninitialised" };
inline const juce::Identifier MissingLibrary { "MissingLibrary" };
inline const juce::Identifier NoValidLibrary { "NoValidLibrary" };
inline const juce::Identifier NoVersionMatch { "NoVersionMatch" };

// The modules of the core factory, in the order of its module list.
namespace Modules
{
inline const juce::Identifier delay { "delay" };
inline const juce::Identifier smoother { "smoother" };
inline const juce::Identifier smoothed_gainer { "smoothed_gainer" };
inline const juce::Identifier stereo { "stereo" };
inline const juce::Identifier sine { "sine" };
inline const juce::Identifier noise { "noise" };
inline const juce::Identifier allpass { "allpass" };
inline const juce::Identifier ms_encoder { "ms_encoder" };
inline const juce::Identifier peak_meter { "peak_meter" };
inline const juce::Identifier additive_synth { "additive_synth" };
inline const juce::Identifier glitch_creator { "glitch_creator" };
inline const juce::Identifier biquad { "biquad" };
} // namespace Modules
} // namespace norvo::DspKeys
