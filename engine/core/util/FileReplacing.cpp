/*
 * Fills a temporary file beside the target and swaps it in only after the writer reports success;
 * the stream variant is built on the file variant.
 */
#include "engine/core/util/FileReplacing.h"

namespace norvo
{
bool FileReplacing::replaceWithFile (const juce::File& target, const std::function<bool (const juce::File&)>& writer)
{
    if (target == juce::File() || target.isDirectory() || ! target.getParentDirectory().createDirectory())
        return false;

    // Its destructor tries to delete a leftover temporary file, so a failed writer does not litter
    // the folder.
    juce::TemporaryFile temp (target, temporaryBeside (target));
    return writer (temp.getFile()) && temp.overwriteTargetFileWithTemporary();
}

juce::File FileReplacing::temporaryBeside (const juce::File& target)
{
    const auto name = ".replacing_" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
    return target.getParentDirectory().getNonexistentChildFile (name, target.getFileExtension(), false);
}

bool FileReplacing::replaceWithStream (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writer)
{
    return replaceWithFile (target, [&writer] (const juce::File& temporary) {
        juce::FileOutputStream out (temporary, 16384);

        if (! out.openedOk() || ! writer (out))
            return false;

        // Buffered bytes may fail only when written out, so the status is read after flushing. The
        // stream closes on return, before the swap.
        out.flush();
        return out.getStatus().wasOk();
    });
}
} // namespace norvo
