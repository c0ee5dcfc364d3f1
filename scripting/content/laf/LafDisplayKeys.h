/*
 * Holds shared juce::Identifier constants in two namespaces, one for property keys and one for
 * function names. Being inline, a constant is one object across all files that include the header.
 * Identifiers share pooled text and compare by its address, which keeps lookups cheap; the
 * spelling is case-sensitive.
 */
#pragma once

#include <juce_core/juce_core.h>

// The keys and function names of the envelope, MIDI dropper, waveform, keyboard, analyser, peak
// meter, wavetable and alert icon drawing functions that the other drawing functions do not use.
namespace norvo::LafKeys
{
// The text in the braces is what a lookup goes by. Renaming the constant shows up as a build error
// wherever it is used, but changing the text compiles and silently separates it from whatever
// still uses the old spelling.
inline const juce::Identifier currentState { "currentState" };
inline const juce::Identifier externalDrag { "externalDrag" };
inline const juce::Identifier rangeIndex { "rangeIndex" };
inline const juce::Identifier rangeColour { "rangeColour" };
inline const juce::Identifier xPosition { "xPosition" };
inline const juce::Identifier noteNumber { "noteNumber" };
inline const juce::Identifier keyColour { "keyColour" };
inline const juce::Identifier displayMode { "displayMode" };
inline const juce::Identifier manualDownSampleFactor { "manualDownSampleFactor" };
inline const juce::Identifier drawHorizontalLines { "drawHorizontalLines" };
inline const juce::Identifier scaleVertically { "scaleVertically" };
inline const juce::Identifier displayGain { "displayGain" };
inline const juce::Identifier useRectList { "useRectList" };
inline const juce::Identifier forceSymmetry { "forceSymmetry" };
inline const juce::Identifier multithreadThreshold { "multithreadThreshold" };
inline const juce::Identifier dynamicOptions { "dynamicOptions" };
inline const juce::Identifier numChannels { "numChannels" };
inline const juce::Identifier peaks { "peaks" };
inline const juce::Identifier maxPeaks { "maxPeaks" };
inline const juce::Identifier isVertical { "isVertical" };
inline const juce::Identifier segmentSize { "segmentSize" };
inline const juce::Identifier paddingSize { "paddingSize" };
inline const juce::Identifier processorId { "processorId" };
inline const juce::Identifier isEmpty { "isEmpty" };
inline const juce::Identifier tableIndex { "tableIndex" };
inline const juce::Identifier isStereo { "isStereo" };
// Not interchangeable with tableIndex above. A mix-up compiles, and reading a property that an
// object does not have yields a void var in JUCE, not an error.
inline const juce::Identifier currentTableIndex { "currentTableIndex" };
inline const juce::Identifier numTables { "numTables" };
} // namespace norvo::LafKeys

namespace norvo::LafFunctionNames
{
inline const juce::Identifier drawAhdsrBackground { "drawAhdsrBackground" };
inline const juce::Identifier drawAhdsrPath { "drawAhdsrPath" };
inline const juce::Identifier drawAhdsrBall { "drawAhdsrBall" };
inline const juce::Identifier drawMidiDropper { "drawMidiDropper" };
// The five thumbnail drawing names are spelled like the functions CSSLaf overrides from
// NorvoAudioThumbnail::LookAndFeelMethods, but the language does not tie them together: renaming
// such a function leaves the text here as it was.
inline const juce::Identifier drawThumbnailBackground { "drawThumbnailBackground" };
inline const juce::Identifier drawThumbnailPath { "drawThumbnailPath" };
inline const juce::Identifier drawThumbnailText { "drawThumbnailText" };
inline const juce::Identifier drawThumbnailRange { "drawThumbnailRange" };
inline const juce::Identifier drawThumbnailRuler { "drawThumbnailRuler" };
inline const juce::Identifier getThumbnailRenderOptions { "getThumbnailRenderOptions" };
inline const juce::Identifier drawKeyboardBackground { "drawKeyboardBackground" };
inline const juce::Identifier drawWhiteNote { "drawWhiteNote" };
inline const juce::Identifier drawBlackNote { "drawBlackNote" };
inline const juce::Identifier drawAnalyserBackground { "drawAnalyserBackground" };
inline const juce::Identifier drawAnalyserPath { "drawAnalyserPath" };
inline const juce::Identifier drawAnalyserGrid { "drawAnalyserGrid" };
inline const juce::Identifier drawMatrixPeakMeter { "drawMatrixPeakMeter" };
inline const juce::Identifier drawWavetableBackground { "drawWavetableBackground" };
inline const juce::Identifier drawWavetablePath { "drawWavetablePath" };
inline const juce::Identifier drawAlertWindowIcon { "drawAlertWindowIcon" };
} // namespace norvo::LafFunctionNames
