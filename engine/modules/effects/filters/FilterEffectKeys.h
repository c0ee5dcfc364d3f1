/*
 * Gives the filter effects one shared set of names, so code that writes a value and code that
 * reads it back use the same spelling. Identifiers are pooled by JUCE and compare by pointer,
 * while the String entries compare by their characters. The quoted text is what gets stored, so
 * changing it stops older data from matching, whereas renaming the constant does not.
 */
#pragma once

#include <juce_core/juce_core.h>

// The stored keys, parameter names and event types of the filter effects.
namespace norvo::FilterEffectKeys
{
inline const juce::Identifier Gain { "Gain" };
inline const juce::Identifier Freq { "Freq" };
inline const juce::Identifier Q { "Q" };
inline const juce::Identifier Enabled { "Enabled" };
inline const juce::Identifier Type { "Type" };
inline const juce::Identifier BandOffset { "BandOffset" };
inline const juce::Identifier NumFilters { "NumFilters" };
inline const juce::Identifier FFTEnabled { "FFTEnabled" };
// A String, so it can be joined with other text; a startsWith test on it also matches BandOffset
// and BandAdded.
inline const juce::String BandPrefix { "Band" };

inline const juce::Identifier Frequency { "Frequency" };
inline const juce::Identifier Mode { "Mode" };
inline const juce::Identifier Quality { "Quality" };
inline const juce::Identifier BipolarIntensity { "BipolarIntensity" };
inline const juce::Identifier FrequencyChainShown { "FrequencyChainShown" };
inline const juce::Identifier GainChainShown { "GainChainShown" };
inline const juce::Identifier BipolarFreqChainShown { "BipolarFreqChainShown" };
inline const juce::String FrequencyModulation { "Frequency Modulation" };
inline const juce::String GainModulation { "Gain Modulation" };
inline const juce::String BipolarFreqModulation { "Bipolar Freq Modulation" };
inline const juce::String QModulation { "Q Modulation" };

inline const juce::Identifier NumFilterBands { "NumFilterBands" };
inline const juce::Identifier QFactor { "QFactor" };
inline const juce::Identifier Crossfade { "Crossfade" };
// Differs from the next key only in the capital T; identifiers are case-sensitive, so a value
// stored under one is not found under the other.
inline const juce::Identifier SemiToneTranspose { "SemiToneTranspose" };
inline const juce::Identifier SemitoneTranspose { "SemitoneTranspose" };
inline const juce::Identifier LeftSliderPackData { "LeftSliderPackData" };
inline const juce::Identifier RightSliderPackData { "RightSliderPackData" };
inline const juce::Identifier CrossfadeValue { "CrossfadeValue" };
inline const juce::Identifier XFadeChainShown { "XFadeChainShown" };
// The text has a hyphen and a space that the constant's name lacks.
inline const juce::String XFadeModulation { "X-Fade Modulation" };

inline const juce::String BandAdded { "BandAdded" };
inline const juce::String BandRemoved { "BandRemoved" };
inline const juce::String BandSelected { "BandSelected" };
} // namespace norvo::FilterEffectKeys
