/*
 * Sorts the text of a link into a type, a url, an anchor and an extra string, and turns the result
 * into files, paths and page text. The constructor runs its tests in a fixed order, and the first
 * that fits decides the type; with an existing root folder it also looks up the file. After that
 * toString and toFile lean on each other: the text formats read through toFile, while toFile
 * builds the HTML path with toString. File contents are read from disk at each call, and lookups
 * below the root are checked against leaving it.
 */
#include "ui/docs/markdown/DocumentationLink.h"

#include "ui/docs/markdown/MarkdownParser.h"
#include "ui/toolkit/UrlSlug.h"

namespace norvo
{
namespace
{
// The root itself counts as inside, so the path "/" can name the root folder.
bool isInside (const juce::File& root, const juce::File& f)
{
    return f == root || f.isAChildOf (root);
}

// The name slugs of a folder entry: a link written with or without the protection of a leading
// '/' slugs the first segment either way.
bool slugMatches (const juce::String& entryName, const juce::String& segment)
{
    return sanitizeName (entryName) == segment || createUrlSlug (entryName.removeCharacters ("()[]")) == segment;
}

// Slugged paths are lower case with '-' for blanks, so on a file system that tells case apart a
// page named "My Page.md" is only found by comparing the slugs of the folder entries.
juce::File findBySlug (const juce::File& root, const juce::String& path)
{
    auto current = root;

    for (const auto& segment : juce::StringArray::fromTokens (path, "/", ""))
    {
        // An empty segment, as in "a//b" or after a trailing '/', ends the search, and so does a
        // file where a folder is needed.
        if (segment.isEmpty() || ! current.isDirectory())
            return {};

        juce::File match;

        for (const auto& entry : juce::RangedDirectoryIterator (current, false, "*", juce::File::findFilesAndDirectories))
        {
            const auto name = entry.getFile().getFileName();

            // The full name is tried first and, for files only, the name without its extension, so
            // "my-page" finds "My Page.md". The first match wins, so between two entries with the
            // same slug the order of the directory listing decides.
            if (slugMatches (name, segment) || (entry.isDirectory() == false && slugMatches (entry.getFile().getFileNameWithoutExtension(), segment)))
            {
                match = entry.getFile();
                break;
            }
        }

        if (match == juce::File())
            return {};

        current = match;
    }

    return current;
}

// Finds the readme in whatever case it is written. Without one, the returned file does not exist,
// so callers have to test it.
juce::File readmeOf (const juce::File& folder)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.md", juce::File::findFiles))
        if (entry.getFile().getFileName().equalsIgnoreCase ("readme.md"))
            return entry.getFile();

    return folder.getChildFile ("Readme.md");
}

// A missing file, a failed read and invalid UTF-8 all give an empty string. Line ends become "\n",
// which the search for the front matter relies on.
juce::String readText (const juce::File& f)
{
    if (! f.existsAsFile())
        return {};

    juce::MemoryBlock data;

    if (! f.loadFileAsData (data) || ! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data.getData()), (int) data.getSize()))
        return {};

    return juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize()).replace ("\r\n", "\n");
}

// The end of the front matter: just past the "---\n" that closes the opening "---".
int frontMatterEnd (const juce::String& content)
{
    if (! content.startsWith ("---"))
        return -1;

    // The search starts at the line break after the opening dashes, so an empty block is found
    // too. For "---\na: b\n---\nText", close is 8, the next line break is at 12 and the result is
    // 13, the index of 'T'.
    const auto close = content.indexOf (3, "\n---");

    if (close < 0)
        return -1;

    const auto lineEnd = content.indexOfChar (close + 1, '\n');
    // When the closing line is the last one without a line break, the whole text is front matter
    // and the body is empty.
    return lineEnd < 0 ? content.length() : lineEnd + 1;
}
} // namespace

juce::String DocumentationLink::sanitizeName (const juce::String& name)
{
    // The namespace has to be written out: the bare name would find this member and call itself
    // without end.
    return norvo::sanitizeName (name);
}

juce::String DocumentationLink::createUrlSlug (const juce::String& name)
{
    return norvo::createUrlSlug (name);
}

juce::String DocumentationLink::toUrlPath (const juce::String& name)
{
    const auto s = sanitizeName (name);
    // The slash is added only when missing. Code that cuts the first character of a url, such as
    // the HTML path, depends on it.
    return s.startsWithChar ('/') ? s : "/" + s;
}

