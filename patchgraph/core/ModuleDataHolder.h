#pragma once

#include "engine/data/ExternalDataHolders.h"
#include "patchgraph/core/ExternalData.h"

namespace patchgraph
{
/** A script module's data objects as its networks see them: a slot that names an index takes
    the module's object there, made when missing. When the module puts another object at an
    index, the slots bound to it are told to take the new one.
    Message or scripting thread, as the slots that ask. */
class ModuleDataHolder : public plexo::ExternalDataHolderWithForcedUpdate
{
public:
    explicit ModuleDataHolder (norvo::ProcessorWithDynamicExternalData& moduleData);
    ~ModuleDataHolder() override;

    int getNumDataObjects (DataType t) const override;

    norvo::Table* getTable (int index) override;
    norvo::SliderPackData* getSliderPack (int index) override;
    norvo::MultiChannelAudioBuffer* getAudioFile (int index) override;
    norvo::FilterDataObject* getFilterData (int index) override;
    norvo::SimpleRingBuffer* getDisplayBuffer (int index) override;

private:
    norvo::ProcessorWithDynamicExternalData& data;
};
} // namespace patchgraph
