#include "codec/helpers/ValueTreeHelpers.h"

#include "base/ValueTreeReader.h"
#include "base/Base64Text.h"

#include <vector>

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
    // Each level walks a copy of its children taken right after its own node was visited: the
    // function may add, remove or move nodes, and a tree built in memory may nest deeper than
    // any stack allows.
    struct Level
    {
        std::vector<juce::ValueTree> children;
        size_t next = 0;
    };

    std::vector<Level> levels;

    auto visit = [&] (const juce::ValueTree& node) {
        auto visited = node;

        if (! function (visited))
            return false;

        Level level;
        level.children.reserve ((size_t) node.getNumChildren());

        for (auto child : node)
            level.children.push_back (child);

        levels.push_back (std::move (level));
        return true;
    };

    if (! visit (tree))
        return false;

    while (! levels.empty())
    {
        auto& level = levels.back();

        if (level.next == level.children.size())
        {
            levels.pop_back();
            continue;
        }

        const auto child = level.children[level.next++];

        if (! visit (child))
            return false;
    }

    return true;
}

} // namespace valuetree
