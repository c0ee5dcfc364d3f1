#include "engine/core/util/FileReplacing.h"

namespace norvo
{
bool FileReplacing::replaceWithFile (const juce::File& target, const std::function<bool (const juce::File&)>& writer)
{
    if (target == juce::File() || target.isDirectory() || ! target.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temp (target);
    return writer (temp.getFile()) && temp.overwriteTargetFileWithTemporary();
}

bool FileReplacing::replaceWithStream (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writer)
{
    return replaceWithFile (target, [&writer] (const juce::File& temporary) {
        juce::FileOutputStream out (temporary, 16384);

        if (! out.openedOk() || ! writer (out))
            return false;

        out.flush();
        return out.getStatus().wasOk();
    });
}
} // namespace norvo
