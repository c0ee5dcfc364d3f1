#pragma once

#include "engine/core/processors/Processor.h"
#include "engine/data/ComplexDataFactory.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"

#include <atomic>
#include <thread>
#include <vector>

namespace norvo::test
{
// What a store writes of a table or a slider pack.
inline juce::String storedTextOf (ComplexDataUIBase* data)
{
    if (auto* table = dynamic_cast<Table*> (data))
        return table->exportAsBase64();

    if (auto* pack = dynamic_cast<SliderPackData*> (data))
        return pack->toBase64();

    return {};
}

struct LinkedSlot
{
    Processor& module;
    ProcessorWithExternalData& data;
    ComplexDataType type;
    int index;
    const juce::Identifier& key;
};

/** Stores and restores the module on this thread while a script's thread links the slot to each
    lender's object in turn; each lender then links its own slot to the spare's, so that the link
    lets the object before go last. Returns what was stored under the key that is none of the
    texts lent. */
inline juce::StringArray storeWhileLinked (const LinkedSlot& s, const std::vector<ProcessorWithExternalData*>& lenders,
                                           ProcessorWithExternalData& spare, const juce::StringArray& lent)
{
    std::atomic<bool> linked { false };
    std::thread scriptThread ([&] {
        for (auto* lender : lenders)
        {
            s.data.linkTo (s.type, *lender, 0, s.index);
            lender->linkTo (s.type, spare, 0, 0);
        }

        linked = true;
    });

    juce::StringArray notLent;

    while (! linked.load())
    {
        const auto tree = s.module.exportAsValueTree();
        const auto stored = tree.getProperty (s.key).toString();

        if (! lent.contains (stored))
            notLent.addIfNotAlreadyThere (stored);

        s.module.restoreFromValueTree (tree);
    }

    scriptThread.join();
    return notLent;
}
} // namespace norvo::test
