/*
 * Gives script interfaces one shared set of names for stored properties, callback objects and
 * component types, so that writers and readers use the same text. A juce::Identifier compares by
 * the address of its pooled text, which makes look-ups cheap. The inline constants exist once in
 * the program and are built at start-up; a static object that reads one in its constructor needs
 * this header included above it. Case counts, and several names differ in nothing else. A changed
 * literal no longer finds what was stored under the old one, while renaming a constant leaves
 * stored data readable.
 */
#pragma once

#include "scripting/api/ScriptProcessorKeys.h"

// The stored keys, property names and component type names of script interfaces.
namespace norvo::ContentKeys
{
// A reference, like the two below and ContentProperties: it binds to the identifier in
// ScriptProcessorKeys, so the text stands in one place and a change there reaches both names. Code
// in norvo::ScriptingApi also uses a type called Content, and the namespace tells the two apart.
inline const juce::Identifier& Content = ScriptProcessorKeys::Content;
inline const juce::Identifier& Component = ScriptProcessorKeys::Component;
inline const juce::Identifier& id = ScriptProcessorKeys::ComponentId;

inline const juce::Identifier& ContentProperties = ScriptProcessorKeys::ContentProperties;
inline const juce::Identifier Control { "Control" };
inline const juce::Identifier Preset { "Preset" };
inline const juce::Identifier Processor { "Processor" };
// Another key than fileName in the image group: a value set under "FileName" is not found under
// "fileName".
inline const juce::Identifier FileName { "FileName" };

inline const juce::Identifier type { "type" };
inline const juce::Identifier value { "value" };
inline const juce::Identifier x { "x" };
inline const juce::Identifier y { "y" };
inline const juce::Identifier width { "width" };
inline const juce::Identifier height { "height" };
// Where using directives bring in both this namespace and std, a bare min or max is ambiguous
// between the key and the standard function, and a bare data is too. Writing ContentKeys::min
// settles it.
inline const juce::Identifier min { "min" };
inline const juce::Identifier max { "max" };
inline const juce::Identifier defaultValue { "defaultValue" };
inline const juce::Identifier saveInPreset { "saveInPreset" };
inline const juce::Identifier radioGroup { "radioGroup" };
inline const juce::Identifier parentComponent { "parentComponent" };
inline const juce::Identifier bgColour { "bgColour" };
// The item colours are spread over this header: itemColour and itemColour2 stand here, itemColour1
// with the floating tiles and itemColour3 with the tables. All four are separate keys, so a colour
// stored as "itemColour" is not found as "itemColour1".
inline const juce::Identifier itemColour { "itemColour" };
inline const juce::Identifier itemColour2 { "itemColour2" };
inline const juce::Identifier textColour { "textColour" };
inline const juce::Identifier visible { "visible" };
inline const juce::Identifier enabled { "enabled" };
inline const juce::Identifier isPluginParameter { "isPluginParameter" };
inline const juce::Identifier locked { "locked" };
inline const juce::Identifier tooltip { "tooltip" };
inline const juce::Identifier macroControl { "macroControl" };
inline const juce::Identifier pluginParameterName { "pluginParameterName" };
inline const juce::Identifier isMetaParameter { "isMetaParameter" };
inline const juce::Identifier linkedTo { "linkedTo" };
inline const juce::Identifier automationID { "automationID" };
inline const juce::Identifier useUndoManager { "useUndoManager" };
inline const juce::Identifier processorId { "processorId" };
inline const juce::Identifier parameterId { "parameterId" };

// Slider properties.
inline const juce::Identifier mode { "mode" };
inline const juce::Identifier style { "style" };
inline const juce::Identifier stepSize { "stepSize" };
inline const juce::Identifier middlePosition { "middlePosition" };
inline const juce::Identifier suffix { "suffix" };
inline const juce::Identifier filmstripImage { "filmstripImage" };
inline const juce::Identifier numStrips { "numStrips" };
inline const juce::Identifier isVertical { "isVertical" };
inline const juce::Identifier scaleFactor { "scaleFactor" };
inline const juce::Identifier mouseSensitivity { "mouseSensitivity" };
inline const juce::Identifier dragDirection { "dragDirection" };
inline const juce::Identifier showValuePopup { "showValuePopup" };
inline const juce::Identifier showTextBox { "showTextBox" };
inline const juce::Identifier scrollWheel { "scrollWheel" };
inline const juce::Identifier enableMidiLearn { "enableMidiLearn" };
inline const juce::Identifier sendValueOnDrag { "sendValueOnDrag" };
// This pair is separate from min and max, so one set of properties can hold both: min 0 and max
// 100 beside rangeMin 20 and rangeMax 60 are four entries, and none overwrites another.
inline const juce::Identifier rangeMin { "rangeMin" };
inline const juce::Identifier rangeMax { "rangeMax" };

// Button properties.
inline const juce::Identifier isMomentary { "isMomentary" };
inline const juce::Identifier setValueOnClick { "setValueOnClick" };
inline const juce::Identifier mouseCursor { "mouseCursor" };

// Combo box and label properties.
inline const juce::Identifier items { "items" };
// Panels have a key of similar meaning but another text, popupMenuAlign. A value moved from one
// component type to the other has to change its key as well.
inline const juce::Identifier popupAlignment { "popupAlignment" };
inline const juce::Identifier useCustomPopup { "useCustomPopup" };
inline const juce::Identifier editable { "editable" };
inline const juce::Identifier multiline { "multiline" };
inline const juce::Identifier updateEachKey { "updateEachKey" };

// Panel properties.
inline const juce::Identifier borderSize { "borderSize" };
inline const juce::Identifier borderRadius { "borderRadius" };
inline const juce::Identifier opaque { "opaque" };
inline const juce::Identifier allowDragging { "allowDragging" };
inline const juce::Identifier allowCallbacks { "allowCallbacks" };
inline const juce::Identifier popupMenuItems { "popupMenuItems" };
inline const juce::Identifier popupOnRightClick { "popupOnRightClick" };
inline const juce::Identifier popupMenuAlign { "popupMenuAlign" };
inline const juce::Identifier selectedPopupIndex { "selectedPopupIndex" };
inline const juce::Identifier holdIsRightClick { "holdIsRightClick" };
inline const juce::Identifier isPopupPanel { "isPopupPanel" };
inline const juce::Identifier bufferToImage { "bufferToImage" };
inline const juce::Identifier data { "data" };

// Image properties.
inline const juce::Identifier alpha { "alpha" };
inline const juce::Identifier fileName { "fileName" };
inline const juce::Identifier offset { "offset" };
// One of three similar names, beside scaleFactor of the sliders and scaleFactorToZoom of the web
// views. A value under one of them is not seen by a look-up of another.
inline const juce::Identifier scale { "scale" };
inline const juce::Identifier blendMode { "blendMode" };

// Viewport properties.
inline const juce::Identifier scrollBarThickness { "scrollBarThickness" };
inline const juce::Identifier autoHide { "autoHide" };
inline const juce::Identifier useList { "useList" };
inline const juce::Identifier viewPositionX { "viewPositionX" };
inline const juce::Identifier viewPositionY { "viewPositionY" };

// Multi-page dialog properties (with "UseViewport", "StyleSheet" and "ConfirmClose" of the dialog
// keys), and the keys the component writes into a dialog's description.
inline const juce::Identifier Font { "Font" };
inline const juce::Identifier CodeFont { "CodeFont" };
// Capitalised, unlike fontSize of the text inputs. Exchanging the two constants still compiles, as
// both are identifiers, and a plain property look-up then gives a void value instead of an error.
inline const juce::Identifier FontSize { "FontSize" };
inline const juce::Identifier EnableConsoleOutput { "EnableConsoleOutput" };
// Stored beside width and height without replacing them: a component with width 600 can hold
// DialogWidth 800, and both values stay readable.
inline const juce::Identifier DialogWidth { "DialogWidth" };
inline const juce::Identifier DialogHeight { "DialogHeight" };
inline const juce::Identifier headlineColour { "headlineColour" };
inline const juce::Identifier Callback { "Callback" };

// Web-view properties.
inline const juce::Identifier enableCache { "enableCache" };
inline const juce::Identifier enablePersistence { "enablePersistence" };
inline const juce::Identifier scaleFactorToZoom { "scaleFactorToZoom" };
inline const juce::Identifier enableDebugMode { "enableDebugMode" };

// Floating-tile properties, and the keys of the panel description they write.
inline const juce::Identifier updateAfterInit { "updateAfterInit" };
inline const juce::Identifier ContentType { "ContentType" };
inline const juce::Identifier Data { "Data" };
// Data and Type differ from data and type in the groups above by their first letter alone. An
// object can hold both spellings as two properties, so code that writes a panel description must
// pick the capitalised ones.
inline const juce::Identifier Type { "Type" };
inline const juce::Identifier ColourData { "ColourData" };
inline const juce::Identifier itemColour1 { "itemColour1" };

// Table, slider-pack and audio-waveform properties.
inline const juce::Identifier tableIndex { "tableIndex" };
inline const juce::Identifier customColours { "customColours" };
inline const juce::Identifier sliderAmount { "sliderAmount" };
inline const juce::Identifier flashActive { "flashActive" };
inline const juce::Identifier showValueOverlay { "showValueOverlay" };
// Begins with a capital, while tableIndex and sampleIndex do not. The three texts follow no common
// pattern, so none can be built from the name of its component type.
inline const juce::Identifier SliderPackIndex { "SliderPackIndex" };
inline const juce::Identifier mouseUpCallback { "mouseUpCallback" };
inline const juce::Identifier stepSequencerMode { "stepSequencerMode" };
inline const juce::Identifier itemColour3 { "itemColour3" };
inline const juce::Identifier showLines { "showLines" };
inline const juce::Identifier showFileName { "showFileName" };
inline const juce::Identifier sampleIndex { "sampleIndex" };
inline const juce::Identifier enableRange { "enableRange" };
inline const juce::Identifier loadWithLeftClick { "loadWithLeftClick" };

// What a stored complex-data component names as the source of its "data": "own" with the id of
// the component whose own object it is, or "module" with the module's id and the slot index.
inline const juce::Identifier rangeStart { "rangeStart" };
inline const juce::Identifier rangeEnd { "rangeEnd" };
// This key decides how dataSourceId is read. A component that shows the own table of Table1 holds
// "own" and "Table1"; one that shows slot 2 of the module LFO1 holds "module", "LFO1" and a
// dataIndex of 2. An id without its source is ambiguous, as a component and a module could share
// it.
inline const juce::Identifier dataSource { "dataSource" };
inline const juce::Identifier dataSourceId { "dataSourceId" };
inline const juce::Identifier dataIndex { "dataIndex" };
// A string and not an identifier, as it is a value stored under dataSource and no property name.
// The same goes for moduleDataSource, and the two texts must stay different for the source to be
// told.
inline const juce::String ownDataSource { "own" };
inline const juce::String moduleDataSource { "module" };

// Text input properties.
inline const juce::Identifier alignment { "alignment" };
// The dialogs call their font "Font" and the text inputs "fontName", so here the words differ and
// not just the case. A look-up that ignores case would not join the two.
inline const juce::Identifier fontName { "fontName" };
inline const juce::Identifier fontStyle { "fontStyle" };
inline const juce::Identifier fontSize { "fontSize" };
inline const juce::Identifier text { "text" };

// Key descriptions.
inline const juce::Identifier shift { "shift" };
inline const juce::Identifier cmd { "cmd" };
inline const juce::Identifier ctrl { "ctrl" };
inline const juce::Identifier alt { "alt" };
inline const juce::Identifier keyCode { "keyCode" };
inline const juce::Identifier character { "character" };

// The object a component's key-press callback gets.
inline const juce::Identifier isFocusChange { "isFocusChange" };
inline const juce::Identifier hasFocus { "hasFocus" };
inline const juce::Identifier specialKey { "specialKey" };
inline const juce::Identifier isWhitespace { "isWhitespace" };
inline const juce::Identifier isLetter { "isLetter" };
inline const juce::Identifier isDigit { "isDigit" };
inline const juce::Identifier description { "description" };

// The widget property a style sheet reads forced pseudo states from.
inline const juce::Identifier manualPseudoState { "manualPseudoState" };

// The prefix of a stored value that is an object or array.
inline const juce::String jsonPrefix { "JSON" };
} // namespace norvo::ContentKeys

