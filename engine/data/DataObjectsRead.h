#pragma once

#include "engine/core/processors/ProcessorModelHost.h"
#include "engine/data/ComplexDataFactory.h"

#include <optional>

namespace norvo
{
class Processor;

/** A view's read of a module's data objects, on any thread but an audio thread. A script's
    linkTo swaps the module's lists of objects on its thread under the instance's audio lock and
    lets the replaced object go after it: while this lives it holds that lock, so the counts and
    objects read are whole, and an object counted meanwhile outlives the swap. The caller keeps
    the module whole (a job on it, a held module) and the read short, as a block that starts
    meanwhile finds the lock taken and is skipped: an editor is made after it. */
class DataObjectsRead
{
public:
    explicit DataObjectsRead (Processor& module);

    // A holder kept beside a module or by none (a script module's data slots), read under the
    // audio lock of the instance given all the same; a null holder reads nothing.
    DataObjectsRead (ProcessorWithExternalData* holder, ProcessorModelHost* host);

    // Null for a module that holds no data objects.
    ProcessorWithExternalData* getHolder() const noexcept { return holder; }

    int getNumObjects (ComplexDataType t) const;

    // Null outside 0 .. count - 1: a holder that makes objects when asked makes none here.
    ComplexDataUIBase::Ptr holdObject (ComplexDataType t, int index) const;

private:
    ProcessorWithExternalData* const holder;
    std::optional<ScopedModelLock> audioLock;

    JUCE_DECLARE_NON_COPYABLE (DataObjectsRead)
};
} // namespace norvo
