#include "codec/helpers/ValueTreeHelpers.h"

#include "base/ValueTreeReader.h"
#include "base/Base64Text.h"

namespace norvo
{

juce::ValueTree valueTreeFromBase64 (const juce::String& base64Text)
{
    juce::MemoryBlock data;

    if (! Base64Text::decode (base64Text, data))
        return {};

    juce::String error;
    return ValueTreeReader::readGZipped (data, error);
}

juce::String valueTreeToBase64 (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream output;

    {
        // Level 9 with the default window: a zlib stream that starts with 78 DA.
        juce::GZIPCompressorOutputStream gzip (output, 9);
        tree.writeToStream (gzip);
    }

    return output.getMemoryBlock().toBase64Encoding();
}

} // namespace norvo

namespace valuetree
{

bool forEachWhileTrue (const juce::ValueTree& tree, const std::function<bool (juce::ValueTree&)>& function)
{
    auto visited = tree;

    if (! function (visited))
        return false;

    for (auto child : tree)
        if (! forEachWhileTrue (child, function))
            return false;

    return true;
}

} // namespace valuetree
