/*
 * Gives the trees, JSON objects, settings and notification slots of the program one shared set of
 * names, so that the code that writes a value and the code that reads it meet on the same text.
 * Each literal goes into JUCE's string pool when its constant is built, and from then on two keys
 * are compared by address, not letter by letter. Nothing here ties a key to a value type, a unit
 * or a default; that agreement lies with the code on both sides. Renaming a constant is caught by
 * the compiler, but changing its quoted text is not: data already stored under the old text is
 * simply no longer found.
 */
#pragma once

#include <juce_core/juce_core.h>

// The keys that more than one part of the system reads, declared once and grouped by role.
// Identifiers are interned: constants with the same text in two groups are one identifier.
// The constants are created while the library loads and are read-only afterwards, so any
// thread (the audio thread too) may read them without a lock.

// Where a sample lies in its monolith files. "MonolitSplitParts" lacks the "h" on purpose.
namespace norvo::MonolithInfoKeys
{
// The inline keyword gives the whole library one object per key. A plain const at namespace scope
// has internal linkage, so each source file that includes this header would build and destroy its
// own full set at load. Such copies would still compare equal through the pool, but at a cost in
// start-up time and memory. It also settles the order: a static object defined below the include
// in a source file is initialised after these keys and may use them.
inline const juce::Identifier MonolithSplitAmount { "MonolithSplitAmount" };
inline const juce::Identifier MonolithSplitIndex { "MonolithSplitIndex" };
inline const juce::Identifier MonolithReference { "MonolithReference" };
// A text search for "Monolith" finds the neighbours but not this key. Adding the letter to the
// quoted text would make a different identifier, and data stored under the present one would then
// read as if it lacked the property.
inline const juce::Identifier MonolitSplitParts { "MonolitSplitParts" };
// A key carries no unit. Whoever writes the length and the offset and whoever reads them must
// count in the same one, because neither the compiler nor the lookup can notice a mismatch.
inline const juce::Identifier MonolithLength { "MonolithLength" };
inline const juce::Identifier MonolithOffset { "MonolithOffset" };
// Equal to SampleKeys::FileName, but not to DialogKeys::Filename, whose "n" is small. Comparison
// is case-sensitive, so a lookup with the wrong one of the two finds nothing and reports no error.
inline const juce::Identifier FileName { "FileName" };
// The same identifier as AudioFileKeys::SampleRate. SettingsKeys::Samplerate, with a small "r", is
// another one.
inline const juce::Identifier SampleRate { "SampleRate" };
} // namespace norvo::MonolithInfoKeys

// Source managers of the notification library and the slot senders of a source.
namespace norvo::dispatch::NotificationKeys
{
// This group is written in lower case, and that keeps it apart from tree keys of the same word:
// "modules" is not UserPresetKeys::Modules, "content" is not DocCacheKeys::Content and "bypassed"
// is not NetworkKeys::Bypassed. Passing one for the other compiles, since all of them have the
// same C++ type, but the comparison fails.
inline const juce::Identifier modules { "modules" };
inline const juce::Identifier automation { "automation" };
inline const juce::Identifier samplemap { "samplemap" };
inline const juce::Identifier content { "content" };
inline const juce::Identifier broadcaster { "broadcaster" };
// Differs from NetworkKeys::ComplexData in both case and underscore, so a name cannot be carried
// over from a network tree to a slot without mapping it.
inline const juce::Identifier complex_data { "complex_data" };
inline const juce::Identifier attribute { "attribute" };
inline const juce::Identifier bypassed { "bypassed" };
inline const juce::Identifier other { "other" };
// One identifier with SettingsKeys::value. The capitalised Value of DialogKeys and NetworkKeys is
// a different one.
inline const juce::Identifier value { "value" };
inline const juce::Identifier property { "property" };
inline const juce::Identifier repaint { "repaint" };
inline const juce::Identifier intensity { "intensity" };
// Identifiers match as a whole and not by prefix, so a test for "other" does not catch "othermod";
// a handler for both has to compare with both.
inline const juce::Identifier othermod { "othermod" };
inline const juce::Identifier namecolour { "namecolour" };
} // namespace norvo::dispatch::NotificationKeys

// Fields of a markdown style record.
namespace norvo::MarkdownStyleKeys
{
// The font keys begin with a capital and the colour keys below with a small letter. The mixture is
// part of the stored names: "FontSize" and "bgColour" are found as written, "fontSize" and
// "BgColour" are not.
inline const juce::Identifier Font { "Font" };
inline const juce::Identifier BoldFont { "BoldFont" };
inline const juce::Identifier FontSize { "FontSize" };
inline const juce::Identifier bgColour { "bgColour" };
inline const juce::Identifier codeBgColour { "codeBgColour" };
inline const juce::Identifier linkBgColour { "linkBgColour" };
inline const juce::Identifier textColour { "textColour" };
inline const juce::Identifier codeColour { "codeColour" };
inline const juce::Identifier linkColour { "linkColour" };
inline const juce::Identifier headlineColour { "headlineColour" };
inline const juce::Identifier tableBgColour { "tableBgColour" };
inline const juce::Identifier tableHeaderBgColour { "tableHeaderBgColour" };
inline const juce::Identifier tableLineColour { "tableLineColour" };
inline const juce::Identifier UseSpecialBoldFont { "UseSpecialBoldFont" };
} // namespace norvo::MarkdownStyleKeys

// Fields of a crawled documentation entry.
namespace norvo::DocCacheKeys
{
// URL and Data are the same identifiers as in ExpansionKeys. Finding one of them therefore does
// not tell what kind of record is at hand; that has to come from where the record was taken or
// from its type.
inline const juce::Identifier URL { "URL" };
inline const juce::Identifier LinkType { "LinkType" };
inline const juce::Identifier Content { "Content" };
inline const juce::Identifier Data { "Data" };
inline const juce::Identifier FilePath { "FilePath" };
} // namespace norvo::DocCacheKeys

