#include "engine/data/SimpleRingBuffer.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"

#include <benchmark/benchmark.h>

namespace
{
// What an analyser writes per block on the audio thread.
void RingBufferBlockWrite (benchmark::State& state)
{
    norvo::SimpleRingBuffer::Ptr rb = new norvo::SimpleRingBuffer();
    rb->setRingBufferSize (2, 8192);
    const int blockSize = (int) state.range (0);
    juce::AudioSampleBuffer block (2, blockSize);
    block.clear();

    for (auto _ : state)
        rb->write (block, 0, blockSize);

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (RingBufferBlockWrite)->Arg (64)->Arg (512);

// A step sequencer reading one slider per sample.
void SliderPackRead (benchmark::State& state)
{
    norvo::SliderPackData::Ptr p = new norvo::SliderPackData();
    p->setNumSliders (128);
    int i = 0;

    for (auto _ : state)
        benchmark::DoNotOptimize (p->getValue (i++ & 127));
}
BENCHMARK (SliderPackRead);

// The cost of an edit on the thread that makes it: flattening and 512 intersections.
void TableRecompute (benchmark::State& state)
{
    norvo::SampleLookupTable::Ptr t = new norvo::SampleLookupTable();

    for (int i = 1; i < (int) state.range (0); ++i)
        t->addTablePoint ((float) i / (float) state.range (0), 0.5f);

    for (auto _ : state)
        t->fillLookUpTable();
}
BENCHMARK (TableRecompute)->Arg (2)->Arg (16);
} // namespace