juce::File DocumentationLink::resolveFile (const juce::File& root, const juce::String& url, int mode)
{
    const auto path = url.startsWithChar ('/') ? url.substring (1) : url;
    auto f = root.getChildFile (path);

    // getChildFile resolves ".." and accepts absolute paths, so the check is made on the resulting
    // file and not on the text.
    if (! isInside (root, f))
        return {};

    // The slug search lists folders on disk, so it runs only when neither the exact name nor its
    // ".md" form exists.
    if (! f.exists() && ! f.withFileExtension (".md").existsAsFile())
        if (const auto bySlug = findBySlug (root, path); bySlug != juce::File())
            f = bySlug;

    // A folder wins over a page of the same name, because this test comes before the ".md" form is
    // tried. Any mode other than 1 gives the readme.
    if (f.isDirectory())
        return mode == 1 ? f : readmeOf (f);

    if (f.existsAsFile())
        return f;

    // This file need not exist; callers check it with existsAsFile.
    return f.withFileExtension (".md");
}

juce::String DocumentationLink::prettifyName (const juce::String& slug)
{
    auto s = slug.replaceCharacter ('-', ' ');
    juce::String result;
    result.preallocateBytes ((size_t) s.getNumBytesAsUTF8());
    bool upper = true;

    for (auto c : s)
    {
        result << juce::String::charToString (upper ? juce::CharacterFunctions::toUpperCase (c) : c);
        // Only the letter after a blank is raised and the others stay as they are: "midi-cc-list"
        // becomes "Midi Cc List".
        upper = c == ' ';
    }

    return result;
}

DocumentationLink::DocumentationLink (const juce::File& rootFolder, const juce::String& linkText)
    : root (rootFolder), rawText (linkText)
{
    // Only an empty text leaves the type at Invalid. Any other text gives a valid link, even when
    // no file is found for it.
    if (linkText.isEmpty())
        return;

    if (linkText.startsWithChar ('#'))
    {
        type = PageAnchor;
        anchor = linkText;
        return;
    }

    if (linkText.startsWith ("http"))
    {
        type = WebLink;
        const auto scheme = linkText.upToFirstOccurrenceOf (":", true, false);
        const auto rest = linkText.fromFirstOccurrenceOf (":", false, false);

        // A colon right after the host that only digits follow is the port, part of the address.
        auto extraStart = rest.indexOfChar (':');
        const auto hostStart = rest.startsWith ("//") ? 2 : 0;
        const auto pathStart = rest.indexOfChar (hostStart, '/');

        if (extraStart >= 0 && (pathStart < 0 || extraStart < pathStart))
        {
            const auto portEnd = pathStart < 0 ? rest.length() : pathStart;
            const auto port = rest.substring (extraStart + 1, portEnd);

            if (port.isNotEmpty() && port.containsOnly ("0123456789"))
                extraStart = rest.indexOfChar (portEnd, ':');
        }

        url = scheme + (extraStart < 0 ? rest : rest.substring (0, extraStart));
        extraString = extraStart < 0 ? juce::String() : rest.substring (extraStart + 1);
        return;
    }

    if (linkText.startsWith ("/images/icon_"))
    {
        type = Icon;
        url = toUrlPath (linkText.upToFirstOccurrenceOf (":", false, false));
        extraString = linkText.fromFirstOccurrenceOf (":", false, false);
        return;
    }

    extraString = linkText.fromFirstOccurrenceOf (":", false, false);
    url = toUrlPath (linkText.upToFirstOccurrenceOf (":", false, false));

    // The extra string is already cut off here, so "/page#sec:50%" gives the url "/page", the
    // anchor "#sec" and the extra "50%".
    if (url.containsChar ('#'))
    {
        anchor = url.fromFirstOccurrenceOf ("#", true, false);
        url = toUrlPath (url.upToFirstOccurrenceOf ("#", false, false));
    }

    const auto hasRoot = root.isDirectory();

    if (rawText.contains (".svg"))
    {
        type = SvgImage;
        file = hasRoot ? resolveFile (root, url, 2) : juce::File();
        return;
    }

    for (auto* ext : { ".jpg", ".JPG", ".gif", ".GIF", ".png", ".PNG" })
    {
        if (url.endsWith (ext))
        {
            type = Image;
            file = hasRoot ? resolveFile (root, url, 2) : juce::File();
            return;
        }
    }

    // Stays so when there is no root folder or nothing below it fits the url.
    type = Unresolved;

    if (! hasRoot)
        return;

    // Mode 1 keeps a folder as a folder; mode 2 would turn it into its readme and hide the
    // difference.
    const auto f = resolveFile (root, url, 1);

    if (f.isDirectory())
    {
        type = Folder;
        file = f;
    }
    else if (f.existsAsFile())
    {
        type = MarkdownFile;
        file = resolveFile (root, url, 2);
    }
}