// Properties of a display ring buffer.
namespace norvo::RingBufferKeys
{
// Three sizes with similar names live in this header: BufferLength here, NetworkKeys::BlockSize
// and SettingsKeys::BufferSize. They are separate identifiers, and a value stored under one is not
// visible under another.
inline const juce::Identifier BufferLength { "BufferLength" };
inline const juce::Identifier NumChannels { "NumChannels" };
} // namespace norvo::RingBufferKeys

// Properties of multi-page dialog pages, actions and state.
namespace norvo::multipage::DialogKeys
{
// Many names of this group occur in NetworkKeys too, such as ID, Type, Value, Code and Folded. The
// values are equal but the C++ constants are separate objects, so code that opens both groups with
// using-directives gets an ambiguity error on those names. Qualify the name, or open just one
// group in a scope.
inline const juce::Identifier Active { "Active" };
inline const juce::Identifier ActionType { "ActionType" };
inline const juce::Identifier Assets { "Assets" };
inline const juce::Identifier Args { "Args" };
inline const juce::Identifier Autofocus { "Autofocus" };
inline const juce::Identifier ButtonType { "ButtonType" };
inline const juce::Identifier BinaryName { "BinaryName" };
inline const juce::Identifier CallOnTyping { "CallOnTyping" };
inline const juce::Identifier CheckSubmit { "CheckSubmit" };
inline const juce::Identifier Cleanup { "Cleanup" };
inline const juce::Identifier Class { "Class" };
inline const juce::Identifier CloseMessage { "CloseMessage" };
inline const juce::Identifier ContentType { "ContentType" };
inline const juce::Identifier ConfirmClose { "ConfirmClose" };
inline const juce::Identifier Code { "Code" };
inline const juce::Identifier Columns { "Columns" };
// Equal to ValueTreeKeys::Children. A dialog object and a tree stored as JSON thus use the same
// property name for this key, and the name alone does not tell the two forms apart.
inline const juce::Identifier Children { "Children" };
inline const juce::Identifier Company { "Company" };
inline const juce::Identifier Custom { "Custom" };
inline const juce::Identifier Data { "Data" };
inline const juce::Identifier Directory { "Directory" };
inline const juce::Identifier DecodeFlac { "DecodeFlac" };
inline const juce::Identifier EmptyText { "EmptyText" };
// A property that is absent reads as a void var, which converts to false, 0 or an empty string. A
// plain lookup of Enabled in a tree without it therefore yields false, just like a stored false. A
// reader that wants another result for older or shorter data has to pass a default to getProperty
// or ask hasProperty first. The same goes for the other flags in this header.
inline const juce::Identifier Enabled { "Enabled" };
// Tables, SliderPacks and AudioFiles are spelled as in NetworkKeys and so are the same identifiers
// there. The singular forms Table, SliderPack and AudioFile exist just in NetworkKeys and match
// none of these.
inline const juce::Identifier Tables { "Tables" };
inline const juce::Identifier SliderPacks { "SliderPacks" };
inline const juce::Identifier AudioFiles { "AudioFiles" };
inline const juce::Identifier EventTrigger { "EventTrigger" };
inline const juce::Identifier ExtraHeaders { "ExtraHeaders" };
inline const juce::Identifier FailIndex { "FailIndex" };
// Small "n", unlike the FileName of MonolithInfoKeys and SampleKeys. The two spellings are
// separate identifiers, so neither can stand in for the other.
inline const juce::Identifier Filename { "Filename" };
inline const juce::Identifier FilterFunction { "FilterFunction" };
inline const juce::Identifier Foldable { "Foldable" };
inline const juce::Identifier Folded { "Folded" };
inline const juce::Identifier Function { "Function" };
inline const juce::Identifier GlobalState { "GlobalState" };
inline const juce::Identifier Header { "Header" };
inline const juce::Identifier Help { "Help" };
inline const juce::Identifier Height { "Height" };
inline const juce::Identifier Icon { "Icon" };
inline const juce::Identifier Image { "Image" };
inline const juce::Identifier Inverted { "Inverted" };
// "ID" is shared with NetworkKeys and SampleKeys. Being the same identifier says nothing about its
// value: an ID is to be compared with IDs from the same kind of tree.
inline const juce::Identifier ID { "ID" };
inline const juce::Identifier InitValue { "InitValue" };
inline const juce::Identifier Items { "Items" };
inline const juce::Identifier LayoutData { "LayoutData" };
inline const juce::Identifier Multiline { "Multiline" };
inline const juce::Identifier NumTodo { "NumTodo" };
inline const juce::Identifier NoLabel { "NoLabel" };
inline const juce::Identifier Overwrite { "Overwrite" };
inline const juce::Identifier OperatingSystem { "OperatingSystem" };
inline const juce::Identifier Parameters { "Parameters" };
inline const juce::Identifier ParseArray { "ParseArray" };
inline const juce::Identifier ParseJSON { "ParseJSON" };
inline const juce::Identifier Product { "Product" };
inline const juce::Identifier ProjectName { "ProjectName" };
inline const juce::Identifier Properties { "Properties" };
inline const juce::Identifier Required { "Required" };
inline const juce::Identifier RelativePath { "RelativePath" };
inline const juce::Identifier SaveFile { "SaveFile" };
inline const juce::Identifier SelectOnClick { "SelectOnClick" };
inline const juce::Identifier SimulateFileAction { "SimulateFileAction" };
inline const juce::Identifier SkipIfNoSource { "SkipIfNoSource" };
inline const juce::Identifier SkipFirstFolder { "SkipFirstFolder" };
inline const juce::Identifier SkipIfTrue { "SkipIfTrue" };
inline const juce::Identifier Source { "Source" };
inline const juce::Identifier SpecialLocation { "SpecialLocation" };
inline const juce::Identifier StyleData { "StyleData" };
inline const juce::Identifier Style { "Style" };
inline const juce::Identifier StyleSheet { "StyleSheet" };
inline const juce::Identifier Subtitle { "Subtitle" };
// SettingsKeys::SupportFullDynamicsVEXA has this text as its beginning but is a key of its own. A
// value held by one has to be copied to the other explicitly if both sides are to see it.
inline const juce::Identifier SupportFullDynamics { "SupportFullDynamics" };
inline const juce::Identifier Syntax { "Syntax" };
inline const juce::Identifier Target { "Target" };
inline const juce::Identifier Tooltip { "Tooltip" };
inline const juce::Identifier Text { "Text" };
inline const juce::Identifier Trigger { "Trigger" };
inline const juce::Identifier Type { "Type" };
inline const juce::Identifier UseChildState { "UseChildState" };
inline const juce::Identifier UseGlobalAppData { "UseGlobalAppData" };
inline const juce::Identifier UseInitValue { "UseInitValue" };
inline const juce::Identifier UseLabel { "UseLabel" };
inline const juce::Identifier UsePost { "UsePost" };
inline const juce::Identifier UseProject { "UseProject" };
inline const juce::Identifier UseTotalProgress { "UseTotalProgress" };
inline const juce::Identifier UseViewport { "UseViewport" };
inline const juce::Identifier Value { "Value" };
inline const juce::Identifier ValueMode { "ValueMode" };
inline const juce::Identifier Version { "Version" };
inline const juce::Identifier Visibility { "Visibility" };
inline const juce::Identifier WaitTime { "WaitTime" };
inline const juce::Identifier Width { "Width" };
inline const juce::Identifier Wildcard { "Wildcard" };
} // namespace norvo::multipage::DialogKeys

