#pragma once

#include "patchgraph/core/tests/TestNodes.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"
#include "engine/core/controller/CodeHandler.h"
#include "engine/core/tests/ControllerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace patchgraph::test
{
/** The error lines the instance's console has received so far. */
inline juce::StringArray consoleErrors (norvo::MainController& mc)
{
    auto& console = mc.getConsoleHandler();
    console.handleAsyncUpdate();

    juce::StringArray texts;

    for (const auto& m : console.getHistory())
        if (m.warningLevel == norvo::MainController::CodeHandler::Error)
            texts.add (m.text);

    return texts;
}

/** A block of `numSamples` whose sample i of channel c is (c + 1) * (i + 1 + offset). */
struct IndexedBlock
{
    IndexedBlock (int numChannels, int numSamples, float offset = 0.0f) : buffer (numChannels, numSamples)
    {
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, (float) (c + 1) * ((float) i + 1.0f + offset));

        data.channels = buffer.getArrayOfWritePointers();
        data.numChannels = numChannels;
        data.numSamples = numSamples;
    }

    float operator() (int c, int i) const { return buffer.getSample (c, i); }

    juce::AudioBuffer<float> buffer;
    BlockData data;
};

/** A controller, a holder and the test namespace. */
class NetworkTest : public ::testing::Test
{
protected:
    NetworkTest()
    {
        TestFactory::install();
        routing::GlobalRoutingManager::obtain (&mc);
    }

    /** A network of the holder, active and prepared for stereo 512-sample blocks at 44.1 kHz. */
    DspNetwork* load (juce::ValueTree root, bool prepare = true)
    {
        auto* n = new DspNetwork (&holder, makeNetworkTree (root[Keys::ID].toString(), root), holder.isPolyphonicHolder());
        holder.addNetwork (n);
        holder.setActiveNetwork (n);

        if (prepare)
        {
            n->setNumChannels (2);
            n->prepareToPlay (44100.0, 512.0);
        }

        return n;
    }

    norvo::test::TestController mc;
    TestHolder holder { mc };
};
} // namespace patchgraph::test
