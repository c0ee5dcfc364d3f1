#include "patchgraph/core/DspNetwork.h"

#include "engine/data/VariantBuffer.h"

#include <array>

namespace patchgraph
{
namespace
{
DspNetwork& networkOf (norvo::ApiClass& self)
{
    return static_cast<DspNetwork&> (self);
}
} // namespace

void DspNetwork::processBlock (const juce::var& buffers)
{
    auto* array = buffers.getArray();

    if (array == nullptr)
        return;

    // Check everything first: a refused call reads and writes nothing.
    std::array<norvo::VariantBuffer*, maxBlockChannels> taken {};
    int numTaken = 0;
    int numSamples = -1;

    for (const auto& element : *array)
    {
        if (auto* b = norvo::VariantBuffer::getBuffer (element))
        {
            if (numSamples < 0)
                numSamples = b->getSize();

            if (b->getSize() != numSamples || numTaken == maxBlockChannels)
                return;

            b->checkWritable();
            taken[(size_t) numTaken++] = b;
        }
    }

    // An unprepared network passes a block through untouched, and its room comes with the
    // preparation.
    if (numTaken == 0 || ! isInitialised())
        return;

    // The block holds plain pointers to the samples: a synchronous cable function that gives
    // one of the buffers another length meanwhile gets the script's error, and one that drops
    // them from the script's array leaves them to the block's end.
    std::array<norvo::VariantBuffer::KeptLength, maxBlockChannels> kept;

    for (int i = 0; i < numTaken; ++i)
        kept[(size_t) i].keep (taken[(size_t) i]);

    // A slider pack's buffer, which the audio thread reads meanwhile, is processed aside and
    // stored back inside the pack's edit. The processing itself stays outside the edit: a
    // synchronous cable function may resize the pack, whose data lock is taken before its edit.
    // The room is taken whenever it is free, so a buffer a pack takes meanwhile still goes aside.
    struct TakenRoom
    {
        explicit TakenRoom (DspNetwork& n) : network (n)
        {
            room = n.asideRoom.load (std::memory_order_acquire);

            if (room != nullptr && n.asideRoomTaken.exchange (true, std::memory_order_acquire))
                room = nullptr;
        }

        ~TakenRoom()
        {
            if (room != nullptr)
                network.asideRoomTaken.store (false, std::memory_order_release);
        }

        DspNetwork& network;
        AsideRoom* room = nullptr;
    } held (*this);

    if (held.room == nullptr && norvo::VariantBuffer::needRoomAside (taken.data(), numTaken))
        throw juce::String ("DSP network `" + getId() + "` can't process a slider pack's buffer while another call processes one through it");

    norvo::VariantBuffer::changeSamplesOfEach<maxBlockChannels> (
        taken.data(), numTaken, numSamples,
        [this] (float** channels, int numChannels, int n) {
            BlockData block { channels, nullptr, n, 0, numChannels };
            process (block);
        },
        held.room);
}

void DspNetwork::registerScriptApi()
{
    using A = norvo::ApiClass;

    addFunction ("processBlock", 1, [] (A& self, const juce::var* a) {
        networkOf (self).processBlock (a[0]);
        return juce::var::undefined();
    });

    addFunction ("prepareToPlay", 2, [] (A& self, const juce::var* a) {
        networkOf (self).refuseChangeInsideABlock();
        networkOf (self).prepareToPlay ((double) a[0], (double) a[1]);
        return juce::var::undefined();
    });

    addFunction ("create", 2, [] (A& self, const juce::var* a) {
        networkOf (self).refuseChangeInsideABlock();
        return networkOf (self).createNode (a[0].toString(), a[1].toString());
    });

    addFunction ("createAndAdd", 3, [] (A& self, const juce::var* a) {
        networkOf (self).refuseChangeInsideABlock();
        return networkOf (self).createAndAdd (a[0].toString(), a[1].toString(), a[2]);
    });

    addFunction ("get", 1, [] (A& self, const juce::var* a) { return networkOf (self).get (a[0]); });

    addFunction ("setForwardControlsToParameters", 1, [] (A& self, const juce::var* a) {
        networkOf (self).setForwardControlsToParameters ((bool) a[0]);
        return juce::var::undefined();
    });

    addFunction ("setParameterDataFromJSON", 1, [] (A& self, const juce::var* a) {
        return juce::var (networkOf (self).setParameterDataFromJSON (a[0]));
    });

    addFunction ("createTest", 1, [] (A&, const juce::var*) { return juce::var(); });

    addFunction ("clear", 2, [] (A& self, const juce::var* a) {
        networkOf (self).refuseChangeInsideABlock();
        networkOf (self).clear ((bool) a[0], (bool) a[1]);
        return juce::var::undefined();
    });

    addFunction ("createFromJSON", 2, [] (A& self, const juce::var* a) {
        networkOf (self).refuseChangeInsideABlock();
        return networkOf (self).createFromJSON (a[0], a[1]);
    });

    addFunction ("undo", 0, [] (A& self, const juce::var*) {
        networkOf (self).refuseChangeInsideABlock();
        return juce::var (networkOf (self).undo());
    });
}
} // namespace patchgraph
