#pragma once

#include "engine/core/identifiers/SharedIdentifiers.h"

// The files of an expansion folder and what a package names, beside the shared expansion keys.
namespace norvo::ExpansionKeys
{
inline const juce::Identifier NxiName { "NxiName" };

inline const juce::String infoFileName { "expansion_info.xml" };
inline const juce::String packedInfoFileName { "info.nxi" };
inline const juce::String packedProjectFileName { "info.nxp" };
inline const juce::String packageHeaderFileName { "header.dat" };
inline const juce::String expansionsFolderName { "Expansions" };
inline const juce::String defaultVersion { "1.0.0" };

// The product's expansion type: "FilesOnly" makes folder expansions, "Full" expansions replace
// the instrument, "Disabled" scans and makes none.
inline const juce::String projectExpansionType { "Disabled" };
inline const juce::String filesOnlyType { "FilesOnly" };
inline const juce::String fullType { "Full" };

// The framework version expansions are checked against.
inline const juce::String playerVersion { "4.1.0" };
} // namespace norvo::ExpansionKeys
