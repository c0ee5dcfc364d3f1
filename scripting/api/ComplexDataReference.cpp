#include "scripting/api/ComplexDataReference.h"

namespace norvo
{
namespace
{
ComplexDataReference::Factory& factory()
{
    static ComplexDataReference::Factory f;
    return f;
}

// Every follower alive, in any instance. The lock is taken again by a follower made or deleted
// while it hears of a link.
struct SlotFollowers
{
    juce::CriticalSection lock;
    juce::Array<std::pair<MainController*, ComplexDataReference::SlotFollower*>> all;
};

SlotFollowers& slotFollowers()
{
    static SlotFollowers followers;
    return followers;
}
} // namespace

void ComplexDataReference::setFactory (Factory f)
{
    factory() = std::move (f);
}

ComplexDataReference::Factory ComplexDataReference::getFactory()
{
    return factory();
}

juce::var ComplexDataReference::create (ProcessorWithScriptingContent* owner, ComplexDataType t, int index, ProcessorWithExternalData* holder)
{
    if (t == ComplexDataType::Filter || t == ComplexDataType::numDataTypes || factory() == nullptr)
        return {};

    return factory() (owner, t, index, holder);
}

void ComplexDataReference::addSlotFollower (MainController* mc, SlotFollower& f)
{
    auto& followers = slotFollowers();
    const juce::ScopedLock sl (followers.lock);
    followers.all.add ({ mc, &f });
}

void ComplexDataReference::removeSlotFollower (SlotFollower& f)
{
    auto& followers = slotFollowers();
    const juce::ScopedLock sl (followers.lock);
    followers.all.removeIf ([&f] (const auto& e) { return e.second == &f; });
}

void ComplexDataReference::tellSlotFollowers (MainController* mc, ComplexDataUIBase& replaced)
{
    auto& followers = slotFollowers();
    const juce::ScopedLock sl (followers.lock);

    // Only the instance's own followers, whose state its script lock guards; one that hears may
    // make or delete others, so each is looked up again before it is told.
    for (const auto& e : juce::Array (followers.all))
        if (e.first == mc && followers.all.contains (e))
            e.second->slotObjectReplaced (replaced);
}

ComplexDataReference* ComplexDataReference::fromVar (const juce::var& v)
{
    return dynamic_cast<ComplexDataReference*> (v.getObject());
}
} // namespace norvo
