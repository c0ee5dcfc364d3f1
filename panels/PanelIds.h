/*
 * Names the strings a layout uses, as shared juce::Identifier constants: panel types first, then
 * the property keys, grouped by what they belong to. Code that reads or writes a layout compares
 * against these objects. JUCE pools the text, so a comparison is a pointer check and is
 * case-sensitive. Being inline const, each constant is one object across the program's source
 * files. The text is what a layout holds: changing a constant's C++ name is harmless, while
 * changing its text stops existing layouts from matching. Text and C++ name agree except for
 * MarkdownEditor, whose text has a space.
 */
#pragma once

#include <juce_core/juce_core.h>

// The type ids of the panels and the properties they store in a layout.
namespace norvo::PanelIds
{
// Panel types that are no front-end panel; the front-end ones are the script floating tile's.
inline const juce::Identifier Spacer { "Spacer" };
inline const juce::Identifier VisibilityToggleBar { "VisibilityToggleBar" };
inline const juce::Identifier HorizontalTile { "HorizontalTile" };
inline const juce::Identifier VerticalTile { "VerticalTile" };
inline const juce::Identifier Tabs { "Tabs" };
inline const juce::Identifier Note { "Note" };
inline const juce::Identifier RLottieDevPanel { "RLottieDevPanel" };
inline const juce::Identifier ExpansionEditBar { "ExpansionEditBar" };
// The pool tables do not take their ids from these four constants:
// ExternalFileTableBase::getTypeId asks PoolCollection::getPoolTypeName. Changing the text here
// alone would leave the tables reporting the id they had before, so keep the two sources in step.
inline const juce::Identifier ImagePool { "ImagePool" };
inline const juce::Identifier MidiFilePool { "MidiFilePool" };
inline const juce::Identifier AudioFilePool { "AudioFilePool" };
inline const juce::Identifier SampleMapPool { "SampleMapPool" };
// The text is the word "Empty". It is not a null Identifier, so isNull() is false for it and a
// default-constructed Identifier does not equal it.
inline const juce::Identifier Empty { "Empty" };
inline const juce::Identifier InterfacePanel { "InterfacePanel" };
inline const juce::Identifier AudioAnalyser { "AudioAnalyser" };
inline const juce::Identifier SampleMapBrowser { "SampleMapBrowser" };
inline const juce::Identifier GlobalConnectorStreamingSampler { "GlobalConnectorStreamingSampler" };
inline const juce::Identifier TableEditor { "TableEditor" };
inline const juce::Identifier SliderPackEditor { "SliderPackEditor" };
inline const juce::Identifier FrontendMacroPanel { "FrontendMacroPanel" };
inline const juce::Identifier MidiLearnPanel { "MidiLearnPanel" };
inline const juce::Identifier AHDSRGraph { "AHDSRGraph" };
inline const juce::Identifier DraggableFilterPanel { "DraggableFilterPanel" };
inline const juce::Identifier WavetableWaterfall { "WavetableWaterfall" };
inline const juce::Identifier Waveform { "Waveform" };

// The keys every panel writes.
inline const juce::Identifier Type { "Type" };
inline const juce::Identifier Title { "Title" };
inline const juce::Identifier StyleData { "StyleData" };
inline const juce::Identifier ColourData { "ColourData" };
inline const juce::Identifier LayoutData { "LayoutData" };
inline const juce::Identifier Font { "Font" };
inline const juce::Identifier FontSize { "FontSize" };

// The colours of the colour data.
inline const juce::Identifier bgColour { "bgColour" };
// The colour keys start with a small letter, unlike the other keys, and the match is
// case-sensitive: "TextColour" would be a different property.
inline const juce::Identifier textColour { "textColour" };
inline const juce::Identifier itemColour1 { "itemColour1" };
inline const juce::Identifier itemColour2 { "itemColour2" };
inline const juce::Identifier itemColour3 { "itemColour3" };

// The layout data of a tile.
inline const juce::Identifier ID { "ID" };
inline const juce::Identifier Size { "Size" };
inline const juce::Identifier Folded { "Folded" };
inline const juce::Identifier Visible { "Visible" };
inline const juce::Identifier ForceFoldButton { "ForceFoldButton" };
inline const juce::Identifier ForceShowTitle { "ForceShowTitle" };
inline const juce::Identifier MinSize { "MinSize" };
inline const juce::Identifier FocusKeyPress { "FocusKeyPress" };
inline const juce::Identifier FoldKeyPress { "FoldKeyPress" };

// The containers' keys.
inline const juce::Identifier Dynamic { "Dynamic" };
inline const juce::Identifier Content { "Content" };

// Spelled with a small d, unlike the tile key ID above. They are separate keys, so one never finds
// the other's value.
inline const juce::Identifier SamplerId { "SamplerId" };
inline const juce::Identifier SampleList { "SampleList" };

// The draggable EQ's options.
inline const juce::Identifier AllowFilterResizing { "AllowFilterResizing" };
inline const juce::Identifier AllowDynamicSpectrumAnalyser { "AllowDynamicSpectrumAnalyser" };
inline const juce::Identifier UseUndoManager { "UseUndoManager" };
inline const juce::Identifier ResetOnDoubleClick { "ResetOnDoubleClick" };
inline const juce::Identifier AllowContextMenu { "AllowContextMenu" };
inline const juce::Identifier GainRange { "GainRange" };

inline const juce::Identifier Displacement { "Displacement" };

// The module data panels and the MIDI player's overlays.
inline const juce::Identifier FilterDisplay { "FilterDisplay" };
inline const juce::Identifier Plotter { "Plotter" };
inline const juce::Identifier MidiOverlayPanel { "MidiOverlayPanel" };
inline const juce::Identifier ShowLines { "ShowLines" };
inline const juce::Identifier MPEPanel { "MPEPanel" };
} // namespace norvo::PanelIds

namespace norvo::PanelIds
{
inline const juce::Identifier MarkdownPanel { "MarkdownPanel" };

namespace MarkdownPanelKeys
{
// The nested namespace scopes the C++ names and not the text: an Identifier made from "ShowToc"
// elsewhere equals this one. A key added here can still collide in a layout object that also holds
// a key of the same text.
inline const juce::Identifier ShowToc { "ShowToc" };
inline const juce::Identifier ShowSearch { "ShowSearch" };
inline const juce::Identifier ShowBack { "ShowBack" };
inline const juce::Identifier BoldFontName { "BoldFontName" };
inline const juce::Identifier FixTocWidth { "FixTocWidth" };
inline const juce::Identifier StartURL { "StartURL" };
inline const juce::Identifier ServerUpdateURL { "ServerUpdateURL" };
inline const juce::Identifier CustomContent { "CustomContent" };
} // namespace MarkdownPanelKeys
} // namespace norvo::PanelIds

namespace norvo::PanelIds
{
// The editor tab the documentation browser opens its pages in; no layout entry makes it.
inline const juce::Identifier MarkdownEditor { "Markdown Editor" };
} // namespace norvo::PanelIds
