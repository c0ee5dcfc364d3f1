/*
 * Checks the ExternalData view, which describes a table, slider pack, audio file, filter or ring
 * buffer by type, data pointer and size, and the display node base that is bound to a ring buffer
 * through such a view. Binding makes the node the buffer's writer, and updateBuffer then writes at
 * the buffer's shared write index and moves it on. The holder at the top supplies real objects for
 * the index arithmetic. Two tests add a second thread, one to hold the data lock and one to write
 * while another node is destroyed.
 */
#include "patchgraph/core/ExternalData.h"
#include "patchgraph/core/NodeDataBase.h"
#include "engine/data/FilterDataObject.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/SimpleRingBuffer.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace patchgraph::test
{
namespace
{
using plexo::ExternalData;
using DataType = ExternalData::DataType;

/** Real objects by type: two tables, three slider packs, one audio file. */
struct TestHolder : public plexo::ExternalDataHolder
{
    // Types without an array here count as 0, so they add nothing to an absolute index.
    int getNumDataObjects (DataType t) const override
    {
        switch (t)
        {
            case DataType::Table: return tables.size();
            case DataType::SliderPack: return packs.size();
            case DataType::AudioFile: return audio.size();
            default: return 0;
        }
    }

    // The JUCE array gives a null pointer for an index out of range, so these getters return null
    // there instead of failing.
    norvo::Table* getTable (int i) override { return tables[i].get(); }
    norvo::SliderPackData* getSliderPack (int i) override { return packs[i].get(); }
    norvo::MultiChannelAudioBuffer* getAudioFile (int i) override { return audio[i].get(); }
    norvo::FilterDataObject* getFilterData (int) override { return nullptr; }
    norvo::SimpleRingBuffer* getDisplayBuffer (int) override { return nullptr; }

    // The arrays share ownership of the objects by reference count. The amounts 2, 3 and 1 are
    // what the absolute index test calculates with.
    TestHolder()
    {
        for (int i = 0; i < 2; ++i)
            tables.add (new norvo::SampleLookupTable());

        for (int i = 0; i < 3; ++i)
            packs.add (new norvo::SliderPackData());

        audio.add (new norvo::MultiChannelAudioBuffer());
    }

    juce::ReferenceCountedArray<norvo::SampleLookupTable> tables;
    juce::ReferenceCountedArray<norvo::SliderPackData> packs;
    juce::ReferenceCountedArray<norvo::MultiChannelAudioBuffer> audio;
};

/** A ring buffer of one channel and the given length, without a property object's limits. */
norvo::SimpleRingBuffer::Ptr makeRing (int length)
{
    norvo::SimpleRingBuffer::Ptr rb (new norvo::SimpleRingBuffer());
    // Removed before the size is set, so that the length asked for is the length the ring gets.
    rb->setPropertyObject (nullptr);
    rb->setRingBufferSize (1, length);
    return rb;
}

// Copies channel 0 in memory order, not in the order of writing, so values that wrapped show up at
// the front. It takes no lock, so no other thread may be writing at that time.
std::vector<float> ringContent (norvo::SimpleRingBuffer& rb)
{
    const auto* d = rb.getChannelPointers()[0];
    return { d, d + rb.getBufferLength() };
}
} // namespace

TEST (ExternalData, TypesAreFoundByClassAndNamed)
{
    norvo::SliderPackData pack;
    norvo::SampleLookupTable table;
    norvo::MultiChannelAudioBuffer audio;
    norvo::FilterDataObject filter;
    norvo::SimpleRingBuffer::Ptr ring (new norvo::SimpleRingBuffer());

    // Null has no type, and numDataTypes stands for that.
    EXPECT_EQ (ExternalData::getDataTypeOf (nullptr), DataType::numDataTypes);
    EXPECT_EQ (ExternalData::getDataTypeOf (&pack), DataType::SliderPack);
    EXPECT_EQ (ExternalData::getDataTypeOf (&table), DataType::Table);
    EXPECT_EQ (ExternalData::getDataTypeOf (&audio), DataType::AudioFile);
    EXPECT_EQ (ExternalData::getDataTypeOf (&filter), DataType::FilterCoefficients);
    EXPECT_EQ (ExternalData::getDataTypeOf (ring.get()), DataType::DisplayBuffer);

    // Names do not simply follow the enum: FilterCoefficients is called "Filters" in the plural,
    // and ConstantLookUp has one spelling for both forms, with a small u.
    const struct
    {
        DataType type;
        bool plural;
        const char* name;
    } names[] = { { DataType::Table, false, "Table" }, { DataType::AudioFile, true, "AudioFiles" }, { DataType::FilterCoefficients, true, "Filters" }, { DataType::DisplayBuffer, false, "DisplayBuffer" }, { DataType::numDataTypes, true, "" }, { DataType::ConstantLookUp, false, "ConstantLookup" }, { DataType::ConstantLookUp, true, "ConstantLookup" } };

    for (const auto& n : names)
        EXPECT_EQ (ExternalData::typeName (n.type, n.plural), n.name);

    EXPECT_EQ (ExternalData::getNumIdentifier (DataType::SliderPack).toString(), "NumSliderPacks");
    EXPECT_EQ (ExternalData::getNumIdentifier (DataType::DisplayBuffer).toString(), "NumDisplayBuffers");
}

TEST (ExternalData, ViewsShowTheDataOfEachType)
{
    norvo::SampleLookupTable table;
    const ExternalData t (&table);
    EXPECT_EQ (t.dataType, DataType::Table);
    EXPECT_EQ (t.numSamples, norvo::SampleLookupTable::tableSize);
    EXPECT_EQ (t.numChannels, 1);
    // For a table the view points straight at the samples, unlike the ring buffer below.
    EXPECT_EQ (t.data, table.getWritePointer());
    EXPECT_EQ (t.obj, &table);

    norvo::SliderPackData pack;
    pack.setNumSliders (5);
    const ExternalData p (&pack);
    EXPECT_EQ (p.numSamples, 5);
    EXPECT_EQ (p.data, pack.getDataBuffer()->getWritePointer());

    norvo::MultiChannelAudioBuffer audio;
    // Nothing is loaded, so the view has its type but no samples and a rate of 0.
    const ExternalData a (&audio);
    EXPECT_EQ (a.dataType, DataType::AudioFile);
    EXPECT_EQ (a.isXYZ, 0);
    EXPECT_EQ (a.numSamples, 0);
    EXPECT_EQ (a.sampleRate, 0.0);

    auto ring = makeRing (8);
    const ExternalData r (ring.get());
    EXPECT_EQ (r.numSamples, 8);
    EXPECT_EQ (r.numChannels, 1);
    // Here the data pointer leads to the array of channel pointers, not to samples, so whoever
    // reads it must cast according to the type.
    EXPECT_EQ (r.data, (void*) ring->getChannelPointers());

    norvo::FilterDataObject filter;
    // A filter view keeps its type although its data pointer is null.
    const ExternalData f (&filter);
    EXPECT_EQ (f.dataType, DataType::FilterCoefficients);
    EXPECT_EQ (f.data, nullptr);

    const ExternalData empty;
    EXPECT_TRUE (empty.isEmpty());
    EXPECT_TRUE (ExternalData (nullptr).isEmpty());
}

TEST (ExternalData, AbsoluteIndexesCountTheTypesBefore)
{
    // An absolute index is the count of all objects of the earlier types plus the index itself:
    // slider pack 0 follows two tables and gets 2, and audio file 1 gets 2 + 3 + 1 = 6. The holder
    // has just one audio file, so the index is not checked against the count.
    TestHolder h;
    EXPECT_EQ (h.getAbsoluteIndex (DataType::Table, 1), 1);
    EXPECT_EQ (h.getAbsoluteIndex (DataType::SliderPack, 0), 2);
    EXPECT_EQ (h.getAbsoluteIndex (DataType::AudioFile, 1), 6);
    EXPECT_EQ (h.getComplexBaseType (DataType::SliderPack, 2), h.packs[2].get());
    EXPECT_EQ (h.getComplexBaseType (DataType::numDataTypes, 0), nullptr);
}

TEST (NodeDataBase, UpdateBufferWrapsAndNeverWritesMoreThanOneRing)
{
    data::display_buffer_base<true> node;
    auto ring = makeRing (8);
    node.bindExternalData (ExternalData (ring.get()), 0);
    ring->write (0.0, 6);
    ASSERT_EQ (ring->getWriteIndex(), 6);

    // Four values starting at index 6 fill cells 6, 7, 0 and 1, and the index becomes (6 + 4) % 8
    // = 2.
    node.updateBuffer (1.0, 4);
    EXPECT_EQ (ringContent (*ring), (std::vector<float> { 1, 1, 0, 0, 0, 0, 1, 1 }));
    EXPECT_EQ (ring->getWriteIndex(), 2);

    // 20 values exceed the ring, so each cell is filled, but the index still moves by the full
    // amount: (2 + 20) % 8 = 6.
    node.updateBuffer (0.5, 20);
    EXPECT_EQ (ringContent (*ring), std::vector<float> (8, 0.5f));
    EXPECT_EQ (ring->getWriteIndex(), 6);

    node.updateBuffer (0.25, 1);
    EXPECT_EQ (ringContent (*ring)[6], 0.25f);
    EXPECT_EQ (ring->getWriteIndex(), 7);

    // A write that meets another thread's writer is skipped, not waited for.
    std::atomic<bool> holding { false }, release { false };
    // Holds the write lock until told to let go. The flag is raised after the lock is taken, so
    // the main thread goes on with the lock surely held.
    std::thread writer ([&] {
        const norvo::SpinReadWriteLock::WriteScope ws (ring->getDataLock());
        holding = true;

        while (! release.load())
            std::this_thread::yield();
    });

    while (! holding.load())
        std::this_thread::yield();

    // Release is set after this call, so an updateBuffer that waited for the lock would hang the
    // test.
    node.updateBuffer (2.0, 4);
    release = true;
    writer.join();
    // With the index at 7, the four values would have gone to cells 7, 0, 1 and 2, so an unchanged
    // cell 0 shows that the write was dropped.
    EXPECT_EQ (ringContent (*ring)[0], 0.5f);
}

TEST (NodeDataBase, ADisplayNodeBecomesTheWriterAndFollowsItsSpecs)
{
    data::display_buffer_base<true> first, second;
    auto a = makeRing (8), b = makeRing (8);

    ProcessSpecs specs;
    specs.sampleRate = 48000.0;
    specs.blockSize = 64;
    specs.numChannels = 2;
    first.prepare (specs);

    // Binding after prepare prepares the buffer again: two channels, its own length.
    first.bindExternalData (ExternalData (a.get()), 0);
    // The ring was made with one channel; the second channel and the sample rate come from the
    // specs given to prepare, before there was any buffer.
    EXPECT_EQ (a->getCurrentWriter(), &first);
    EXPECT_EQ (a->getRequestedClassIndex(), data::display_buffer_base<true>::defaultDisplayClass);
    EXPECT_EQ (a->getNumChannels(), 2);
    EXPECT_EQ (a->getBufferLength(), 8);
    EXPECT_EQ (a->getSamplerate(), 48000.0);

    // Another node takes the buffer over; the first, rebound, leaves the new writer alone.
    second.bindExternalData (ExternalData (a.get()), 0);
    first.bindExternalData (ExternalData (b.get()), 0);
    // When the first node lets go of this buffer it is no longer its writer, so it must not reset
    // the writer to null.
    EXPECT_EQ (a->getCurrentWriter(), &second);
    EXPECT_EQ (b->getCurrentWriter(), &first);

    // An inactive buffer still takes its own writer's values, nobody else's.
    b->setActive (false);
    first.updateBuffer (1.0, 2);
    EXPECT_EQ (b->getWriteIndex(), 2);

    // Bound to something else, it holds no buffer.
    norvo::SampleLookupTable table;
    // A table view has no ring buffer to offer. The node lets go of the old one and, as it was
    // still the writer, leaves it with none.
    second.bindExternalData (ExternalData (&table), 0);
    EXPECT_EQ (second.getRingBuffer(), nullptr);
    EXPECT_EQ (a->getCurrentWriter(), nullptr);
}

TEST (NodeDataBase, AWriterGoingOnAnotherThreadLeavesTheWriterCheckOfABufferItSharesWhole)
{
    // Two display nodes share a module's inactive buffer: one writes on the audio thread, which
    // checks the buffer's writer, while the other, that writer, goes on a network's rebuild.
    auto ring = makeRing (8);
    ring->setActive (false);
    data::display_buffer_base<true> staying;
    staying.bindExternalData (ExternalData (ring.get()), 0);
    auto going = std::make_unique<data::display_buffer_base<true>>();
    // The later binding takes over as writer, so the staying node's values are refused from here
    // on.
    going->bindExternalData (ExternalData (ring.get()), 0);

    std::atomic<bool> started { false }, done { false };
    std::thread audio ([&] {
        started = true;

        // Relaxed order is enough, as the flag carries no other data; the join makes the thread's
        // work visible before the ring is read.
        while (! done.load (std::memory_order_relaxed))
            staying.updateBuffer (0.5, 1);
    });

    while (! started.load())
        std::this_thread::yield();

    // Destroyed while the other thread is comparing the buffer's writer with itself, which is the
    // overlap under test.
    going = nullptr;
    done.store (true, std::memory_order_relaxed);
    audio.join();
    EXPECT_EQ (ring->getCurrentWriter(), nullptr);
    // No writer at all is still not the staying node, so its 0.5 must not get in after the other
    // node has gone either.
    EXPECT_EQ (ringContent (*ring), std::vector<float> (8, 0.0f));
}
} // namespace patchgraph::test
