#include "frontend/FrontendProcessor.h"
#include "tests/support/Mutator.h"

#include <gtest/gtest.h>

namespace
{
juce::String repeated(const juce::String& piece, int times)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < times; ++i)
        out << piece;

    return out.toString();
}

// A blob as a host stores it: the magic number, the byte count and the XML text.
juce::MemoryBlock blobOf(const juce::String& xml)
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt((int)xml.getNumBytesAsUTF8() + 1);
    out.write(xml.toRawUTF8(), xml.getNumBytesAsUTF8() + 1);
    return out.getMemoryBlock();
}
} // namespace

TEST(HostState, RefusedStatesSayWhyAndChangeNothing)
{
    norvo::FrontendProcessor processor;
    const auto before = processor.getStateTree();

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
        const char* error;
    };

    const Case cases[] = {
        { "10,000 levels of XML", blobOf("<ControlData>" + repeated("<a>", 10000) + repeated("</a>", 10000) + "</ControlData>"),
          "nests deeper than 256 levels" },
        { "200,000 attributes", blobOf("<ControlData " + repeated("x=\"1\" ", 200000) + "/>"), "more than 4096 attributes" },
        { "malformed UTF-8", blobOf(juce::String::fromUTF8("<ControlData Version=\"\xff\"/>", 26)), "not valid UTF-8" },
        { "another tree", blobOf("<SomethingElse/>"), "holds no ControlData tree" },
        { "no state at all", juce::MemoryBlock("not a state", 11), "not a state this plug-in saves" },
    };

    for (const auto& c : cases)
    {
        const auto result = processor.restoreState(c.blob.getData(), (int)c.blob.getSize());

        EXPECT_TRUE(result.getErrorMessage().contains(c.error)) << c.what << ": " << result.getErrorMessage();
        EXPECT_TRUE(processor.getStateTree().isEquivalentTo(before)) << c.what;
    }
}

TEST(HostState, MutatedStatesRestoreOrAreRefused)
{
    norvo::FrontendProcessor source;
    juce::MemoryBlock blob;
    source.getStateInformation(blob);

    norvo::FrontendProcessor target;
    brindle::test::Mutator mutator(70);

    for (int i = brindle::test::fuzzIterations(3000); --i >= 0;)
    {
        const auto before = target.getStateTree();
        const auto input = mutator.mutate(blob);
        const auto result = target.restoreState(input.getData(), (int)input.getSize());

        if (result.failed())
        {
            EXPECT_TRUE(target.getStateTree().isEquivalentTo(before)) << result.getErrorMessage();
        }
    }
}

TEST(HostState, MacrosTheInterfaceNamesTravelWithTheState)
{
    juce::MemoryBlock withMacros, without;

    {
        norvo::FrontendProcessor processor;
        auto& chain = dynamic_cast<norvo::ModulatorSynthChain&>(*processor.getMainSynthChain());
        chain.getMacroControlData(2)->setValue(42.0f);
        processor.getStateInformation(without);

        processor.setFrontendMacrosEnabled(true);
        processor.getStateInformation(withMacros);
    }

    norvo::FrontendProcessor restored;
    restored.setFrontendMacrosEnabled(true);
    auto& chain = dynamic_cast<norvo::ModulatorSynthChain&>(*restored.getMainSynthChain());

    restored.setStateInformation(without.getData(), (int)without.getSize());
    EXPECT_EQ(chain.getMacroControlData(2)->getCurrentValue(), 0.0f);

    restored.setStateInformation(withMacros.getData(), (int)withMacros.getSize());
    EXPECT_EQ(chain.getMacroControlData(2)->getCurrentValue(), 42.0f);
}
