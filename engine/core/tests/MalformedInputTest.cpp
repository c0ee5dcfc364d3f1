/*
 * Feeds damaged input to the readers of module states, value trees and XML texts, and expects a
 * refusal that gives its reason. Helpers build the input from valid data: a tree is written to
 * bytes, altered, and for module states packed into the compressed text that restoreModuleState
 * reads. The fixed cases check the wording of each refusal. The mutation tests ask only that the
 * outcome is either a usable result or a stated error.
 */
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "base/ValueTreeReader.h"
#include "engine/core/tests/ProcessorTestHost.h"
#include "base/TextValidation.h"
#include "tests/support/Mutator.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
// The smallest module that can be created: no children and no attributes, so a restore touches
// only what each Processor has.
class PlainModule : public Processor
{
public:
    PlainModule (ProcessorModelHost* mc, const juce::String& id) : Processor (mc, id) {}

    juce::Identifier getType() const override { return "PlainModule"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    using Processor::getChildProcessor;
    Processor* getChildProcessor (int) override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
};

juce::MemoryBlock treeBytes (const juce::ValueTree& v)
{
    juce::MemoryOutputStream out;
    v.writeToStream (out);
    return out.getMemoryBlock();
}

juce::String moduleStateText (const juce::MemoryBlock& treeData)
{
    juce::MemoryOutputStream mos;

    {
        // The inner scope destroys the compressor before the text is made, because it writes its
        // last data when it goes. Reading the stream earlier would give a cut-off state.
        juce::GZIPCompressorOutputStream zipper (mos, 9);
        zipper.write (treeData.getData(), treeData.getSize());
    }

    // JUCE writes the byte count, a dot and then the encoded characters. The test below forges
    // such a count: two billion bytes announced before four characters.
    return mos.getMemoryBlock().toBase64Encoding();
}

// A module state whose "ID" holds the bytes 41 FF.
juce::MemoryBlock treeWithMalformedId()
{
    // The tree is written with a valid id first and altered afterwards. Replacing one byte keeps
    // the length and the rest of the layout intact, so the id's text is the only thing wrong.
    auto data = treeBytes (juce::ValueTree (ProcessorKeys::Processor).setProperty (ProcessorKeys::ID, "AB", nullptr));
    auto* bytes = static_cast<char*> (data.getData());

    // The terminating zero is part of the match, so the text has to end after "AB". Adding to i,
    // not subtracting from the size, keeps the unsigned bound right for a block shorter than three
    // bytes.
    for (size_t i = 0; i + 2 < data.getSize(); ++i)
        if (bytes[i] == 'A' && bytes[i + 1] == 'B' && bytes[i + 2] == 0)
            bytes[i + 1] = (char) 0xff;

    return data;
}

juce::String repeated (const juce::String& piece, int times)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < times; ++i)
        out << piece;

    return out.toString();
}

