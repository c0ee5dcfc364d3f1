#pragma once

#include <juce_core/juce_core.h>

// The keys of the JSON a script hands a viewport's table: its metadata, its columns, and the
// event objects the table sends back.
namespace norvo::TableModelKeys
{
// Metadata.
inline const juce::Identifier MultiColumnMode { "MultiColumnMode" };
inline const juce::Identifier ProcessSpaceKey { "ProcessSpaceKey" };
inline const juce::Identifier CallbackOnSliderDrag { "CallbackOnSliderDrag" };
inline const juce::Identifier SliderRangeIdSet { "SliderRangeIdSet" };
inline const juce::Identifier Sortable { "Sortable" };
inline const juce::Identifier HeaderHeight { "HeaderHeight" };
inline const juce::Identifier RowHeight { "RowHeight" };
inline const juce::Identifier MultiSelection { "MultiSelection" };
inline const juce::Identifier ScrollOnDrag { "ScrollOnDrag" };

// Columns.
inline const juce::Identifier ID { "ID" };
inline const juce::Identifier Label { "Label" };
inline const juce::Identifier Width { "Width" };
inline const juce::Identifier MinWidth { "MinWidth" };
inline const juce::Identifier MaxWidth { "MaxWidth" };
inline const juce::Identifier Type { "Type" };
inline const juce::Identifier PeriodicRepaint { "PeriodicRepaint" };
inline const juce::Identifier Focus { "Focus" };
inline const juce::Identifier Text { "Text" };
inline const juce::Identifier Toggle { "Toggle" };
inline const juce::Identifier ValueMode { "ValueMode" };

// Cell values that are objects carry their value here.
inline const juce::Identifier Value { "Value" };

// Event objects.
inline const juce::Identifier rowIndex { "rowIndex" };
inline const juce::Identifier columnID { "columnID" };
inline const juce::Identifier value { "value" };
} // namespace norvo::TableModelKeys