// Trees of node-graph networks and the trait flags of node types ("IsPolyphonic" onwards).
namespace patchgraph::NetworkKeys
{
// Tree types and property names are mixed in this group, and both are plain juce::Identifier. The
// compiler cannot tell them apart: asking a tree for a child with a property's name gives an
// invalid tree, and asking it for a property with a child's type name gives a void var. Neither is
// reported as an error.
inline const juce::Identifier Network { "Network" };
inline const juce::Identifier Node { "Node" };
inline const juce::Identifier Name { "Name" };
// Several keys come in pairs that differ by one "s" or by "ies": Nodes and Node, Parameters and
// Parameter, Connections and Connection, Properties and Property, Bookmarks and Bookmark,
// SwitchTargets and SwitchTarget. Mixing up a pair compiles and merely finds nothing, so check the
// number first when a lookup comes back empty.
inline const juce::Identifier Nodes { "Nodes" };
inline const juce::Identifier NodeColour { "NodeColour" };
inline const juce::Identifier Comment { "Comment" };
inline const juce::Identifier Parameter { "Parameter" };
inline const juce::Identifier Parameters { "Parameters" };
inline const juce::Identifier Connections { "Connections" };
inline const juce::Identifier Connection { "Connection" };
inline const juce::Identifier Properties { "Properties" };
inline const juce::Identifier Property { "Property" };
inline const juce::Identifier StepSize { "StepSize" };
inline const juce::Identifier MidPoint { "MidPoint" };
inline const juce::Identifier Inverted { "Inverted" };
inline const juce::Identifier Bookmark { "Bookmark" };
inline const juce::Identifier Bookmarks { "Bookmarks" };
// A range has other key names in its other stored forms. Moving one between the forms means
// translating key by key, for example MinValue to RangeKeys::min or RangeKeys::Start, since
// copying the properties under their own names would leave the reader without any bounds.
inline const juce::Identifier MinValue { "MinValue" };
inline const juce::Identifier MaxValue { "MaxValue" };
inline const juce::Identifier UpperLimit { "UpperLimit" };
inline const juce::Identifier SkewFactor { "SkewFactor" };
inline const juce::Identifier ShowParameters { "ShowParameters" };
inline const juce::Identifier ShowComments { "ShowComments" };
inline const juce::Identifier ShowClones { "ShowClones" };
inline const juce::Identifier DisplayedClones { "DisplayedClones" };
inline const juce::Identifier Bypassed { "Bypassed" };
inline const juce::Identifier Debug { "Debug" };
inline const juce::Identifier NumParameters { "NumParameters" };
inline const juce::Identifier Value { "Value" };
inline const juce::Identifier DefaultValue { "DefaultValue" };
// Written with two capitals, while NodeId, ParameterId, LocalId, ClassId and SourceId end in "Id".
// A name put together at run time from a word and "ID" would miss all five.
inline const juce::Identifier ID { "ID" };
inline const juce::Identifier Index { "Index" };
inline const juce::Identifier NodeId { "NodeId" };
inline const juce::Identifier NumClones { "NumClones" };
inline const juce::Identifier LocalId { "LocalId" };
inline const juce::Identifier ParameterId { "ParameterId" };
inline const juce::Identifier Type { "Type" };
inline const juce::Identifier Folded { "Folded" };
inline const juce::Identifier Locked { "Locked" };
inline const juce::Identifier FactoryPath { "FactoryPath" };
inline const juce::Identifier Frozen { "Frozen" };
inline const juce::Identifier EmbeddedData { "EmbeddedData" };
inline const juce::Identifier SwitchTargets { "SwitchTargets" };
inline const juce::Identifier SwitchTarget { "SwitchTarget" };
inline const juce::Identifier ModulationTargets { "ModulationTargets" };
inline const juce::Identifier ModulationTarget { "ModulationTarget" };
inline const juce::Identifier Automated { "Automated" };
inline const juce::Identifier SmoothingTime { "SmoothingTime" };
inline const juce::Identifier ModulationChain { "ModulationChain" };
inline const juce::Identifier SplitSignal { "SplitSignal" };
inline const juce::Identifier ValueTarget { "ValueTarget" };
inline const juce::Identifier Expression { "Expression" };
inline const juce::Identifier Callback { "Callback" };
// An ordinary, non-empty text and the same identifier as ScriptTypeKeys::undefined. It is neither
// a null juce::Identifier, so isNull() gives false for it, nor an undefined juce::var; a test for
// either of those does not recognise it.
inline const juce::Identifier undefined { "undefined" };
inline const juce::Identifier FillMode { "FillMode" };
inline const juce::Identifier AddToSignal { "AddToSignal" };
inline const juce::Identifier UseFreqDomain { "UseFreqDomain" };
inline const juce::Identifier IsVertical { "IsVertical" };
inline const juce::Identifier ResetValue { "ResetValue" };
inline const juce::Identifier UseResetValue { "UseResetValue" };
inline const juce::Identifier RoutingMatrix { "RoutingMatrix" };
inline const juce::Identifier SampleIndex { "SampleIndex" };
inline const juce::Identifier File { "File" };
inline const juce::Identifier PublicComponent { "PublicComponent" };
inline const juce::Identifier Code { "Code" };
inline const juce::Identifier ComplexData { "ComplexData" };
// The singular of Tables further down. The sampler's GainTable, PitchTable and LowPassTable in
// SampleKeys contain the word but are unrelated identifiers.
inline const juce::Identifier Table { "Table" };
inline const juce::Identifier SliderPack { "SliderPack" };
inline const juce::Identifier AudioFile { "AudioFile" };
inline const juce::Identifier CodeLibrary { "CodeLibrary" };
inline const juce::Identifier ClassId { "ClassId" };
inline const juce::Identifier AllowSubBlocks { "AllowSubBlocks" };
inline const juce::Identifier Mode { "Mode" };
inline const juce::Identifier Model { "Model" };
inline const juce::Identifier BlockSize { "BlockSize" };
// Flag names contain one another without being related: TemplateArgumentIsPolyphonic holds this
// text, and AllowPolyphonic shares its last word. Each is looked up by its full text, so setting
// one leaves the others as they are, and a search by part of the name would hit several.
inline const juce::Identifier IsPolyphonic { "IsPolyphonic" };
inline const juce::Identifier UseRingBuffer { "UseRingBuffer" };
inline const juce::Identifier IsProcessingNorvoEvent { "IsProcessingNorvoEvent" };
inline const juce::Identifier IsControlNode { "IsControlNode" };
inline const juce::Identifier HasModeTemplateArgument { "HasModeTemplateArgument" };
inline const juce::Identifier ModeNamespaces { "ModeNamespaces" };
inline const juce::Identifier IsOptionalPlexoNode { "IsOptionalPlexoNode" };
inline const juce::Identifier TemplateArgumentIsPolyphonic { "TemplateArgumentIsPolyphonic" };
inline const juce::Identifier IsCloneCableNode { "IsCloneCableNode" };
inline const juce::Identifier IsRoutingNode { "IsRoutingNode" };
inline const juce::Identifier IsFixRuntimeTarget { "IsFixRuntimeTarget" };
inline const juce::Identifier IsDynamicRuntimeTarget { "IsDynamicRuntimeTarget" };
inline const juce::Identifier IsPublicMod { "IsPublicMod" };
inline const juce::Identifier UseUnnormalisedModulation { "UseUnnormalisedModulation" };
inline const juce::Identifier AllowPolyphonic { "AllowPolyphonic" };
inline const juce::Identifier AllowCompilation { "AllowCompilation" };
inline const juce::Identifier UncompileableNode { "UncompileableNode" };
inline const juce::Identifier CompileChannelAmount { "CompileChannelAmount" };
inline const juce::Identifier HasTail { "HasTail" };
inline const juce::Identifier SourceId { "SourceId" };
inline const juce::Identifier SuspendOnSilence { "SuspendOnSilence" };
// Four groups have a Version: this one, DialogKeys, SettingsKeys and ExpansionKeys. All four are
// one identifier, so a version number has a meaning just together with the tree it was read from.
inline const juce::Identifier Version { "Version" };
inline const juce::Identifier Enabled { "Enabled" };
inline const juce::Identifier Tables { "Tables" };
inline const juce::Identifier SliderPacks { "SliderPacks" };
inline const juce::Identifier AudioFiles { "AudioFiles" };
} // namespace patchgraph::NetworkKeys

