#include "codec/helpers/ValueTreeHelpers.h"

#include <gtest/gtest.h>

namespace
{

TEST (ValueTreeHelpers, Base64TextBecomesATreeOrNothing)
{
    juce::ValueTree tree ("Preset");
    tree.setProperty ("Gain", 0.5, nullptr);
    tree.appendChild (juce::ValueTree ("Module"), nullptr);
    EXPECT_TRUE (norvo::valueTreeFromBase64 (norvo::valueTreeToBase64 (tree)).isEquivalentTo (tree));

    juce::MemoryBlock notATree ("plain bytes", 11);

    // A count the characters cannot hold is refused before anything is allocated for it.
    for (const auto& text : { juce::String(), juce::String ("no count prefix"), juce::String ("12.***"),
                              notATree.toBase64Encoding(), juce::String ("2000000000.AAAA") })
        EXPECT_FALSE (norvo::valueTreeFromBase64 (text).isValid()) << text;
}

TEST (ValueTreeHelpers, VisitStopsAtTheFirstFalse)
{
    juce::ValueTree root ("Root");
    juce::ValueTree first ("First"), stop ("Stop"), later ("Later");
    first.appendChild (juce::ValueTree ("FirstChild"), nullptr);
    stop.appendChild (juce::ValueTree ("StopChild"), nullptr);
    root.appendChild (first, nullptr);
    root.appendChild (stop, nullptr);
    root.appendChild (later, nullptr);

    juce::StringArray visited;
    const auto completed = valuetree::forEachWhileTrue (root, [&] (juce::ValueTree& t) {
        visited.add (t.getType().toString());
        return t.getType() != juce::Identifier ("Stop");
    });

    EXPECT_FALSE (completed);
    EXPECT_EQ (visited.joinIntoString (","), "Root,First,FirstChild,Stop");
    EXPECT_TRUE (valuetree::forEachWhileTrue (root, [] (juce::ValueTree&) { return true; }));
    EXPECT_THROW (valuetree::forEachWhileTrue (root, {}), std::bad_function_call);
}

} // namespace