juce::Result checkXml (const juce::String& text)
{
    // The length is counted in bytes, not characters, as the two differ for text beyond ASCII.
    return checkXmlText (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace

TEST (MalformedInput, TextsFromOutsideAreRefusedWithTheirReason)
{
    ProcessorTestHost host;
    PlainModule module (&host, "Module");

    const auto restored = restoreModuleState (module, moduleStateText (treeWithMalformedId()));
    EXPECT_TRUE (restored.getErrorMessage().contains ("not valid UTF-8")) << restored.getErrorMessage();
    // The refused state must not have changed the module, so the old id is still there.
    EXPECT_EQ (module.getId(), "Module");

    // A state text whose byte count its characters cannot hold is refused before decoding.
    EXPECT_EQ (restoreModuleState (module, "2000000000.AAAA").getErrorMessage(), "The module state is not valid Base64 text");

    // A string that already holds such bytes never becomes an id.
    module.setId (juce::String::fromUTF8 ("A\xff", 2));
    // The malformed text does not leave the old id in place either: the id becomes empty.
    EXPECT_EQ (module.getId(), "");
    // The counterpart: six bytes that form four valid characters are taken unchanged.
    module.setId (juce::String::fromUTF8 ("gr\xc3\xbc\xc3\x9f", 6));
    EXPECT_EQ (module.getId(), juce::String (juce::CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f")));

    struct Case
    {
        const char* what;
        juce::String xml;
        const char* error;
    };

    // Each text has one defect, and the fragment beside it is matched against the message, so a
    // refusal for another reason fails the test. The first two lie far beyond the limits of 256
    // levels and 4096 attributes.
    const Case cases[] = {
        { "10,000 levels", repeated ("<a>", 10000) + repeated ("</a>", 10000), "nests deeper than 256" },
        { "200,000 attributes", "<a " + repeated ("x=\"1\" ", 200000) + "/>", "more than 4096 attributes" },
        { "malformed UTF-8", juce::String::fromUTF8 ("<a b=\"\xff\"/>", 9), "not valid UTF-8" },
        { "a tag left open", "<a b=\"1", "ends inside a tag" },
        { "a document type left open", "<!DOCTYPE a <b>", "ends inside a tag" },
        { "entities that expand each other", "<!DOCTYPE a [<!ENTITY x \"xx\"><!ENTITY y \"&x;&x;\">]><a>&y;</a>", "declares a document type" },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (checkXml (c.xml).getErrorMessage().contains (c.error)) << c.what << ": " << checkXml (c.xml).getErrorMessage();

    // Self-closing tags, comments, quoted brackets and declarations do not count as levels.
    const auto fine = "<?xml version=\"1.0\"?><!DOCTYPE a PUBLIC \"-//x//a//EN\" \"a.dtd\"><!-- <a><a> --><a t=\"<b>\">" + repeated ("<b/>", 5000) + "<![CDATA[<c>]]></a>";
    // The 5000 tags are siblings, so they would pass the limit of 256 only if each were counted as
    // a level. The document type is accepted because it declares no entities of its own.
    EXPECT_TRUE (checkXml (fine).wasOk()) << checkXml (fine).getErrorMessage();
}

TEST (MalformedInput, MutatedModuleStatesRestoreOrFailCleanly)
{
    ProcessorTestHost host;
    PlainModule source (&host, "Source");
    // Gives the exported state a setting that a test set on purpose before it is mutated.
    source.setBypassed (true, juce::dontSendNotification);
    const auto original = treeBytes (source.exportAsValueTree());
    brindle::test::Mutator mutator (20);

    for (int i = brindle::test::fuzzIterations (3000); --i >= 0;)
    {
        // A new target per round, so that what one damaged state left behind cannot influence the
        // next.
        PlainModule target (&host, "Target");
        const auto input = mutator.mutate (original);
        const auto result = restoreModuleState (target, moduleStateText (input));

        EXPECT_TRUE (result.wasOk() || result.getErrorMessage().isNotEmpty());
        // Checked after success as well as failure: a restore does not take over the id, though
        // the state came from a module named "Source".
        EXPECT_EQ (target.getId(), "Target");
    }
}

TEST (MalformedInput, MutatedTreesAndXmlTextsAreReadOrRefused)
{
    // Text, a list with two types of value and a child with a property give the mutations several
    // kinds of data to hit.
    juce::ValueTree tree ("Root");
    tree.setProperty ("Text", "abc", nullptr).setProperty ("List", juce::Array<juce::var> ({ 1, "two" }), nullptr);
    tree.appendChild (juce::ValueTree ("Child").setProperty ("ID", "x", nullptr), nullptr);
    const auto binary = treeBytes (tree);
    const auto xml = tree.toXmlString();
    brindle::test::Mutator mutator (21);

    for (int i = brindle::test::fuzzIterations (3000); --i >= 0;)
    {
        juce::String error;
        const auto bytes = mutator.mutate (binary);
        const auto read = ValueTreeReader::read (bytes.getData(), bytes.getSize(), error);
        EXPECT_TRUE (read.isValid() || error.isNotEmpty());

        const auto text = mutator.mutate (xml);
        // Both readers report through the same string. Without this reset, a message from the tree
        // reader would let the XML check pass with neither an element nor an error.
        error = {};
        const auto element = parseCheckedXml (static_cast<const char*> (text.getData()), text.getSize(), error);
        EXPECT_TRUE (element != nullptr || error.isNotEmpty());
    }
}
} // namespace norvo::test