// The keys under which the other stored forms of a parameter range keep it, and the range-preset
// file's element names. The network's own range keys are in NetworkKeys.
namespace patchgraph::RangeKeys
{
// The braces matter for min and max. Windows headers may define both as macros with arguments, and
// such a macro is expanded where its name is followed by an opening parenthesis. With a brace the
// name stays untouched, while an initialiser in parentheses would be taken for a macro call with
// too few arguments.
inline const juce::Identifier min { "min" };
inline const juce::Identifier max { "max" };
// Differs from NetworkKeys::StepSize by the first letter alone. Since case counts, a range object
// with "stepSize" has no step at all for a reader that asks with the network's key.
inline const juce::Identifier stepSize { "stepSize" };
inline const juce::Identifier middlePosition { "middlePosition" };
// Start, End, Interval and Skew name the four numbers that a juce::NormalisableRange holds too. An
// interval that is missing reads as 0, which in that class means no snapping, whereas a missing
// skew reads as 0 although the neutral skew is 1; a reader should supply that default itself.
inline const juce::Identifier Start { "Start" };
inline const juce::Identifier End { "End" };
inline const juce::Identifier Interval { "Interval" };
inline const juce::Identifier Skew { "Skew" };
inline const juce::Identifier FullStart { "FullStart" };
inline const juce::Identifier FullEnd { "FullEnd" };
// Again a plural and a singular that are easily swapped, here as element names of an XML file,
// where case and the last letter both count.
inline const juce::Identifier Ranges { "Ranges" };
inline const juce::Identifier Range { "Range" };
} // namespace patchgraph::RangeKeys

