#pragma once

#include "engine/core/controller/MainController.h"
#include "engine/core/processors/Processor.h"

namespace norvo::fx
{
// Holds the controller's processing lock, when the module lives in a controller, for the few
// instructions that swap what the audio thread reads.
class ScopedProcessingLock
{
public:
    explicit ScopedProcessingLock (Processor& p)
    {
        if (auto* host = p.getModelHost())
            if (auto* mc = host->getMainController())
                lock = &mc->getLock();

        if (lock != nullptr)
            lock->enter();
    }

    ~ScopedProcessingLock()
    {
        if (lock != nullptr)
            lock->exit();
    }

    ScopedProcessingLock (const ScopedProcessingLock&) = delete;
    ScopedProcessingLock& operator= (const ScopedProcessingLock&) = delete;

private:
    juce::CriticalSection* lock = nullptr;
};
} // namespace norvo::fx
