#include "tools/screenshot/PngFile.h"

namespace norvo
{
juce::Result writePng (const juce::Image& image, const juce::File& target)
{
    // A name that promises another format would hold PNG data under it.
    if (! target.hasFileExtension ("png"))
        return juce::Result::fail ("cannot write '" + target.getFullPathName() + "': the picture is a PNG file, its name ends in .png");

    if (! target.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write '" + target.getFullPathName() + "': the folder does not exist");

    // Moving the picture over an empty folder would delete the folder.
    if (target.isDirectory())
        return juce::Result::fail ("cannot write '" + target.getFullPathName() + "': it is a folder");

    // Moved over the target only when complete, so a failure keeps the old picture.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream (temp.getFile());
        juce::PNGImageFormat png;

        if (stream.failedToOpen() || ! png.writeImageToStream (image, stream))
            return juce::Result::fail ("cannot write '" + target.getFullPathName() + "': " + stream.getStatus().getErrorMessage());
    }

    if (! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace '" + target.getFullPathName() + "'");

    return juce::Result::ok();
}
} // namespace norvo