// The marker of merged property changes and the keys of trees stored as JSON objects.
namespace norvo::ValueTreeKeys
{
// A marker takes the place of a real property name, so receivers have to compare with it before
// they use the identifier for a lookup. For the same reason no tree should carry an actual
// property of this name: its changes could not be told from merged ones.
inline const juce::Identifier Coallescated { "Coallescated" };
// A JSON object holds one value per name, while a juce::ValueTree may hold several children of one
// type in a fixed order. Children written straight under their type names would overwrite one
// another, which is why the JSON form needs keys of its own for them.
inline const juce::Identifier ChildId { "ChildId" };
inline const juce::Identifier Children { "Children" };
} // namespace norvo::ValueTreeKeys

// The node-factory namespaces of the node library, in the order every network builds them.
namespace patchgraph::FactoryIds
{
// C++ offers no way to walk the members of a namespace, so the order of these lines has no effect
// at run time. Code that builds the factories has to list them itself, and a constant added here
// does nothing until it is added there as well.
inline const juce::Identifier container { "container" };
inline const juce::Identifier core { "core" };
inline const juce::Identifier math { "math" };
// Not to be confused with DynamicsNodeIds::envelope_follower, which is the id of a node and not
// the name of a namespace.
inline const juce::Identifier envelope { "envelope" };
inline const juce::Identifier routing { "routing" };
inline const juce::Identifier analyse { "analyse" };
inline const juce::Identifier fx { "fx" };
inline const juce::Identifier control { "control" };
inline const juce::Identifier dynamics { "dynamics" };
inline const juce::Identifier filters { "filters" };
inline const juce::Identifier jdsp { "jdsp" };
inline const juce::Identifier project { "project" };
} // namespace patchgraph::FactoryIds

// The node ids of the "routing" namespace.
namespace patchgraph::RoutingNodeIds
{
// Node ids are bare: "matrix" does not include "routing". An id alone is therefore not a full
// address of a node type, and it has to be kept together with its FactoryIds namespace.
// NetworkKeys::RoutingMatrix is a separate key.
inline const juce::Identifier matrix { "matrix" };
inline const juce::Identifier send { "send" };
inline const juce::Identifier receive { "receive" };
inline const juce::Identifier ms_encode { "ms_encode" };
inline const juce::Identifier ms_decode { "ms_decode" };
inline const juce::Identifier selector { "selector" };
// The id of one node, not the trait flag NetworkKeys::IsPublicMod. The first is compared with a
// node's id, the second is looked up among its properties.
inline const juce::Identifier public_mod { "public_mod" };
} // namespace patchgraph::RoutingNodeIds

// The node ids of the "dynamics" namespace and of the wrapper that refuses polyphony.
namespace patchgraph::DynamicsNodeIds
{
inline const juce::Identifier gate { "gate" };
inline const juce::Identifier comp { "comp" };
inline const juce::Identifier limiter { "limiter" };
inline const juce::Identifier updown_comp { "updown_comp" };
inline const juce::Identifier envelope_follower { "envelope_follower" };
// Unlike the five ids above it, this one belongs to a wrapper and not to the "dynamics" namespace.
// Code that takes this group as the list of dynamics nodes has to leave it out.
inline const juce::Identifier illegal_poly { "illegal_poly" };
} // namespace patchgraph::DynamicsNodeIds

// The node ids of the "fx" namespace.
namespace patchgraph::FxNodeIds
{
// Node ids are grouped here for three of the twelve factory namespaces: routing, dynamics and fx.
// An id that is not found in these groups is thus not proof of an unknown node.
inline const juce::Identifier reverb { "reverb" };
inline const juce::Identifier sampleandhold { "sampleandhold" };
inline const juce::Identifier bitcrush { "bitcrush" };
inline const juce::Identifier haas { "haas" };
inline const juce::Identifier phase_delay { "phase_delay" };
} // namespace patchgraph::FxNodeIds

// Section trees of the settings.
namespace norvo::SettingsSectionKeys
{
inline const juce::Identifier ProjectSettings { "ProjectSettings" };
inline const juce::Identifier UserSettings { "UserSettings" };
inline const juce::Identifier CompilerSettings { "CompilerSettings" };
// A section name, not the root of the shared settings file, which is
// GeneralSettingsKeys::GLOBAL_SETTINGS. The two do not compare equal.
inline const juce::Identifier GeneralSettings { "GeneralSettings" };
inline const juce::Identifier ExpansionSettings { "ExpansionSettings" };
inline const juce::Identifier AudioSettings { "AudioSettings" };
inline const juce::Identifier MidiSettings { "MidiSettings" };
inline const juce::Identifier ScriptingSettings { "ScriptingSettings" };
inline const juce::Identifier OtherSettings { "OtherSettings" };
inline const juce::Identifier DocSettings { "DocSettings" };
inline const juce::Identifier PlexoWorkbenchSettings { "PlexoWorkbenchSettings" };
} // namespace norvo::SettingsSectionKeys

