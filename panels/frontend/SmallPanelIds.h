/*
 * Defines the identifiers by which panels are told apart and their properties are named in a
 * layout. The strings are the stored form: change one and layouts written with the old text no
 * longer match it, whereas a C++ name can change freely with its uses. Each group of property keys
 * has its own namespace, so two panels can use the same short key without a clash.
 */
#pragma once

#include <juce_core/juce_core.h>

// The type ids and layout keys of the keyboard, the MIDI lists and the small front-end panels.
namespace norvo::PanelIds
{
inline const juce::Identifier Keyboard { "Keyboard" };
inline const juce::Identifier MidiChannelList { "MidiChannelList" };
inline const juce::Identifier MidiSources { "MidiSources" };
// This id and the next two are what the status panels return from getPanelTypeId. TooltipPanel is
// also the name of a class in the enclosing namespace, so write PanelIds::TooltipPanel when the id
// is meant.
inline const juce::Identifier ActivityLed { "ActivityLed" };
inline const juce::Identifier PerformanceLabel { "PerformanceLabel" };
inline const juce::Identifier TooltipPanel { "TooltipPanel" };
inline const juce::Identifier AboutPagePanel { "AboutPagePanel" };
inline const juce::Identifier MatrixPeakMeter { "MatrixPeakMeter" };

namespace KeyboardKeys
{
inline const juce::Identifier CustomGraphics { "CustomGraphics" };
inline const juce::Identifier KeyWidth { "KeyWidth" };
inline const juce::Identifier LowKey { "LowKey" };
inline const juce::Identifier HiKey { "HiKey" };
inline const juce::Identifier BlackKeyRatio { "BlackKeyRatio" };
inline const juce::Identifier DefaultAppearance { "DefaultAppearance" };
inline const juce::Identifier DisplayOctaveNumber { "DisplayOctaveNumber" };
inline const juce::Identifier ToggleMode { "ToggleMode" };
inline const juce::Identifier MidiChannel { "MidiChannel" };
inline const juce::Identifier MPEKeyboard { "MPEKeyboard" };
inline const juce::Identifier MPEStartChannel { "MPEStartChannel" };
inline const juce::Identifier MPEEndChannel { "MPEEndChannel" };
inline const juce::Identifier UseVectorGraphics { "UseVectorGraphics" };
inline const juce::Identifier UseFlatStyle { "UseFlatStyle" };
} // namespace KeyboardKeys

namespace LedKeys
{
// ActivityLedPanel has enumerators with these same names. Inside the class a bare ShowMidiLabel is
// the integer index, so the key has to be written with its namespace.
inline const juce::Identifier ShowMidiLabel { "ShowMidiLabel" };
inline const juce::Identifier MidiLabel { "MidiLabel" };
inline const juce::Identifier UseMidiPath { "UseMidiPath" };
inline const juce::Identifier Base64MidiPath { "Base64MidiPath" };
} // namespace LedKeys

namespace NoteKeys
{
// Note has an enumerator called Text as well; the qualified name is the key, the bare one inside
// the class is the index.
inline const juce::Identifier Text { "Text" };
} // namespace NoteKeys

namespace AboutKeys
{
inline const juce::Identifier ShowProductName { "ShowProductName" };
inline const juce::Identifier UseCustomImage { "UseCustomImage" };
inline const juce::Identifier CopyrightNotice { "CopyrightNotice" };
inline const juce::Identifier ShowVersion { "ShowVersion" };
inline const juce::Identifier BuildDate { "BuildDate" };
inline const juce::Identifier WebsiteURL { "WebsiteURL" };
} // namespace AboutKeys

namespace MeterKeys
{
inline const juce::Identifier SegmentLedSize { "SegmentLedSize" };
inline const juce::Identifier UseSourceChannels { "UseSourceChannels" };
inline const juce::Identifier ChannelIndexes { "ChannelIndexes" };
inline const juce::Identifier UpDecayTime { "UpDecayTime" };
inline const juce::Identifier DownDecayTime { "DownDecayTime" };
inline const juce::Identifier SkewFactor { "SkewFactor" };
inline const juce::Identifier PaddingSize { "PaddingSize" };
inline const juce::Identifier ShowMaxPeak { "ShowMaxPeak" };
} // namespace MeterKeys
} // namespace norvo::PanelIds
