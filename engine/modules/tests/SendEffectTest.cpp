/*
 * Pushes blocks of ones through a master effect chain and checks what a send adds to the internal
 * buffer of the container it is connected to. A container is found by a one-based index, so tests
 * usually add containers first and sends after them. The signal then takes two separate steps:
 * sendBlock fills the container's buffer, and renderContainer takes that buffer through the
 * container's effects and matrix into an output, leaving it empty. The last test also deletes a
 * container while blocks render.
 */
#include "engine/modules/tests/EffectTestSupport.h"

#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/SendContainer.h"
#include "engine/modules/effects/SendEffect.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace norvo;
using namespace norvo::test;

namespace
{
class SendEffectTest : public EffectChainFixture
{
protected:
    // Returns a reference, so the checks inside can only be EXPECT: gtest's ASSERT macros need a
    // function returning void. The order of calls matters to the tests, as the first container
    // added gets index 1 and the next one index 2.
    SendContainer& addContainer (const juce::String& id)
    {
        auto* factory = chain().getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (EffectTypeIds::SendContainer), id);
        EXPECT_TRUE (chain().getHandler()->add (p, nullptr));
        return *dynamic_cast<SendContainer*> (p);
    }

    // Setting the index looks for the container at once. One that joins the chain after this call
    // is not connected yet, and getConnectedContainer gives null until a new search runs.
    SendEffect& addSend (int sendIndex, float gainDb)
    {
        auto* s = add (new SendEffect (&mc, "Send"));
        s->setAttribute (SendEffect::SendIndex, (float) sendIndex, juce::dontSendNotification);
        s->setAttribute (SendEffect::Gain, gainDb, juce::dontSendNotification);
        return *s;
    }

    // One container block into a cleared stereo output.
    static juce::AudioSampleBuffer renderContainer (SendContainer& c)
    {
        juce::AudioSampleBuffer out (2, blockSize);
        out.clear();
        NorvoEventBuffer events;
        c.renderNextBlock (out, events);
        return out;
    }

    // One block of ones through the master effects; returns what the container received.
    juce::AudioSampleBuffer sendBlock (SendContainer& c)
    {
        auto& target = c.getInternalBuffer();
        // Cleared first, so that nothing left from an earlier block counts as sent. The return
        // copies the buffer, so a result stays valid when later blocks overwrite the container.
        target.clear();
        renderOnes();
        return target;
    }
};
} // namespace

TEST_F (SendEffectTest, FindsTheNthContainerDepthFirstFromTheMasterChain)
{
    auto& first = addContainer ("Reverb Send");
    auto& second = addContainer ("Delay Send");
    auto& send = addSend (2, 0.0f);

    EXPECT_EQ (send.getConnectedContainer(), &second);

    send.setAttribute (SendEffect::SendIndex, 1.0f, juce::dontSendNotification);
    EXPECT_EQ (send.getConnectedContainer(), &first);

    send.setAttribute (SendEffect::SendIndex, 3.0f, juce::dontSendNotification);
    // With two containers, index 3 matches none: the send disconnects instead of keeping the last
    // match, yet the attribute still reads back 3.
    EXPECT_EQ (send.getConnectedContainer(), nullptr);
    EXPECT_FLOAT_EQ (send.getAttribute (SendEffect::SendIndex), 3.0f);
    EXPECT_FLOAT_EQ (sendBlock (first).getMagnitude (0, blockSize), 0.0f);
}