// Entries of the settings sections and of the audio and MIDI device settings.
namespace norvo::SettingsKeys
{
// The entries of all sections lie in one flat group, and a constant does not say which section it
// belongs to. Look an entry up inside its section tree from SettingsSectionKeys; Name, Version and
// Description are also the same identifiers as in ExpansionKeys.
inline const juce::Identifier Name { "Name" };
inline const juce::Identifier Version { "Version" };
inline const juce::Identifier Description { "Description" };
inline const juce::Identifier BundleIdentifier { "BundleIdentifier" };
inline const juce::Identifier PluginCode { "PluginCode" };
inline const juce::Identifier EmbedAudioFiles { "EmbedAudioFiles" };
inline const juce::Identifier EmbedImageFiles { "EmbedImageFiles" };
inline const juce::Identifier SupportFullDynamicsVEXA { "SupportFullDynamicsVEXA" };
inline const juce::Identifier AdditionalDspLibraries { "AdditionalDspLibraries" };
inline const juce::Identifier OSXStaticLibs { "OSXStaticLibs" };
inline const juce::Identifier WindowsStaticLibFolder { "WindowsStaticLibFolder" };
// Each platform has its own key, and the endings are not uniform in this group:
// ExtraDefinitionsOSX says "OSX", UseGlobalAppDataFolderMacOS says "MacOS". A key built at run
// time from a prefix and one fixed platform name would miss one of the two.
inline const juce::Identifier ExtraDefinitionsWindows { "ExtraDefinitionsWindows" };
inline const juce::Identifier ExtraDefinitionsOSX { "ExtraDefinitionsOSX" };
inline const juce::Identifier ExtraDefinitionsIOS { "ExtraDefinitionsIOS" };
inline const juce::Identifier ExtraDefinitionsLinux { "ExtraDefinitionsLinux" };
inline const juce::Identifier ExtraDefinitionsNetworkDll { "ExtraDefinitionsNetworkDll" };
inline const juce::Identifier AppGroupID { "AppGroupID" };
inline const juce::Identifier RedirectSampleFolder { "RedirectSampleFolder" };
inline const juce::Identifier AAXCategoryFX { "AAXCategoryFX" };
inline const juce::Identifier VST3Category { "VST3Category" };
inline const juce::Identifier SupportMonoFX { "SupportMonoFX" };
inline const juce::Identifier EnableSoundGeneratorsFX { "EnableSoundGeneratorsFX" };
inline const juce::Identifier EnableMidiInputFX { "EnableMidiInputFX" };
inline const juce::Identifier EnableMidiOut { "EnableMidiOut" };
inline const juce::Identifier EnableGlobalPreprocessor { "EnableGlobalPreprocessor" };
inline const juce::Identifier UseRawFrontend { "UseRawFrontend" };
inline const juce::Identifier VST3Support { "VST3Support" };
inline const juce::Identifier ExpansionType { "ExpansionType" };
inline const juce::Identifier LinkExpansionsToProject { "LinkExpansionsToProject" };
inline const juce::Identifier ReadOnlyFactoryPresets { "ReadOnlyFactoryPresets" };
inline const juce::Identifier ForceStereoOutput { "ForceStereoOutput" };
inline const juce::Identifier AdminPermissions { "AdminPermissions" };
inline const juce::Identifier EmbedUserPresets { "EmbedUserPresets" };
inline const juce::Identifier OverwriteOldUserPresets { "OverwriteOldUserPresets" };
// The Windows and macOS entries are independent of each other and of DialogKeys::UseGlobalAppData,
// so changing one does not change the other two.
inline const juce::Identifier UseGlobalAppDataFolderWindows { "UseGlobalAppDataFolderWindows" };
inline const juce::Identifier UseGlobalAppDataFolderMacOS { "UseGlobalAppDataFolderMacOS" };
inline const juce::Identifier DefaultUserPreset { "DefaultUserPreset" };
inline const juce::Identifier CompileWithPerfetto { "CompileWithPerfetto" };
inline const juce::Identifier CompileWithDebugSymbols { "CompileWithDebugSymbols" };
inline const juce::Identifier IncludeLorisInFrontend { "IncludeLorisInFrontend" };
inline const juce::Identifier NorvoPath { "NorvoPath" };
inline const juce::Identifier VisualStudioVersion { "VisualStudioVersion" };
inline const juce::Identifier UseIPP { "UseIPP" };
inline const juce::Identifier LegacyCPUSupport { "LegacyCPUSupport" };
inline const juce::Identifier RebuildPoolFiles { "RebuildPoolFiles" };
inline const juce::Identifier Support32BitMacOS { "Support32BitMacOS" };
inline const juce::Identifier CustomNodePath { "CustomNodePath" };
inline const juce::Identifier FaustPath { "FaustPath" };
inline const juce::Identifier FaustExternalEditor { "FaustExternalEditor" };
inline const juce::Identifier EnableLoris { "EnableLoris" };
inline const juce::Identifier ExportSetup { "ExportSetup" };
inline const juce::Identifier DefaultProjectFolder { "DefaultProjectFolder" };
inline const juce::Identifier UUID { "UUID" };
inline const juce::Identifier Tags { "Tags" };
inline const juce::Identifier Company { "Company" };
inline const juce::Identifier CompanyCode { "CompanyCode" };
inline const juce::Identifier CompanyURL { "CompanyURL" };
inline const juce::Identifier CompanyCopyright { "CompanyCopyright" };
inline const juce::Identifier TeamDevelopmentID { "TeamDevelopmentID" };
inline const juce::Identifier EnableCallstack { "EnableCallstack" };
inline const juce::Identifier GlobalScriptPath { "GlobalScriptPath" };
inline const juce::Identifier CompileTimeout { "CompileTimeout" };
inline const juce::Identifier CodeFontSize { "CodeFontSize" };
inline const juce::Identifier EnableOptimizations { "EnableOptimizations" };
inline const juce::Identifier EnableDebugMode { "EnableDebugMode" };
inline const juce::Identifier WarnIfUndefinedParameters { "WarnIfUndefinedParameters" };
inline const juce::Identifier SaveConnectedFilesOnCompile { "SaveConnectedFilesOnCompile" };
inline const juce::Identifier EnableMousePositioning { "EnableMousePositioning" };
inline const juce::Identifier GlobalSamplePath { "GlobalSamplePath" };
inline const juce::Identifier UseOpenGL { "UseOpenGL" };
inline const juce::Identifier ShowWelcomeScreen { "ShowWelcomeScreen" };
// Separate from GeneralSettingsKeys::SCALE_FACTOR. A scale factor written under one key stays
// unseen by code that reads the other.
inline const juce::Identifier GlobalNorvoScaleFactor { "GlobalNorvoScaleFactor" };
inline const juce::Identifier EnableShaderLineNumbers { "EnableShaderLineNumbers" };
inline const juce::Identifier EnableAutosave { "EnableAutosave" };
inline const juce::Identifier AutosaveInterval { "AutosaveInterval" };
inline const juce::Identifier AudioThreadGuardEnabled { "AudioThreadGuardEnabled" };
inline const juce::Identifier ExternalEditorPath { "ExternalEditorPath" };
inline const juce::Identifier AutoShowWorkspace { "AutoShowWorkspace" };
inline const juce::Identifier DocRepository { "DocRepository" };
inline const juce::Identifier RefreshOnStartup { "RefreshOnStartup" };
inline const juce::Identifier Driver { "Driver" };
inline const juce::Identifier Device { "Device" };
inline const juce::Identifier Output { "Output" };
// Small "r", unlike the SampleRate of MonolithInfoKeys and AudioFileKeys. Replacing it with one of
// those constants would compile, yet it would look for a different entry.
inline const juce::Identifier Samplerate { "Samplerate" };
inline const juce::Identifier BufferSize { "BufferSize" };
inline const juce::Identifier MidiInput { "MidiInput" };
inline const juce::Identifier MidiChannels { "MidiChannels" };
inline const juce::Identifier PlayOnRecompile { "PlayOnRecompile" };
inline const juce::Identifier AddFade { "AddFade" };
inline const juce::Identifier SettingRoot { "SettingRoot" };
// Lower case, as in NotificationKeys. An entry stored under "value" is not found with the
// capitalised Value of the dialog or network keys.
inline const juce::Identifier value { "value" };
// The device manager's own state; a device file with this root is no settings category.
inline const juce::Identifier DEVICESETUP { "DEVICESETUP" };
} // namespace norvo::SettingsKeys

