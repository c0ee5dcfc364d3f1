#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** One link of the documentation system: a page, folder, anchor, web address, image or icon,
    classified and slugged from its text and, given a documentation root, resolved to its file.
    A plain value; the conversions touch the file system where they name files. Any thread. */
class DocumentationLink
{
public:
    /** Stored in the documentation cache as integers: the numbers are fixed. */
    enum Type : juce::int32
    {
        Invalid = 0,
        Unresolved = 2,
        MarkdownFile = 3,
        Folder = 4,
        PageAnchor = 5,
        WebLink = 6,
        Icon = 7,
        Image = 8,
        SvgImage = 9
    };

    enum Format
    {
        PathAnchorExtra = 0,
        PathAnchor,
        LastPathSegment,
        Path,
        WebSubPath,
        AnchorWithHash,
        AnchorName,
        HtmlPath,
        MarkdownReference,
        MarkdownImageReference,
        IconName,
        FileContent,
        ContentBody,
        FrontMatter
    };

    enum FileKind
    {
        HtmlFile = 0,
        MarkdownSource,
        ImageFile,
        AssetFile
    };

    DocumentationLink() = default;

    /** Classifies the text and, when the root is an existing folder, finds the file it names. */
    DocumentationLink (const juce::File& rootFolder, const juce::String& linkText);

    static juce::String sanitizeName (const juce::String& name);
    static juce::String createUrlSlug (const juce::String& name);

    /** The sanitised name with a leading '/'. */
    static juce::String toUrlPath (const juce::String& name);

    /** The file a path names below the root: mode 1 keeps folders, mode 2 gives a folder's
        readme. A path that leads out of the root names no file. */
    static juce::File resolveFile (const juce::File& root, const juce::String& url, int mode);

    /** "my-page" becomes "My Page". */
    static juce::String prettifyName (const juce::String& slug);

    juce::String toString (Format format, const juce::File& rootToUse = {}) const;
    juce::File toFile (FileKind kind, const juce::File& rootToUse = {}) const;
    bool fileExists (const juce::File& rootToUse) const;

    /** A copy with another anchor ('#' added when missing; empty removes it). */
    DocumentationLink withAnchor (const juce::String& newAnchor) const;

    bool isValid() const noexcept { return type != Invalid; }

    juce::File root;
    Type type = Invalid;
    juce::String rawText;
    juce::String url;
    juce::String anchor;
    juce::String extraString;
    juce::File file;
};
} // namespace norvo
