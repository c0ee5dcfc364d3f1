#include "scripting/content/ControlConnection.h"

#include "engine/core/processors/Processor.h"

namespace norvo
{
template <typename Change>
void ControlConnection::write (Change&& change)
{
    const std::lock_guard<std::mutex> sl (writeLock);
    if (batchDepth.load() > 0)
        writtenInBatch = true;

    const bool linkedBefore = writtenPointer != nullptr;
    const auto before = written;
    change();

    // Unlinking what links nothing takes no lock of the gate: a control let go of on an audio
    // thread does so. A module is always published, as another may stand where a deleted one was.
    if (! linkedBefore && writtenPointer == nullptr && written.parameter == before.parameter && written.data == before.data)
        return;

    if (batchDepth.load() > 0)
        heldBack = true;
    else
        publish();
}

void ControlConnection::publish()
{
    // Held while both copies take it, so that neither links a module a builder deleted meanwhile.
    const ModuleJobGate::ScopedJob job (writtenModule);
    auto* module = job.getModule();
    const Indexes next { module != nullptr ? written.parameter : -1, written.data };

    copies.writeEach ([&] (Copy& c, size_t) {
        c.module.set (module);
        c.indexes = next;
    });
}

void ControlConnection::setModule (Processor* module)
{
    write ([&] {
        writtenModule = module;
        writtenPointer = module;

        if (module == nullptr)
            written.parameter = -1;
    });
}

void ControlConnection::setModuleAndParameter (Processor* module, int parameterIndex)
{
    write ([&] {
        writtenModule = module;
        writtenPointer = module;
        written.parameter = module != nullptr ? parameterIndex : -1;
    });
}

void ControlConnection::setParameterIndex (int parameterIndex)
{
    write ([&] { written.parameter = parameterIndex; });
}

void ControlConnection::setDataIndex (int dataIndex)
{
    write ([&] { written.data = dataIndex; });
}

ControlConnection::Batch::Batch (ControlConnection& c, bool& wroteWhole) : connection (c), wrote (wroteWhole)
{
    const std::lock_guard<std::mutex> sl (connection.writeLock);
    connection.batchDepth.fetch_add (1);
}

ControlConnection::Batch::~Batch()
{
    const std::lock_guard<std::mutex> sl (connection.writeLock);

    if (connection.batchDepth.fetch_sub (1) != 1)
        return;

    wrote = std::exchange (connection.writtenInBatch, false);

    if (std::exchange (connection.heldBack, false))
        connection.publish();
}

ModuleJobGate::ScopedJob ControlConnection::holdWrittenModule() const
{
    const std::lock_guard<std::mutex> sl (writeLock);
    return ModuleJobGate::ScopedJob (writtenModule);
}

Processor* ControlConnection::peek() const
{
    return copies.read ([] (const Copy& c) { return c.module.peek(); });
}

ControlConnection::Indexes ControlConnection::getIndexes() const noexcept
{
    return copies.read ([] (const Copy& c) { return c.indexes; });
}
} // namespace norvo