// "GeneralSettings.xml": the settings every instance on the machine shares.
namespace norvo::GeneralSettingsKeys
{
// These names outlive a single run, as they stand in a file on disk. Since several instances share
// it, an instance that wrote other names would leave the rest without the values they look for.
inline const juce::Identifier GLOBAL_SETTINGS { "GLOBAL_SETTINGS" };
inline const juce::Identifier DISK_MODE { "DISK_MODE" };
inline const juce::Identifier SCALE_FACTOR { "SCALE_FACTOR" };
inline const juce::Identifier VOICE_AMOUNT_MULTIPLIER { "VOICE_AMOUNT_MULTIPLIER" };
// MIDI_CHANNELS here and SettingsKeys::MidiChannels are two identifiers, and so are OPEN_GL and
// SettingsKeys::UseOpenGL. No conversion between the two spellings happens by itself.
inline const juce::Identifier MIDI_CHANNELS { "MIDI_CHANNELS" };
inline const juce::Identifier SAMPLES_FOUND { "SAMPLES_FOUND" };
inline const juce::Identifier OPEN_GL { "OPEN_GL" };
} // namespace norvo::GeneralSettingsKeys

// Child trees of a user preset.
namespace norvo::UserPresetKeys
{
inline const juce::Identifier MPEData { "MPEData" };
inline const juce::Identifier MidiAutomation { "MidiAutomation" };
inline const juce::Identifier Modules { "Modules" };
// The same identifier as ExpansionKeys::Preset. A tree of type "Preset" can come from either
// source, so its type alone does not tell which child trees to expect.
inline const juce::Identifier Preset { "Preset" };
inline const juce::Identifier CustomJSON { "CustomJSON" };
inline const juce::Identifier AdditionalStates { "AdditionalStates" };
} // namespace norvo::UserPresetKeys

// Metadata of a pooled audio file.
namespace norvo::AudioFileKeys
{
inline const juce::Identifier SampleRate { "SampleRate" };
inline const juce::Identifier LoopEnabled { "LoopEnabled" };
// LoopStart and LoopEnd occur in three groups, here, in MidiSequenceKeys and in SampleKeys, and
// are the same two identifiers each time. A generic copy of properties would carry a loop from one
// kind of tree to another without complaint, even if the two count in different units.
inline const juce::Identifier LoopStart { "LoopStart" };
inline const juce::Identifier LoopEnd { "LoopEnd" };
} // namespace norvo::AudioFileKeys

// Trees of expansion info and expansion data.
namespace norvo::ExpansionKeys
{
inline const juce::Identifier ExpansionInfo { "ExpansionInfo" };
inline const juce::Identifier FullData { "FullData" };
inline const juce::Identifier Preset { "Preset" };
inline const juce::Identifier Scripts { "Scripts" };
inline const juce::Identifier Script { "Script" };
inline const juce::Identifier HeaderData { "HeaderData" };
inline const juce::Identifier Fonts { "Fonts" };
inline const juce::Identifier Icon { "Icon" };
// NorvoVersion, ProjectVersion and Version are three separate keys. A missing one reads as an
// empty string and does not fall back to another.
inline const juce::Identifier NorvoVersion { "NorvoVersion" };
inline const juce::Identifier Name { "Name" };
inline const juce::Identifier ProjectName { "ProjectName" };
inline const juce::Identifier ProjectVersion { "ProjectVersion" };
inline const juce::Identifier Version { "Version" };
inline const juce::Identifier Tags { "Tags" };
inline const juce::Identifier PoolData { "PoolData" };
inline const juce::Identifier Data { "Data" };
inline const juce::Identifier URL { "URL" };
inline const juce::Identifier UUID { "UUID" };
inline const juce::Identifier Description { "Description" };
inline const juce::Identifier Company { "Company" };
inline const juce::Identifier CompanyURL { "CompanyURL" };
} // namespace norvo::ExpansionKeys

