#pragma once

#include "engine/core/processors/Processor.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace norvo::test
{
/** Stands for a view that listens for a module's deletion: counts what it hears, notes whether
    it heard it off the message thread, and the parent the module had then. */
struct HearsTheDeletion : public Processor::DeleteListener
{
    void processorDeleted (Processor* p) override
    {
        ++told;
        parentWhenTold = p->getParentProcessor();

        if (! juce::MessageManager::existsAndIsCurrentThread())
            toldElsewhere = true;
    }

    std::atomic<int> told { 0 };
    std::atomic<bool> toldElsewhere { false };
    std::atomic<Processor*> parentWhenTold { nullptr };
};
} // namespace norvo::test
