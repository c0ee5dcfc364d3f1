#include "scripting/api/WholeWalk.h"

#include "engine/core/util/CheckedClone.h"
#include "norvoscript/SharedValuesObject.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
// Values another thread writes, as a dialog's: their walk copy is marked, so a walk that read
// them in place shows.
class OrderedValues final : public SharedValuesObject
{
public:
    juce::var exchangeMember (const juce::Identifier& name, const juce::var& v) override
    {
        auto old = getProperty (name);
        juce::DynamicObject::setProperty (name, v);
        return old;
    }

    juce::var readMember (const juce::Identifier& name) const override { return juce::DynamicObject::getProperty (name); }

    juce::DynamicObject::Ptr copyMembers() override
    {
        juce::DynamicObject::Ptr copy (new juce::DynamicObject());
        copy->getProperties() = getProperties();
        copy->setProperty ("copied", true);
        return copy;
    }

    juce::NamedValueSet readMembers() override { return getProperties(); }

    bool accessesInPlace() const override { return false; }
};

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();

    for (const auto& [name, value] : properties)
        o->setProperty (name, value);

    return juce::var (o);
}
} // namespace

// Wherever the values stand in an argument, the walk meets their copy; the argument itself and
// what leads to no values stay as they were, a branch reached twice stays one, and an argument
// that refers to itself comes back for the check to refuse.
TEST (WholeWalk, MeetsTheValuesCopyWhereverTheyStandAndLeavesTheRestAsItWas)
{
    const juce::var values (new OrderedValues());
    values.getDynamicObject()->setProperty ("n", 1);

    const auto plain = object ({ { "list", juce::Array<juce::var> { 1, "two" } } });
    EXPECT_EQ (forWholeWalk (plain).getDynamicObject(), plain.getDynamicObject()) << "nothing to copy";

    const auto untouched = object ({ { "x", 2 } });
    const auto holder = object ({ { "a", juce::Array<juce::var> { values, untouched } }, { "b", untouched }, { "c", values } });
    const auto walked = forWholeWalk (holder);

    ASSERT_NE (walked.getDynamicObject(), holder.getDynamicObject());
    EXPECT_TRUE ((bool) walked["a"][0]["copied"]);
    EXPECT_TRUE ((bool) walked["c"]["copied"]);
    EXPECT_EQ ((int) walked["c"]["n"], 1);
    EXPECT_EQ (walked["a"][1].getDynamicObject(), untouched.getDynamicObject());
    EXPECT_EQ (walked["b"].getDynamicObject(), untouched.getDynamicObject());
    EXPECT_FALSE (holder["a"][0].getDynamicObject()->hasProperty ("copied")) << "the argument is left as it was";

    const auto top = forWholeWalk (values);
    EXPECT_TRUE ((bool) top["copied"]);

    const auto ring = object ({ { "v", values } });
    ring.getDynamicObject()->setProperty ("self", ring);
    const auto walkedRing = forWholeWalk (ring);
    EXPECT_TRUE ((bool) walkedRing["v"]["copied"]);
    EXPECT_TRUE (checkCloneable (walkedRing, "the ring").failed());

    ring.getDynamicObject()->removeProperty ("self");
}
} // namespace norvo::test
