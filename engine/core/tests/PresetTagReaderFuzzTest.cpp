#include "engine/core/controller/PresetTagCache.h"

#include "tests/support/Mutator.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
// Preset starts with the forms the tag reader meets: a declaration, comments, other attributes
// that end in "Tags", escapes, child elements with their own tags.
const char* const seeds[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset Version=\"1.0\" Tags=\"Pad;Warm\" OldTags=\"x\">\n<Child Tags=\"No\"/></Preset>\n",
    "<!-- Tags=\"comment\" -->\n<Preset OldTags='a' Tags='R&amp;B;Lead' Name=\"a &quot;b&quot;\"/>",
    "<Preset\n  Tags = \"Bass;;Deep\"\n  Notes=\"&lt;p&gt;\"><Module Tags=\"deep\"/></Preset>",
    "<Preset>no tags here</Preset>",
};
} // namespace

// Any bytes give the root element's tags or none: the reader never scans past the file, and where
// the text is an XML document whose root carries plain tags, it reads the same tags as an XML parse.
TEST (MalformedPresetTagFuzzTest, AnyFileGivesTheRootsTagsOrNone)
{
    brindle::test::Mutator mutator (108);
    const auto iterations = brindle::test::fuzzIterations (1000);
    juce::TemporaryFile temp (".preset");

    for (int i = 0; i < iterations; ++i)
    {
        const auto bytes = mutator.mutate (juce::String (seeds[mutator.getRandom().nextInt ((int) std::size (seeds))]));
        ASSERT_TRUE (temp.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

        const auto tags = PresetTagCache::readPresetFileTags (temp.getFile());
        const auto text = juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize());

        // A file that is not UTF-8 has no tags; an XML parse would read it with its bad bytes replaced.
        const bool utf8 = juce::CharPointer_UTF8::isValidString ((const char*) bytes.getData(), (int) bytes.getSize());

        if (auto xml = utf8 ? juce::XmlDocument::parse (text) : nullptr; xml != nullptr && xml->hasAttribute ("Tags"))
        {
            const auto value = xml->getStringAttribute ("Tags");

            // Entities (JUCE's parser drops unknown ones) and a document type are where a start-tag
            // scan and a full parse may differ; plain values must agree.
            if (value.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789; ") && value.isNotEmpty()
                && ! text.containsChar ('&') && ! text.contains ("<!DOCTYPE"))
            {
                EXPECT_EQ (tags, juce::StringArray::fromTokens (value, ";", "")) << text;
            }
        }
    }
}
} // namespace norvo
