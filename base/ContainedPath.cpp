#include "base/ContainedPath.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace norvo::ContainedPath
{
namespace
{
bool standsOnDisk (const juce::File& f)
{
    struct stat info;
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0;
}

juce::Result leaves (const juce::String& text, const juce::String& why)
{
    return juce::Result::fail ("The path \"" + text + "\" " + why);
}
} // namespace

juce::String realPath (const juce::File& file)
{
    char buffer[PATH_MAX];

    if (::realpath (file.getFullPathName().toRawUTF8(), buffer) == nullptr)
        return {};

    return juce::String::fromUTF8 (buffer);
}

juce::File withExtension (const juce::File& file, const juce::String& extension)
{
    return juce::File (file.getParentDirectory().getFullPathName() + "/" + file.getFileNameWithoutExtension() + "." + extension);
}

bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool liesBelow (const juce::String& path, const juce::String& root)
{
    return root.isNotEmpty() && path.startsWith (root.endsWithChar ('/') ? root : root + "/");
}

juce::Result resolve (const juce::File& folder, const juce::String& text, juce::File& result, Access access)
{
    result = juce::File();

    if (folder == juce::File())
        return juce::Result::fail ("No folder to resolve \"" + text + "\" in");

    const auto path = text.replaceCharacter ('\\', '/');

    if (path.trim().isEmpty())
        return juce::Result::fail ("The path is empty");

    if (path.startsWithChar ('/'))
        return leaves (text, "is absolute");

    if (path.length() > 1 && path[1] == ':')
        return leaves (text, "starts with a drive");

    juce::StringArray steps;

    for (const auto& step : juce::StringArray::fromTokens (path, "/", ""))
    {
        if (step.isEmpty() || step == ".")
            continue;

        if (step != "..")
            steps.add (step);
        else if (steps.isEmpty())
            return leaves (text, "leaves its folder");
        else
            steps.remove (steps.size() - 1);
    }

    if (steps.isEmpty())
        return leaves (text, "names its folder, not a file in it");

    // The folder's own path always starts with a separator, so JUCE never reads a "~" step as home.
    const auto base = folder.getFullPathName();
    const juce::File target (base + (base.endsWithChar ('/') ? "" : "/") + steps.joinIntoString ("/"));

    if (access == Access::write)
    {
        auto existing = target;

        while (existing != folder && existing.getParentDirectory() != existing && ! standsOnDisk (existing))
            existing = existing.getParentDirectory();

        if (existing != folder)
        {
            const auto root = realPath (folder);
            const auto real = realPath (existing);

            // A link that points nowhere would create its target wherever it points.
            if (real.isEmpty() || ! (real == root || liesBelow (real, root)))
                return leaves (text, "runs through a link out of its folder");
        }
    }

    result = target;
    return juce::Result::ok();
}
} // namespace norvo::ContainedPath