TEST_F (SendEffectTest, SendsTheInputWithItsGainAfterAnEightyMillisecondRamp)
{
    auto& container = addContainer ("Send Container");
    auto& send = addSend (1, -100.0f);

    // Stricter than checking for zeros: JUCE drops this flag as soon as a write pointer is taken,
    // so at -100 dB the buffer is not even touched.
    EXPECT_TRUE (sendBlock (container).hasBeenCleared()) << "-100 dB sends nothing";
    EXPECT_FLOAT_EQ (send.getAttribute (SendEffect::Gain), -100.0f);

    // floor (44100 / 512 * 0.08) = 6 blocks.
    send.setAttribute (SendEffect::Gain, 0.0f, juce::dontSendNotification);
    auto first = sendBlock (container);
    EXPECT_FLOAT_EQ (first.getSample (0, 0), 0.0f);
    // The gain climbs by a sixth per block, so the first block starts at 0 and its last sample is
    // just under 1/6.
    EXPECT_NEAR (first.getSample (1, blockSize - 1), 1.0f / 6.0f, 1.0e-3f);

    // Five more blocks complete the six of the ramp; the next one is at full gain from its first
    // sample.
    for (int i = 1; i < 6; ++i)
        sendBlock (container);

    auto settled = sendBlock (container);
    EXPECT_FLOAT_EQ (settled.getSample (0, 0), 1.0f);
    EXPECT_FLOAT_EQ (settled.getSample (1, blockSize - 1), 1.0f);

    // The send leaves its own signal unchanged.
    EXPECT_FLOAT_EQ (renderOnes().getSample (0, 5), 1.0f);

    // Soft bypass ramps the contribution to 0 within one block.
    send.setSoftBypass (true, true);
    auto fading = sendBlock (container);
    EXPECT_FLOAT_EQ (fading.getSample (0, 0), 1.0f);
    EXPECT_LT (fading.getSample (0, blockSize - 1), 0.01f);
}

TEST_F (SendEffectTest, ChannelOffsetStaysInsideTheContainersChannels)
{
    auto& container = addContainer ("Send Container");
    auto& send = addSend (1, 0.0f);
    // Without smoothing the very first block is at full gain, so sample 10 can be compared with
    // exactly 1.
    send.setAttribute (SendEffect::Smoothing, 0.0f, juce::dontSendNotification);

    container.getMatrix().setNumSourceChannels (4);
    // The matrix's source count sets the size of the internal buffer. This has to hold before the
    // samples below are read, since getSample does not check the channel in release builds.
    ASSERT_EQ (container.getInternalBuffer().getNumChannels(), 4);

    // An offset of 5 is beyond four channels. The stereo pair lands on channels 2 and 3, the last
    // place where both fit (4 - 2 = 2), and channel 0 stays silent.
    send.setAttribute (SendEffect::ChannelOffset, 5.0f, juce::dontSendNotification);
    auto four = sendBlock (container);
    EXPECT_FLOAT_EQ (four.getSample (0, 10), 0.0f);
    EXPECT_FLOAT_EQ (four.getSample (2, 10), 1.0f);
    EXPECT_FLOAT_EQ (four.getSample (3, 10), 1.0f);

    // A one-channel container gets only its first channel written, nothing beyond it.
    container.getMatrix().setNumSourceChannels (1);
    ASSERT_EQ (container.getInternalBuffer().getNumChannels(), 1);
    send.setAttribute (SendEffect::ChannelOffset, 0.0f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (sendBlock (container).getSample (0, 10), 1.0f);
}

TEST_F (SendEffectTest, ContainerMixesThroughItsMatrixAndEmptiesItsBuffer)
{
    auto& container = addContainer ("Send Container");
    auto& matrix = container.getMatrix();
    matrix.setNumAllowedConnections (-1);
    // The straight routes are removed so that the crossed ones are the only way through.
    matrix.removeConnection (0, 0);
    matrix.removeConnection (1, 1);
    ASSERT_TRUE (matrix.addConnection (0, 1));
    ASSERT_TRUE (matrix.addConnection (1, 0));

    auto& internal = container.getInternalBuffer();
    internal.clear();
    // Two different levels make the swap visible: 0.25 goes in on channel 0 and comes out on
    // channel 1, 0.75 the other way round.
    juce::FloatVectorOperations::fill (internal.getWritePointer (0), 0.25f, blockSize);
    juce::FloatVectorOperations::fill (internal.getWritePointer (1), 0.75f, blockSize);

    const auto out = renderContainer (container);

    EXPECT_FLOAT_EQ (out.getSample (0, 3), 0.75f);
    EXPECT_FLOAT_EQ (out.getSample (1, 3), 0.25f);
    EXPECT_TRUE (internal.hasBeenCleared());
    EXPECT_FLOAT_EQ (internal.getSample (0, 3), 0.0f);
}

TEST_F (SendEffectTest, PreparationConnectsASendWhoseContainerCameLater)
{
    auto& send = addSend (1, 0.0f);
    EXPECT_EQ (send.getConnectedContainer(), nullptr);

    auto& container = addContainer ("Send Container");

    // The search takes the iterator lock, so preparation leaves it to the message thread.
    send.prepareToPlay (sampleRate, blockSize);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return send.getConnectedContainer() == &container; }));

    // Stored and restored in attribute order, with the matrix.
    const auto v = send.exportAsValueTree();
    // The gain is stored in decibels: full level is 0 here, where a linear factor would be 1.
    EXPECT_FLOAT_EQ ((float) v[EffectKeys::Gain], 0.0f);
    EXPECT_FLOAT_EQ ((float) v[EffectKeys::Smoothing], 1.0f);

    auto& other = *add (new SendEffect (&mc, "Other"));
    other.restoreFromValueTree (v);
    // No message loop runs in between, so the restore itself has to make the connection, unlike
    // prepareToPlay above.
    EXPECT_EQ (other.getConnectedContainer(), &container);
    EXPECT_FLOAT_EQ (other.getAttribute (SendEffect::Gain), 0.0f);
}