// Time signature, length and loop of a MIDI player sequence.
namespace norvo::MidiSequenceKeys
{
inline const juce::Identifier Nominator { "Nominator" };
// If the property is missing, a plain lookup converts to 0. Code that divides by the denominator
// therefore needs a default other than 0, for instance 4, passed with the lookup.
inline const juce::Identifier Denominator { "Denominator" };
inline const juce::Identifier NumBars { "NumBars" };
inline const juce::Identifier LoopStart { "LoopStart" };
inline const juce::Identifier LoopEnd { "LoopEnd" };
inline const juce::Identifier Tempo { "Tempo" };
} // namespace norvo::MidiSequenceKeys

// Sample properties of sample maps and sampler sounds.
namespace norvo::SampleKeys
{
// A real name and not an empty one: isNull() gives false for it. Code that treats it as a
// placeholder has to compare with this constant.
inline const juce::Identifier Unused { "Unused" };
inline const juce::Identifier ID { "ID" };
inline const juce::Identifier FileName { "FileName" };
inline const juce::Identifier Root { "Root" };
inline const juce::Identifier HiKey { "HiKey" };
inline const juce::Identifier LoKey { "LoKey" };
inline const juce::Identifier LoVel { "LoVel" };
inline const juce::Identifier HiVel { "HiVel" };
inline const juce::Identifier RRGroup { "RRGroup" };
inline const juce::Identifier Volume { "Volume" };
inline const juce::Identifier Pan { "Pan" };
// Spelled with "z", whereas NetworkKeys::UseUnnormalisedModulation has "s". Both spellings are
// part of the keys and have to be kept as they are. NormalizedPeak is a key of its own.
inline const juce::Identifier Normalized { "Normalized" };
inline const juce::Identifier NormalizedPeak { "NormalizedPeak" };
inline const juce::Identifier Pitch { "Pitch" };
inline const juce::Identifier SampleStart { "SampleStart" };
inline const juce::Identifier SampleEnd { "SampleEnd" };
inline const juce::Identifier SampleStartMod { "SampleStartMod" };
inline const juce::Identifier LoopStart { "LoopStart" };
inline const juce::Identifier LoopEnd { "LoopEnd" };
inline const juce::Identifier LoopXFade { "LoopXFade" };
inline const juce::Identifier LoopEnabled { "LoopEnabled" };
inline const juce::Identifier ReleaseStart { "ReleaseStart" };
inline const juce::Identifier LowerVelocityXFade { "LowerVelocityXFade" };
inline const juce::Identifier UpperVelocityXFade { "UpperVelocityXFade" };
inline const juce::Identifier SampleState { "SampleState" };
inline const juce::Identifier Reversed { "Reversed" };
inline const juce::Identifier GainTable { "GainTable" };
inline const juce::Identifier PitchTable { "PitchTable" };
inline const juce::Identifier LowPassTable { "LowPassTable" };
// Equal to TimestretchKeys::NumQuarters, so a sample's property and a time-stretch option can be
// looked up with either constant.
inline const juce::Identifier NumQuarters { "NumQuarters" };
} // namespace norvo::SampleKeys

// The sampler's time-stretch options as JSON and as a tree.
namespace norvo::TimestretchKeys
{
// A juce::ValueTree needs a type name to be valid, while a JSON object has none. Turning the
// options from JSON into a tree therefore means supplying the type, and turning them back loses
// it.
inline const juce::Identifier TimestretchOptions { "TimestretchOptions" };
// Also in NetworkKeys, as the same identifier. Its value is to be read in the terms of the tree
// that holds it.
inline const juce::Identifier Mode { "Mode" };
inline const juce::Identifier Tonality { "Tonality" };
inline const juce::Identifier SkipLatency { "SkipLatency" };
inline const juce::Identifier NumQuarters { "NumQuarters" };
inline const juce::Identifier PreferredEngine { "PreferredEngine" };
} // namespace norvo::TimestretchKeys

// Type names of typed script parameters.
namespace norvo::ScriptTypeKeys
{
inline const juce::Identifier undefined { "undefined" };
// "int" and "double" are C++ keywords and cannot name a constant, hence the underscore. These two
// are the constants of this header whose name differs from their text: what gets compared is
// "int", and a lookup of "int_" matches nothing.
inline const juce::Identifier int_ { "int" };
inline const juce::Identifier double_ { "double" };
inline const juce::Identifier number { "number" };
inline const juce::Identifier string { "string" };
inline const juce::Identifier Colour { "Colour" };
inline const juce::Identifier Array { "Array" };
inline const juce::Identifier Buffer { "Buffer" };
inline const juce::Identifier ObjectWithLength { "ObjectWithLength" };
inline const juce::Identifier JSON { "JSON" };
inline const juce::Identifier ScriptObject { "ScriptObject" };
// One name, not a combination that the comparison understands. A test against Array does not match
// "IndexOrArray", so code that checks types has to handle the choice itself. Case counts here too:
// "Array" is a type name of this group, "array" is not.
inline const juce::Identifier IndexOrArray { "IndexOrArray" };
inline const juce::Identifier object { "object" };
inline const juce::Identifier AudioData { "AudioData" };
inline const juce::Identifier Function { "Function" };
inline const juce::Identifier ComplexType { "ComplexType" };
// The negation lies just in the wording. As an identifier it is merely unequal to undefined, so a
// type check needs a branch of its own for it and cannot derive it from the other key.
inline const juce::Identifier NotUndefined { "NotUndefined" };
} // namespace norvo::ScriptTypeKeys
