/*
 * Races the removal of a module against the release of the script broadcaster attached to it, for
 * a routing matrix, an equaliser and a sample map. Each round adds a module, attaches a
 * broadcaster by id, then removes the module on a second thread while the script drops its
 * reference. After the rounds, a new module with the same id is changed and its event must reach
 * the script's log.
 */
#include "scripting/api/tests/ScriptBroadcasterTestSupport.h"

#include "engine/core/processors/ModuleJobGate.h"
#include "engine/modules/effects/RoutableProcessor.h"
#include "engine/modules/effects/fx/CurveEq.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/sampler/ModulatorSampler.h"
#include "tests/support/MessageLoop.h"

#include <thread>

namespace norvo::test
{
namespace
{
// Registers the sampler's creator. As the first base of the fixture it is constructed before
// ScriptBroadcasterTest, so the type is known by the time the instance is built.
struct SamplerRegistered
{
    SamplerRegistered() { ModulatorSampler::registerModuleCreator(); }
};

class FollowedModuleEndsTest : private SamplerRegistered,
                               public ScriptBroadcasterTest
{
};
} // namespace

// A builder deletes a module on its own thread while the script lets go of the broadcaster that
// follows it, so each item's end leaves the module's lists beside the deletion: the module goes,
// and a broadcaster attached afterwards to a module of the same id hears it.
TEST_F (FollowedModuleEndsTest, AFollowedModuleDeletedWhileItsItemsEndGoesAndANewOneIsHeard)
{
    struct Case
    {
        const char* name;
        std::function<Processor*()> add;
        const char* attach;
        std::function<void (Processor&)> change;
        const char* heard;
    };

    auto& effects = mc.chain->getEffectChain();
    const Case cases[] = {
        { "the routing matrix", [&] { return addTo<Processor> (effects, EffectTypeIds::SimpleGain, "doomed"); },
          "Globals.b = Engine.createBroadcaster({id: \"m\", args: [\"p\", \"m\"]});\n"
          "Globals.b.attachToRoutingMatrix(\"doomed\", \"src\");",
          [] (Processor& p) { dynamic_cast<RoutableProcessor&> (p).getMatrix().setNumSourceChannels (4); }, "doomed" },
        { "the equaliser", [&] { return addTo<Processor> (effects, EffectTypeIds::CurveEq, "doomed"); },
          "Globals.b = Engine.createBroadcaster({id: \"e\", args: [\"t\", \"v\"]});\n"
          "Globals.b.attachToEqEvents(\"doomed\", \"BandAdded\", \"src\");",
          [] (Processor& p) { dynamic_cast<CurveEq&> (p).addFilterBand (1000.0, 0.0); }, "BandAdded" },
        { "the sample map", [&] { return addTo<Processor> (*mc.chain, SynthTypeIds::StreamingSampler, "doomed"); },
          "Globals.b = Engine.createBroadcaster({id: \"s\", args: [\"e\", \"s\", \"d\"]});\n"
          "Globals.b.attachToSampleMap(\"doomed\", [\"SampleMapChanged\", \"SamplesAddedOrRemoved\"], \"src\");",
          [] (Processor& p) { dynamic_cast<ModulatorSampler&> (p).getSampleMap().clear (juce::sendNotificationAsync); }, "SampleMapChanged" },
    };

    // One function serves the three broadcasters: it takes three arguments, as many as the sample
    // map's, the widest, sends.
    const char* const logger = "Globals.b.addListener(0, \"log\", function(a, b, c) { Globals.log.push([a, b, c]); });\n";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Repeated because the two threads meet at a different point each time.
        for (int round = 0; round < 20; ++round)
        {
            auto* doomed = c.add();
            ASSERT_NE (doomed, nullptr);
            ASSERT_TRUE (run (juce::String (c.attach) + logger).wasOk());

            // The weak reference and the parent chain are taken before the thread starts, since
            // the raw pointer may dangle as soon as removal begins.
            const juce::WeakReference<Processor> weak (doomed);
            auto* chain = dynamic_cast<Chain*> (doomed->getParentProcessor());
            ASSERT_NE (chain, nullptr);

            std::thread builder ([chain, doomed] { chain->getHandler()->remove (doomed, true); });
            // Dropping the global releases the broadcaster while the builder thread may still be
            // inside remove().
            execute (*script, "Globals.b = 0;", "0");
            builder.join();

            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ModuleJobGate::peek (weak) == nullptr; }, 5000));
        }

        auto* fresh = c.add();
        ASSERT_NE (fresh, nullptr);
        ASSERT_TRUE (run (juce::String (c.attach) + logger).wasOk());
        // Emptied after attaching, so that the awaited entry stems from the change below and not
        // from the attachment.
        execute (*script, "Globals.log = [];", "0");
        c.change (*fresh);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().contains (c.heard); }, 5000)) << log();
        // Lets callbacks still queued on the scripting thread finish before their broadcaster is
        // released.
        drainScriptingThread();

        // Here the release comes before the removal, with no race, and the id "doomed" is free
        // again for the next case.
        execute (*script, "Globals.b = 0;", "0");
        dynamic_cast<Chain*> (fresh->getParentProcessor())->getHandler()->remove (fresh, true);
    }
}
} // namespace norvo::test
