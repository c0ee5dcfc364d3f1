#pragma once

#include "patchgraph/core/ExternalData.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/SimpleRingBuffer.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"

namespace patchgraph::test
{
using DataType = plexo::ExternalData::DataType;

/** The module side of a network: real objects per type; a display buffer asked for one past
    the end is made, as modules with on-demand data do. */
struct TestModuleData : public plexo::ExternalDataHolderWithForcedUpdate
{
    int getNumDataObjects (DataType t) const override
    {
        switch (t)
        {
            case DataType::Table: return tables.size();
            case DataType::SliderPack: return packs.size();
            case DataType::AudioFile: return audio.size();
            case DataType::DisplayBuffer: return buffers.size();
            default: return 0;
        }
    }

    norvo::Table* getTable (int i) override
    {
        if (makesTablesOnDemand && i == tables.size())
            addTables (1);

        return tables[i].get();
    }
    norvo::SliderPackData* getSliderPack (int i) override { return packs[i].get(); }
    norvo::MultiChannelAudioBuffer* getAudioFile (int i) override { return audio[i].get(); }
    norvo::FilterDataObject* getFilterData (int) override { return nullptr; }

    norvo::SimpleRingBuffer* getDisplayBuffer (int i) override
    {
        if (i == buffers.size())
            buffers.add (new norvo::SimpleRingBuffer());

        return buffers[i].get();
    }

    void addTables (int n)
    {
        for (int i = 0; i < n; ++i)
            tables.add (new norvo::SampleLookupTable());
    }

    juce::ReferenceCountedArray<norvo::SampleLookupTable> tables;
    juce::ReferenceCountedArray<norvo::SliderPackData> packs;
    juce::ReferenceCountedArray<norvo::MultiChannelAudioBuffer> audio;
    juce::ReferenceCountedArray<norvo::SimpleRingBuffer> buffers;

    // Tables too are made when asked for one past the end.
    bool makesTablesOnDemand = false;
};
} // namespace patchgraph::test
