/*
 * Feeds damaged text to the restore call of a lookup table and a slider pack. The first test uses
 * fixed malformed UTF-8 and compares exports to prove that a refusal changes nothing. The second
 * mutates each object's own export and accepts either outcome, as long as an accepted text leads
 * to an export that restores again.
 */
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"
#include "tests/support/Mutator.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
// Both text forms go through the same entry a stored preset uses.
std::vector<ComplexDataUIBase::Ptr> makeObjects()
{
    SampleLookupTable::Ptr table = new SampleLookupTable();
    table->addTablePoint (0.25f, 0.75f);
    SliderPackData::Ptr pack = new SliderPackData();
    pack->setNumSliders (6);
    pack->setValue (2, 0.5f);
    return { table.get(), pack.get() };
}
} // namespace

TEST (MalformedText, MalformedUtf8IsRefusedAndChangesNothing)
{
    for (auto& object : makeObjects())
    {
        const auto before = object->exportContentAsString();

        // The byte 0xff never occurs in valid UTF-8, so each case is malformed whatever readable
        // characters come before it.
        for (const auto* bytes : { "A\xff", "8.A\xff", "4.AAA\xff", "\xff\xfe" })
        {
            EXPECT_FALSE (object->restoreContentFromString (juce::String::fromUTF8 (bytes, (int) std::strlen (bytes)))) << bytes;
            EXPECT_EQ (object->exportContentAsString(), before);
        }
    }
}

TEST (MalformedText, MutatedTextsRestoreOrAreRefused)
{
    brindle::test::Mutator mutator (40);

    for (auto& object : makeObjects())
    {
        const auto original = object->exportContentAsString();

        for (int i = brindle::test::fuzzIterations (3000); --i >= 0;)
        {
            // Each mutation starts from the first export, so damage doesn't pile up in the text,
            // though the object keeps what earlier accepted texts left in it.
            const auto bytes = mutator.mutate (original);
            const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());

            if (! object->restoreContentFromString (text))
                continue;

            // Whatever was accepted must give a usable object that writes a readable text again.
            EXPECT_TRUE (object->restoreContentFromString (object->exportContentAsString()));
        }
    }
}
} // namespace norvo