juce::String DocumentationLink::toString (Format format, const juce::File& rootToUse) const
{
    const auto r = rootToUse.isDirectory() ? rootToUse : root;

    switch (format)
    {
        case PathAnchorExtra: return url + anchor + (extraString.isNotEmpty() ? ":" + extraString : juce::String());
        case PathAnchor: return url + anchor;
        case LastPathSegment: return url.containsChar ('/') ? url.fromLastOccurrenceOf ("/", false, false) : url;
        case Path: return url;
        case WebSubPath: return juce::URL (url).getSubPath();
        case AnchorWithHash: return anchor;
        case AnchorName: return anchor.substring (1);
        case HtmlPath:
        {
            if (type == WebLink)
                return url;

            // The result is relative, without the leading slash: a markdown page "/guide/start"
            // with the anchor "#top" becomes "guide/start.html#top".
            auto s = url;

            if (type == MarkdownFile)
                s << ".html";
            else if (type == Folder)
                s << "/index.html";
            else if (type == Icon)
                s << ".png";

            if (anchor.isNotEmpty() && anchor != "#")
                s << anchor;

            return s.substring (1);
        }
        case MarkdownReference:
        {
            juce::String title;

            if (root.isDirectory())
            {
                // The front matter alone is parsed, as it holds the title. Without "keywords" the
                // last path segment serves: "/my-page" gives "[My Page](/my-page)".
                MarkdownParser p (toString (FrontMatter, root));
                p.parse();
                title = p.getHeaderValue ("keywords");
            }

            if (title.isEmpty())
                title = prettifyName (toString (LastPathSegment));

            return "[" + title + "](" + toString (PathAnchor) + ")";
        }
        case MarkdownImageReference: return "!" + toString (MarkdownReference, rootToUse);
        case IconName: return url.contains ("/images/icon_") ? url.fromFirstOccurrenceOf ("/images/icon_", false, false) : juce::String();
        case FileContent:
        {
            if (type == WebLink || type == Icon)
                return {};

            return readText (toFile (MarkdownSource, r));
        }
        case ContentBody:
        {
            const auto content = toString (FileContent, r);
            // ContentBody and FrontMatter cut at the same index, so front matter followed by body
            // is the full content again.
            const auto end = frontMatterEnd (content);
            return end < 0 ? content : content.substring (end);
        }
        case FrontMatter:
        {
            const auto content = toString (FileContent, r);
            const auto end = frontMatterEnd (content);
            return end < 0 ? juce::String() : content.substring (0, end);
        }
        default: break;
    }

    return {};
}

juce::File DocumentationLink::toFile (FileKind kind, const juce::File& rootToUse) const
{
    // The file found at construction is the link's source: it answers only for what is read
    // from it. A page's HTML goes beside its markdown, never over it.
    if ((kind == MarkdownSource || kind == ImageFile) && file.existsAsFile()
        && (rootToUse == juce::File() || rootToUse.getFullPathName().equalsIgnoreCase (root.getFullPathName())))
        return file;

    // A given root that is not an existing folder is ignored in favour of the link's own.
    const auto r = rootToUse.isDirectory() ? rootToUse : root;

    if (r == juce::File())
        return {};

    const auto inside = [&r] (const juce::String& path) {
        const auto f = r.getChildFile (path);
        return isInside (r, f) ? f : juce::File();
    };

    switch (kind)
    {
        case HtmlFile: return inside (toString (HtmlPath).upToFirstOccurrenceOf ("#", false, false));
        case MarkdownSource:
        {
            const auto f = resolveFile (r, url, 2);

            if (f.existsAsFile())
                return f;

            if (const auto folder = resolveFile (r, url, 1); folder.isDirectory())
                return readmeOf (folder);

            // The raw text has not been slugged, so a file whose name slugging changes can still
            // be found as written.
            if (rawText.containsChar ('.'))
                if (const auto direct = inside (rawText.startsWithChar ('/') ? rawText.substring (1) : rawText); direct.existsAsFile())
                    return direct;

            return f;
        }
        case ImageFile: return inside (url.substring (1));
        // An icon's url carries no extension, so "/images/icon_x" needs ".png" to name its file.
        case AssetFile: return inside ((url.startsWithChar ('/') ? url.substring (1) : url) + (type == Icon ? ".png" : ""));
        default: break;
    }

    return {};
}

// A folder counts as existing only when it has a readme, since the markdown source of a folder is
// that file.
bool DocumentationLink::fileExists (const juce::File& rootToUse) const
{
    if (type == WebLink || type == Icon)
        return false;

    return toFile (MarkdownSource, rootToUse).existsAsFile();
}

// Type, url and file are kept, so no new lookup takes place.
DocumentationLink DocumentationLink::withAnchor (const juce::String& newAnchor) const
{
    auto copy = *this;
    copy.anchor = newAnchor.isEmpty() || newAnchor.startsWithChar ('#') ? newAnchor : "#" + newAnchor;
    return copy;
}
} // namespace norvo
