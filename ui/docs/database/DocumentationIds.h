#pragma once

#include <juce_core/juce_core.h>

namespace norvo::DocumentationIds
{
// The node types and properties of the item tree and of the cached "content.dat" and
// "images.dat" trees.
#define NORVO_DOCUMENTATION_ID(name) static const juce::Identifier name (#name);
NORVO_DOCUMENTATION_ID (Item)
NORVO_DOCUMENTATION_ID (Description)
NORVO_DOCUMENTATION_ID (Keywords)
NORVO_DOCUMENTATION_ID (URL)
NORVO_DOCUMENTATION_ID (LinkType)
NORVO_DOCUMENTATION_ID (TocString)
NORVO_DOCUMENTATION_ID (Colour)
NORVO_DOCUMENTATION_ID (Icon)
NORVO_DOCUMENTATION_ID (AlwaysOpen)
NORVO_DOCUMENTATION_ID (Index)
NORVO_DOCUMENTATION_ID (DeltaWeight)
NORVO_DOCUMENTATION_ID (AbsoluteWeight)
NORVO_DOCUMENTATION_ID (FilePath)
NORVO_DOCUMENTATION_ID (Content)
NORVO_DOCUMENTATION_ID (Images)
NORVO_DOCUMENTATION_ID (Image)
NORVO_DOCUMENTATION_ID (Data)
#undef NORVO_DOCUMENTATION_ID
} // namespace norvo::DocumentationIds
