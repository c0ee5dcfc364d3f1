#include "base/ValueTreeReader.h"
#include "base/CheckedJson.h"
#include "base/TextValidation.h"
#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/Mutator.h"

#include <cmath>
#include <set>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

// An interface of the built-in types, nested, with the properties a stored tree carries.
const char* const interfaceScript = "const p = Content.addPanel(\"Panel\", 10, 10);\n"
                                    "p.set(\"width\", 300); p.set(\"height\", 200);\n"
                                    "const k = Content.addKnob(\"Knob\", 5, 5);\n"
                                    "k.set(\"parentComponent\", \"Panel\"); k.set(\"min\", -10); k.set(\"max\", 10);\n"
                                    "k.set(\"mode\", \"Frequency\"); k.setValue(3);\n"
                                    "const b = Content.addButton(\"Button\", 100, 5);\n"
                                    "b.set(\"parentComponent\", \"Panel\"); b.set(\"radioGroup\", 2);\n"
                                    "const l = Content.addLabel(\"Label\", 0, 250);\n"
                                    "l.set(\"text\", \"gr\\u00fc\\u00df\"); l.set(\"bgColour\", 0xFF112233);\n"
                                    "const c = Content.addComboBox(\"Combo\", 0, 300);\n"
                                    "c.set(\"items\", \"one\\ntwo\\nthree\"); c.setValue(2);\n";

juce::MemoryBlock textOf (const juce::String& s)
{
    return { s.toRawUTF8(), s.getNumBytesAsUTF8() };
}

juce::String stringOf (const juce::MemoryBlock& bytes)
{
    return brindle::test::Mutator::textOf (bytes);
}

class MalformedComponentTreeFuzzTest : public ContentTest
{
protected:
    // Every component once, each parent chain ending, and every number a component holds finite.
    void expectSoundInterface (JavascriptMidiProcessor& p, int i)
    {
        std::set<juce::String> names;
        auto& c = content (p);

        for (int n = 0; n < c.getNumComponents(); ++n)
        {
            auto* sc = c.getComponent (n);
            ASSERT_NE (sc, nullptr) << i;
            EXPECT_TRUE (names.insert (sc->getName().toString()).second) << i << ": " << sc->getName().toString();

            int depth = 0;

            for (auto* parent = sc->getParentScriptComponent(); parent != nullptr; parent = parent->getParentScriptComponent())
                ASSERT_LE (++depth, ValueTreeReader::maxDepth + 1) << i;

            const auto value = sc->getValue();

            if (value.isDouble())
            {
                EXPECT_TRUE (std::isfinite ((double) value)) << i << ": " << sc->getName().toString();
            }
        }
    }
};
} // namespace

// Mutated stored trees (as a preset or project brings them) and mutated component JSON (as the
// interface designer hands it over) are read or refused: the interface that results holds every
// component once, in a tree, with finite values, and exports a tree that reads back the same.
TEST_F (MalformedComponentTreeFuzzTest, MutatedTreesAndComponentJsonLeaveASoundInterface)
{
    auto& p = addScript ({ { CB::onInit, interfaceScript } });
    ASSERT_EQ (content (p).getNumComponents(), 5);

    const auto seedTree = content (p).contentPropertyTree.createCopy().toXmlString();
    auto* knob = component (p, "Knob");
    ASSERT_NE (knob, nullptr);
    auto* properties = new juce::DynamicObject();
    const juce::var seedObject (properties);

    for (int n = 0; n < knob->getPropertyTree().getNumProperties(); ++n)
    {
        const auto name = knob->getPropertyTree().getPropertyName (n);
        properties->setProperty (name, knob->getPropertyTree().getProperty (name));
    }

    properties->setProperty ("width", 64);
    properties->setProperty ("height", 48);
    const auto seedJson = juce::JSON::toString (seedObject);

    brindle::test::Mutator mutator (4711);
    int treesRead = 0, objectsRead = 0;

    const auto iterations = brindle::test::fuzzIterations (2000);

    for (int i = iterations; --i >= 0;)
    {
        const auto bytes = mutator.mutate (seedTree);
        juce::String xmlError;

        // Through the reader stored trees go through.
        if (auto xml = parseCheckedXml ((const char*) bytes.getData(), bytes.getSize(), xmlError))
        {
            const auto tree = juce::ValueTree::fromXml (*xml);

            if (tree.isValid())
            {
                ++treesRead;
                content (p).restoreInterfaceData (tree, true);
                expectSoundInterface (p, i);

                // What it now holds reads back as the same components.
                juce::StringArray before, after;

                for (int n = 0; n < content (p).getNumComponents(); ++n)
                    before.add (content (p).getComponent (n)->getName().toString());

                content (p).restoreInterfaceData (content (p).contentPropertyTree.createCopy(), true);

                for (int n = 0; n < content (p).getNumComponents(); ++n)
                    after.add (content (p).getComponent (n)->getName().toString());

                // Stored parents may have moved trees, so the order may change, not the set.
                before.sort (false);
                after.sort (false);
                EXPECT_EQ (after.joinIntoString (","), before.joinIntoString (",")) << i;
            }
        }

        juce::var parsed;
        juce::String error;

        if (parseCheckedJson (stringOf (mutator.mutate (textOf (seedJson))), parsed, error) == JsonFailure::none && parsed.isObject())
        {
            if (auto* target = content (p).getNumComponents() > 0 ? content (p).getComponent (0) : nullptr)
            {
                ++objectsRead;
                target->setPropertiesFromJSON (parsed);
                expectSoundInterface (p, i);
            }
        }
    }

    // Both readers met inputs they took, so the pass did not only meet refusals: one in twenty at
    // least, whatever the number of inputs the pass was given.
    EXPECT_GT (treesRead, iterations / 20);
    EXPECT_GT (objectsRead, iterations / 20);
}
} // namespace norvo::test
