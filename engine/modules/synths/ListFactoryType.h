/*
 * Builds processors by their position in a list of registered types. Registration adds to the
 * names and the creators together, so an index taken from getTypeNames always picks the matching
 * creator.
 */
#pragma once

#include "engine/core/processors/FactoryType.h"

#include <functional>
#include <vector>

namespace norvo
{

/** A factory type whose types are registered one by one with a function that builds them. */
class ListFactoryType : public FactoryType
{
public:
    using Creator = std::function<Processor*(const juce::String& id)>;

    explicit ListFactoryType (Processor* owner) : FactoryType (owner) {}

    Processor* createProcessor (int typeIndex, const juce::String& id) override
    {
        // A negative index or one past the last registered type gives null instead of a processor.
        if (! juce::isPositiveAndBelow (typeIndex, (int) creators.size()))
            return nullptr;

        return sizeAttributeSlots (creators[(size_t) typeIndex](id));
    }

    const juce::Array<ProcessorEntry>& getTypeNames() const override { return typeNames; }

protected:
    void registerType (const juce::Identifier& type, const juce::String& displayName, Creator creator)
    {
        // The entry's index is the list size before the add, so the first type gets 0 and the
        // second 1.
        typeNames.add ({ type, displayName, typeNames.size() });
        creators.push_back (std::move (creator));
    }

private:
    juce::Array<ProcessorEntry> typeNames;
    std::vector<Creator> creators;
};

} // namespace norvo