namespace norvo::ComponentTypeIds
{
// The names from here on say what a component is, not which property it has, and a namespace of
// their own keeps them out of the keys above. They too are compared exactly, so "scriptButton" is
// another type name than "ScriptButton".
inline const juce::Identifier ScriptButton { "ScriptButton" };
inline const juce::Identifier ScriptSlider { "ScriptSlider" };
inline const juce::Identifier ScriptLabel { "ScriptLabel" };
inline const juce::Identifier ScriptComboBox { "ScriptComboBox" };
inline const juce::Identifier ScriptTable { "ScriptTable" };
inline const juce::Identifier ScriptImage { "ScriptImage" };
// Starts with "Scripted", where the other types in this list start with plain "Script". Putting
// "Script" before "Viewport" gives "ScriptViewport", which matches nothing here.
inline const juce::Identifier ScriptedViewport { "ScriptedViewport" };
inline const juce::Identifier ScriptPanel { "ScriptPanel" };
inline const juce::Identifier ScriptAudioWaveform { "ScriptAudioWaveform" };
inline const juce::Identifier ScriptSliderPack { "ScriptSliderPack" };
inline const juce::Identifier ScriptFloatingTile { "ScriptFloatingTile" };
// "Multipage" has a small p, so "ScriptMultiPageDialog" would be a different identifier and a
// comparison with this one would fail.
inline const juce::Identifier ScriptMultipageDialog { "ScriptMultipageDialog" };
inline const juce::Identifier ScriptWebView { "ScriptWebView" };
} // namespace norvo::ComponentTypeIds
