#pragma once

#include <juce_core/juce_core.h>

// The children of the embedded "ExternalFiles" tree and the keys of their entries.
namespace norvo::ExternalFileKeys
{
inline const juce::Identifier ExternalFiles { "ExternalFiles" };
inline const juce::Identifier Networks { "Networks" };
inline const juce::Identifier ExternalScripts { "ExternalScripts" };
inline const juce::Identifier FileName { "FileName" };
inline const juce::Identifier Content { "Content" };
inline const juce::Identifier Script { "Script" };
inline const juce::Identifier CustomFonts { "CustomFonts" };
inline const juce::Identifier MarkdownDocs { "MarkdownDocs" };
inline const juce::Identifier WebViewResources { "WebViewResources" };
inline const juce::Identifier DefaultPreset { "DefaultPreset" };
inline const juce::Identifier Data { "Data" };
inline const juce::Identifier FontId { "FontId" };

// A "WebViewResources" entry: the page's id, its folder and index, and per resource its path,
// MIME type and bytes.
inline const juce::Identifier ID { "ID" };
inline const juce::Identifier RelativePath { "RelativePath" };
inline const juce::Identifier IndexFile { "IndexFile" };
inline const juce::Identifier ResourcePath { "path" };
inline const juce::Identifier MimeType { "mime-type" };
inline const juce::Identifier ResourceData { "data" };
} // namespace norvo::ExternalFileKeys
