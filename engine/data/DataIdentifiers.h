#pragma once

#include <juce_core/juce_core.h>

// Keys and ids of the complex data objects that are not shared with other layers.

// The spectrogram settings that scripts read and write, in the order scripts list them.
namespace norvo::SpectrumKeys
{
inline const juce::Identifier FFTSize { "FFTSize" };
inline const juce::Identifier DynamicRange { "DynamicRange" };
inline const juce::Identifier Oversampling { "Oversampling" };
inline const juce::Identifier ColourScheme { "ColourScheme" };
inline const juce::Identifier GainFactor { "GainFactor" };
inline const juce::Identifier ResamplingQuality { "ResamplingQuality" };
inline const juce::Identifier Gamma { "Gamma" };
inline const juce::Identifier WindowType { "WindowType" };
inline const juce::Identifier All { "All" };
} // namespace norvo::SpectrumKeys

// Providers of multi-dimensional audio (sample sets mapped over key and velocity).
namespace norvo::XYZProviderIds
{
inline const juce::Identifier SampleMap { "SampleMap" };
inline const juce::Identifier SFZ { "SFZ" };

// Not a provider: the id that switches a buffer back to one sample.
inline const juce::Identifier SingleSample { "Single Sample" };
} // namespace norvo::XYZProviderIds