TEST_F (SendEffectTest, EffectsInAContainerFadeTheirWetSignalWithoutADryPart)
{
    auto& container = addContainer ("Send Container");
    auto* g = new GainEffect (&mc, 0.5f);
    ASSERT_TRUE (container.getEffectChain().getHandler()->add (g, nullptr));
    EXPECT_TRUE (g->isInSendContainer());

    auto renderOnesInside = [&] {
        // Filled anew for each block, because rendering the container empties the buffer.
        auto& internal = container.getInternalBuffer();
        juce::FloatVectorOperations::fill (internal.getWritePointer (0), 1.0f, blockSize);
        juce::FloatVectorOperations::fill (internal.getWritePointer (1), 1.0f, blockSize);
        return renderContainer (container);
    };

    g->setBypassed (true, juce::dontSendNotification);
    auto first = renderOnesInside();
    EXPECT_NEAR (first.getSample (0, 0), 0.5f, 1.0e-6f);
    // The fade takes eight blocks, so after one the wet part is at 7/8: 0.5 * 0.875 = 0.4375. A
    // crossfade that added the dry ones would end at 0.4375 + 0.125 = 0.5625.
    EXPECT_NEAR (first.getSample (0, blockSize - 1), 0.5f * 0.875f, 1.0e-3f);

    for (int i = 1; i < 8; ++i)
        renderOnesInside();

    EXPECT_EQ (g->getSoftBypassState(), MasterEffectProcessor::SoftBypassed);
    // Once the fade is over the effect is skipped, so the ones pass at full level, neither halved
    // nor silent.
    EXPECT_FLOAT_EQ (renderOnesInside().getSample (1, 100), 1.0f);
}

// A builder deletes the container on its thread while the audio sends into it: the send reaches
// the container whole or not at all, and once it is gone it sends nowhere.
TEST_F (SendEffectTest, AContainerDeletedElsewhereWhileTheAudioSendsIntoItIsReachedNoMore)
{
    auto* container = &addContainer ("Reverb Send");
    auto& send = addSend (1, 0.0f);
    ASSERT_EQ (send.getConnectedContainer(), container);

    const int before = removeElsewhereWhileBlocksRender (mc, blockSize, [&] { chain().getHandler()->remove (container, true); });
    container = nullptr;

    EXPECT_GE (before, 20);
    EXPECT_EQ (send.getConnectedContainer(), nullptr);

    // A container made afterwards takes the send's signal.
    auto& next = addContainer ("Delay Send");
    // With the first container gone, the new one is number 1, although it was the second to be
    // created.
    send.connectToContainer (1);
    EXPECT_EQ (send.getConnectedContainer(), &next);
    EXPECT_GT (sendBlock (next).getMagnitude (0, blockSize), 0.0f);
}
