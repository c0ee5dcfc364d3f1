#pragma once

#include "patchgraph/core/tests/TestNodes.h"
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

/** A controller, a holder and the test namespace. */
class NetworkTest : public ::testing::Test
{
protected:
    NetworkTest() { TestFactory::install(); }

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
