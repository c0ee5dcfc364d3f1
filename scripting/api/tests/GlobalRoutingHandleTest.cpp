#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/modulators/EventDataModulators.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "patchgraph/core/routing/OSCConnection.h"
#include "scripting/api/ScriptCableTargets.h"
#include "tests/support/MessageLoop.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using Manager = patchgraph::routing::GlobalRoutingManager;

class GlobalRoutingHandleTest : public ScriptChainTest
{
protected:
    GlobalRoutingHandleTest()
    {
        script = &addScript ({ { CB::onInit, "const rm = Engine.getGlobalRoutingManager();\nGlobals.log = [];\nGlobals.errors = [];\n"
                                             "inline function syncLog(v) { Globals.log.push(v); }\n"
                                             "function asyncLog(v) { Globals.log.push(v); }\n" } });
    }

    juce::var run (const juce::String& statements, const juce::String& expression = "0") { return execute (*script, statements, expression); }

    // The log as JSON once it holds n entries. Callbacks on the scripting thread push to it,
    // so it is read under the script lock.
    juce::String logOnce (int n, const char* name = "log")
    {
        const auto size = [&] {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            return global (name).size();
        };

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return size() >= n; }, 5000)) << "waiting for " << n;
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        return juce::JSON::toString (global (name), true);
    }

    bool consoleHas (const juce::String& text)
    {
        return brindle::test::runMessageLoopUntil ([&] {
            for (const auto& m : mc.getConsoleHandler().getHistory())
                if (m.text == text)
                    return true;

            return false;
        });
    }

    template <class TargetType>
    int countTargets (const juce::String& cableId)
    {
        int n = 0;

        for (const auto& t : manager->getCable (cableId)->getTargetList())
            n += dynamic_cast<TargetType*> (t.get()) != nullptr ? 1 : 0;

        return n;
    }

    JavascriptMidiProcessor* script = nullptr;
    Manager::Ptr manager { Manager::obtain (&mc) };
};

// A port nothing is bound to at the moment.
int freePort()
{
    juce::DatagramSocket s;
    s.bindToPort (0, "127.0.0.1");
    return s.getBoundPort();
}
} // namespace

TEST_F (GlobalRoutingHandleTest, ConvertsValuesBetweenItsRangeAndTheCable)
{
    struct Case
    {
        const char* range;
        double sent;
        double normalised;
        double readBackFrom;
        double readBack;
    };

    // Expected values worked out by hand from the range formulas.
    const Case cases[] = {
        { "", 2.0, 1.0, 0.3, 0.3 },
        { "", -1.0, 0.0, 0.0, 0.0 },
        { "c.setRange(0, 100);", 50.0, 0.5, 0.5, 50.0 },
        { "c.setRangeWithStep(0, 10, 3);", 7.0, 0.6, 0.65, 6.0 },
        { "c.setRangeWithStep(0, 1, 0.25);", 0.3, 0.3, 0.3, 0.3 },
        { "c.setRangeWithSkew(0, 100, 25);", 25.0, 0.5, 0.25, 6.25 },
        { "c.setRangeWithSkew(0, 100, 25);", -10.0, 0.0, 0.0, 0.0 },
        { "c.setRangeWithSkew(20, 20000, 20);", 10010.0, 0.5, 0.25, 5015.0 },
        { "c.setRangeWithSkew(20, 20000, 20000);", 10010.0, 0.5, 0.75, 15005.0 },
    };

    int index = 0;

    for (const auto& c : cases)
    {
        const auto id = "range" + juce::String (index++);
        run ("var c = rm.getCable(\"" + id + "\");" + c.range + "c.setValue(" + juce::String (c.sent) + ");");
        EXPECT_NEAR ((double) run ("", "c.getValueNormalised()"), c.normalised, 1e-12) << c.range << c.sent;
        EXPECT_NEAR (manager->getCable (id)->getValue(), c.normalised, 1e-12) << c.range << c.sent;

        run ("c.setValueNormalised(" + juce::String (c.readBackFrom) + ");");
        EXPECT_NEAR ((double) run ("", "c.getValue()"), c.readBack, 1e-9) << c.range << c.readBackFrom;
    }
}

TEST_F (GlobalRoutingHandleTest, AsyncCallbacksGetTheLatestChangedValueOncePerTickAndAFirstValueOfZero)
{
    run ("var c = rm.getCable(\"async\");\nc.registerCallback(asyncLog, AsyncNotification);");
    EXPECT_EQ (logOnce (1), "[0.0]");

    run ("for (i = 1; i <= 10; i++) c.setValue(i / 10);");
    EXPECT_EQ (logOnce (2), "[0.0, 1.0]");

    run ("c.setValue(1); c.setValue(0.5);");
    EXPECT_EQ (logOnce (3), "[0.0, 1.0, 0.5]");

    EXPECT_TRUE ((bool) run ("", "c.deregisterCallback(asyncLog)"));
    EXPECT_FALSE ((bool) run ("", "c.deregisterCallback(asyncLog)"));
}

// A deferred callback hears the handle's value itself, not a float near it: a tenth, and a
// range's end past float's range, arrive whole.
TEST_F (GlobalRoutingHandleTest, AsyncCallbacksGetTheHandlesValueWhole)
{
    const std::pair<const char*, double> cases[] = { { "c.setRange(0, 1);", 0.1 }, { "c.setRange(0, 1e39);", 1e39 } };
    int index = 0;

    for (const auto& [range, sent] : cases)
    {
        const auto id = juce::String (index++);
        run (juce::String ("Globals.log = [];\nvar c = rm.getCable(\"async") + id + "\");\n" + range + "c.registerCallback(asyncLog, AsyncNotification);");
        logOnce (1);
        run ("c.setValue(" + juce::String (sent, 17) + ");");
        logOnce (2);

        const auto value = (double) run ("", "c.getValue()");
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        EXPECT_EQ ((double) global ("log")[1], value) << range;
        EXPECT_NEAR ((double) global ("log")[1] / sent, 1.0, 1e-12) << range;
    }
}

TEST_F (GlobalRoutingHandleTest, SynchronousCallbacksRunOnTheSendingThreadAndOrdinaryFunctionsNeverRun)
{
    // an ordinary function is kept without a word and never called, so the script goes on
    run ("var c = rm.getCable(\"sync\");\nc.registerCallback(asyncLog, SyncNotification);\nc.setValue(0.25);\nc.setValue(0);");
    EXPECT_TRUE (global ("log").isArray() && global ("log").getArray()->isEmpty()) << juce::JSON::toString (global ("log"), true);
    EXPECT_TRUE ((bool) run ("", "c.deregisterCallback(asyncLog)"));
    EXPECT_FALSE ((bool) run ("", "c.deregisterCallback(asyncLog)"));

    run ("c.registerCallback(syncLog, true);\nc.setRange(0, 10);\nc.setValue(4);");
    EXPECT_EQ (juce::JSON::toString (global ("log"), true), "[0.0, 4.0]");

    // A send from another thread reaches the function there, before the send returns.
    std::thread sender ([cable = manager->getCable ("sync")] { cable->sendValueFrom (nullptr, 0.7); });
    sender.join();
    EXPECT_EQ (juce::JSON::toString (global ("log"), true), "[0.0, 4.0, 7.0]");
}

// The script sets the handle's range again and again on its thread while another thread sends into
// the cable: every value the function hears there is the sent one in a range the script set, and a
// send after the last set hears it in the last range.
TEST_F (GlobalRoutingHandleTest, SendsFromAnotherThreadConvertThroughARangeTheScriptSetsWhole)
{
    run ("var c = rm.getCable(\"ranged\");\nc.registerCallback(syncLog, SyncNotification);");
    constexpr int numSets = 2000;
    std::atomic<bool> setting { true };

    // Each range is [k, 3k]: half-way is 2k and the start k, while the start and the end of two
    // ranges set one after the other would meet half-way at an odd number of halves.
    std::thread sender ([&, cable = manager->getCable ("ranged")] {
        for (int i = 0; setting.load() && i < 100000; ++i)
            cable->sendValueFrom (nullptr, i % 2 == 0 ? 0.5 : 0.0);
    });

    for (int k = 1; k <= numSets; ++k)
    {
        const juce::ScopedLock sl (mc.getScriptLock());
        eval (*script, "c.setRange(" + juce::String (k) + ", " + juce::String (3 * k) + ")");
    }

    setting = false;
    sender.join();
    manager->getCable ("ranged")->sendValueFrom (nullptr, 0.5);

    const auto log = global ("log");
    ASSERT_TRUE (log.isArray() && log.size() > 1);
    EXPECT_EQ ((double) log[log.size() - 1], 2.0 * numSets);
    int mixed = 0;

    // in the first range, [0, 1], the sends are 0.5 and 0
    for (const auto& v : *log.getArray())
        mixed += (double) v == 0.5 || std::fmod ((double) v, 1.0) == 0.0 ? 0 : 1;

    EXPECT_EQ (mixed, 0);
}

TEST_F (GlobalRoutingHandleTest, AMacroTargetSetsItsSlotOnceForRepeatedValuesWhenFiltering)
{
    auto* macro = mc.chain->getMacroControlData (0);

    run ("var c = rm.getCable(\"macro\");\nc.connectToMacroControl(0, true, true);\nc.setValue(0.5);");
    EXPECT_FLOAT_EQ (macro->getCurrentValue(), 63.5f);

    macro->setValue (10.0f);
    run ("c.setValue(0.5);");
    EXPECT_FLOAT_EQ (macro->getCurrentValue(), 10.0f);

    run ("c.connectToMacroControl(0, true, false);\nc.setValue(0.5);");
    EXPECT_FLOAT_EQ (macro->getCurrentValue(), 63.5f);
    EXPECT_EQ (countTargets<MacroCableTarget> ("macro"), 1);

    run ("c.connectToMacroControl(1, false, false);");
    EXPECT_EQ (countTargets<MacroCableTarget> ("macro"), 1);

    // The cable keeps its targets once the handle is gone.
    run ("c = undefined;\nrm.getCable(\"macro\").setValue(1);");
    EXPECT_FLOAT_EQ (macro->getCurrentValue(), 127.0f);

    run ("rm.getCable(\"macro\").connectToMacroControl(-1, true, false);");
    EXPECT_EQ (countTargets<MacroCableTarget> ("macro"), 0);
}

// A cable goes on driving a macro from another thread (an OSC receiver's) while the chain whose
// macros it drives goes, as an instance's tree goes before its routing manager: the sends under
// way end before the chain's parts go and later ones find it gone, and a target made on a chain
// that stays still sets its slot.
TEST_F (GlobalRoutingHandleTest, AMacroTargetLeavesAChainThatGoesWhileItSendsAlone)
{
    auto going = std::make_unique<ModulatorSynthChain> (&mc, "Going", 2);
    MacroCableTarget target (going.get(), 0, false);
    std::atomic<bool> stop { false };
    std::atomic<int> sends { 0 };

    std::thread sender ([&] {
        while (! stop.load())
            target.sendValue ((double) (sends.fetch_add (1) % 2));
    });

    // The chain goes only once values arrive, and the sends go on after it.
    for (int i = 0; i < 4000 && sends.load() < 100; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    going.reset();
    const int sentBefore = sends.load();

    for (int i = 0; i < 4000 && sends.load() < sentBefore + 100; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    stop = true;
    sender.join();
    EXPECT_GE (sentBefore, 100);

    MacroCableTarget staying (mc.chain.get(), 0, false);
    staying.sendValue (1.0);
    EXPECT_FLOAT_EQ (mc.chain->getMacroControlData (0)->getCurrentValue(), 127.0f);
}

TEST_F (GlobalRoutingHandleTest, AModuleParameterTargetMapsGlidesAndReportsWhatItCannotFind)
{
    auto* gain = addTo<Processor> (mc.chain->getEffectChain(), EffectTypeIds::SimpleGain, "gain");
    ASSERT_NE (gain, nullptr);

    run ("var c = rm.getCable(\"param\");\nc.connectToModuleParameter(\"gain\", \"Gain\", { MinValue: -24, MaxValue: 0 });\nc.setValue(0.5);");
    EXPECT_FLOAT_EQ (gain->getAttribute (0), -12.0f);

    struct Refusal
    {
        const char* call;
        const char* message;
    };

    const Refusal refusals[] = {
        { "c.connectToModuleParameter(\"nope\", 0, {});", "Can't find module with ID nope" },
        { "c.connectToModuleParameter(\"gain\", \"Loudness\", {});", "Can't find parameter ID Loudness" },
        { "c.connectToModuleParameter(\"gain\", 70000, {});", "Can't find parameter ID 70000" },
    };

    for (const auto& r : refusals)
    {
        run (r.call);
        EXPECT_TRUE (consoleHas (r.message)) << r.call;
        EXPECT_EQ (countTargets<ProcessorParameterTarget> ("param"), 1) << r.call;
    }

    // Ten blocks of 512 samples at 44.1 kHz: each value moves a tenth of the way, one value late.
    const auto tenBlocksMs = 10.0 * 1000.0 * blockSize / sampleRate;
    run ("c.setValue(0);\nc.connectToModuleParameter(\"gain\", 0, { MinValue: 0, MaxValue: 1, SmoothingTime: " + juce::String (tenBlocksMs, 6) + " });");
    EXPECT_EQ (countTargets<ProcessorParameterTarget> ("param"), 1);

    for (const auto expected : { 0.0, 0.0, 0.1, 0.19, 0.271 })
    {
        EXPECT_NEAR (gain->getAttribute (0), expected, 1e-5);
        run ("c.setValue(1);");
    }

    run ("c.connectToModuleParameter(\"gain\", 0, { MinValue: 0, MaxValue: 1, SmoothingTime: -50 });\nc.setValue(0.25);");
    EXPECT_NEAR (gain->getAttribute (0), 0.25, 1e-5);

    run ("c.connectToModuleParameter(\"\", -1, {});");
    EXPECT_EQ (countTargets<ProcessorParameterTarget> ("param"), 0);
}

TEST_F (GlobalRoutingHandleTest, OSCReachesCallbacksOfLiveHandlesAndGoesOutToTheTarget)
{
    const auto sourcePort = freePort();
    juce::DatagramSocket peer;
    ASSERT_TRUE (peer.bindToPort (0, "127.0.0.1"));
    const auto settings = "{ Domain: \"myapp/\", SourcePort: " + juce::String (sourcePort);

    run ("rm.addOSCCallback(\"/volume\", function(sub, v) { Globals.log.push([sub, v]); });\n"
         "rm.addOSCCallback(\"/pair\", function(sub, v) { Globals.log.push([sub, v]); });\n"
         "var gone = Engine.getGlobalRoutingManager();");
    EXPECT_TRUE ((bool) run ("", "rm.connectToOSC(" + settings + " }, function(m) { Globals.errors.push(m); })"));
    EXPECT_EQ (manager->getOSCSettings()->domain, "/myapp");
    EXPECT_FALSE ((bool) run ("", "rm.sendOSCMessage(\"/out\", 1)"));

    run ("gone.addOSCCallback(\"/gone\", function(sub, v) { Globals.log.push(\"gone\"); });\ngone = undefined;");

    juce::OSCSender sender;
    ASSERT_TRUE (sender.connect ("127.0.0.1", sourcePort));
    sender.send ("/myapp/volume", 0.5f);
    sender.send ("/myapp/gone", 1.0f);
    sender.send (juce::OSCMessage ("/myapp/volume"));
    sender.send ("/myapp/vol*", 0.75f);
    sender.send ("/myapp/pair", (juce::int32) 1, juce::String ("x"));
    sender.send ("/myapp/volume", 0.25f);
    EXPECT_EQ (logOnce (3), R"([["/volume", 0.5], ["/pair", [1, "x"]], ["/volume", 0.25]])");

    const char garbage[] = { 'n', 'o', 'p', 'e' };
    juce::DatagramSocket raw;
    raw.write ("127.0.0.1", sourcePort, garbage, 4);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil (
        [&] {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            return global ("errors").getArray()->contains ("OSC parsing error: nope");
        },
        5000));

    EXPECT_TRUE ((bool) run ("", "rm.removeOSCCallback(\"/pair\")"));
    EXPECT_FALSE ((bool) run ("", "rm.removeOSCCallback(\"/pair\")"));
    sender.send ("/myapp/pair", (juce::int32) 2, juce::String ("y"));
    sender.send ("/myapp/volume", 0.125f);
    EXPECT_EQ (logOnce (4), R"([["/volume", 0.5], ["/pair", [1, "x"]], ["/volume", 0.25], ["/volume", 0.125]])");

    const auto withTarget = settings + ", TargetPort: " + juce::String (peer.getBoundPort()) + " }";
    EXPECT_TRUE ((bool) run ("", "rm.connectToOSC(" + withTarget + ", 0)"));
    EXPECT_TRUE ((bool) run ("", "rm.connectToOSC(" + withTarget + ", 0)"));
    EXPECT_TRUE ((bool) run ("", "rm.sendOSCMessage(\"/out\", [1, 2.5, \"x\"])"));

    // The packet built by hand: address, type tags, int 1, float 2.5 (0x40200000), "x".
    const unsigned char expected[] = { '/', 'm', 'y', 'a', 'p', 'p', '/', 'o', 'u', 't', 0, 0, ',', 'i', 'f', 's', 0, 0, 0, 0,
                                       0, 0, 0, 1, 0x40, 0x20, 0, 0, 'x', 0, 0, 0 };
    char packet[256] = {};
    ASSERT_EQ (peer.waitUntilReady (true, 5000), 1);
    ASSERT_EQ (peer.read (packet, (int) sizeof (packet), false), (int) sizeof (expected));
    EXPECT_EQ (std::memcmp (packet, expected, sizeof (expected)), 0);

    // Integers past 32 bits are sent as the nearest int, never as their low 32 bits.
    EXPECT_TRUE ((bool) run ("", "rm.sendOSCMessage(\"/out\", [4294967297, -4294967297])"));
    const unsigned char nearest[] = { '/', 'm', 'y', 'a', 'p', 'p', '/', 'o', 'u', 't', 0, 0, ',', 'i', 'i', 0,
                                      0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0 };
    ASSERT_EQ (peer.waitUntilReady (true, 5000), 1);
    ASSERT_EQ (peer.read (packet, (int) sizeof (packet), false), (int) sizeof (nearest));
    EXPECT_EQ (std::memcmp (packet, nearest, sizeof (nearest)), 0);

    EXPECT_TRUE (errorOf (*script, "rm.sendOSCMessage(\"/out\", {});").contains ("illegal var type for OSC data"));
}

// A sub-address that makes no OSC address with the domain refuses the connection's statement
// with the format's error: the function whose address could not be made hears nothing, and the
// others hear only the messages of their own addresses.
TEST_F (GlobalRoutingHandleTest, AFunctionWhoseAddressCannotBeMadeHearsNoMessages)
{
    const auto sourcePort = freePort();
    run ("rm.addOSCCallback(\"/bad address\", function(sub, v) { Globals.log.push([sub, v]); });\n"
         "rm.addOSCCallback(\"/volume\", function(sub, v) { Globals.log.push([sub, v]); });");
    const auto error = errorOf (*script, "rm.connectToOSC({ Domain: \"myapp\", SourcePort: " + juce::String (sourcePort) + " }, 0);");
    EXPECT_TRUE (error.contains ("OSC format error: encountered characters not allowed in address string.")) << error;

    juce::OSCSender sender;
    ASSERT_TRUE (sender.connect ("127.0.0.1", sourcePort));
    sender.send ("/myapp/other", 0.5f);
    sender.send ("/myapp/volume", 0.25f);
    sender.send ("/myapp/last", 0.75f);
    sender.send ("/myapp/volume", 0.125f);

    // The last message for /volume marks the end of what was sent.
    const auto log = [&] {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        return juce::JSON::toString (global ("log"), true);
    };

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().contains ("0.125"); }, 5000));
    EXPECT_EQ (log(), R"([["/volume", 0.25], ["/volume", 0.125]])");
}

// A cable whose id makes no OSC address with the domain has no OSC output: it sends nothing,
// while the cables around it go out as before, whether it was there before the connection or
// comes after it.
TEST_F (GlobalRoutingHandleTest, ACableWhoseIdMakesNoOSCAddressSendsNothingAndTheOthersGoOut)
{
    for (const bool before : { true, false })
    {
        SCOPED_TRACE (before ? "made before the connection" : "made after it");
        juce::DatagramSocket peer;
        ASSERT_TRUE (peer.bindToPort (0, "127.0.0.1"));
        const auto settings = "{ Domain: \"app\", SourcePort: " + juce::String (freePort()) + ", TargetPort: " + juce::String (peer.getBoundPort()) + " }";
        const juce::String badCable ("var bad = rm.getCable(\"/bad id\");\n");

        const auto error = errorOf (*script, (before ? badCable : juce::String()) + "var good = rm.getCable(\"/g\");\nrm.connectToOSC(" + settings + ", 0);\n"
                                                 + (before ? juce::String() : badCable) + "bad.setValue(0.5);\ngood.setValue(1.0);");
        EXPECT_TRUE (error.isEmpty()) << error;

        // Read until the good cable's 1.0 comes (address "/app/g", tags ",f", the float).
        juce::StringArray addresses;
        const unsigned char one[] = { 0x3f, 0x80, 0, 0 };
        bool sawOne = false;

        while (! sawOne && peer.waitUntilReady (true, 5000) == 1)
        {
            char packet[256] = {};

            if (peer.read (packet, (int) sizeof (packet), false) >= 16)
            {
                addresses.addIfNotAlreadyThere (juce::String (packet));
                sawOne = juce::String (packet) == "/app/g" && std::memcmp (packet + 12, one, 4) == 0;
            }
        }

        EXPECT_TRUE (sawOne);
        EXPECT_EQ (addresses.joinIntoString (" "), "/app/g");
    }
}

TEST_F (GlobalRoutingHandleTest, APortThatIsTakenGivesFalseAndAMessage)
{
    // A plain socket that does not share its port.
    const auto taken = ::socket (AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ASSERT_EQ (::bind (taken, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    socklen_t length = sizeof (address);
    ::getsockname (taken, reinterpret_cast<sockaddr*> (&address), &length);
    const auto port = juce::String (ntohs (address.sin_port));

    EXPECT_FALSE ((bool) run ("", "rm.connectToOSC({ SourcePort: " + port + " }, 0)"));
    EXPECT_TRUE (consoleHas ("Can't receive OSC on 127.0.0.1:" + port));
    ::close (taken);
}

TEST_F (GlobalRoutingHandleTest, EventDataGoesIntoTheSharedTableForItsEventOnly)
{
    struct Heard
    {
        juce::Array<juce::var> values;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Heard)
    } heard;

    manager->getEventDataBroadcaster().addListener (
        heard, [] (Heard& h, juce::uint16 id, juce::uint8 slot, double v) { h.values.add (juce::Array<juce::var> { (int) id, (int) slot, v }); }, false);

    run ("rm.setEventData(5, 17, 0.3);");

    EXPECT_EQ ((double) run ("", "rm.getEventData(5, 1)"), 0.3);
    EXPECT_TRUE (run ("", "rm.getEventData(1029, 1)").isVoid());
    EXPECT_TRUE (run ("", "rm.getEventData(0, 1)").isVoid());
    EXPECT_EQ (manager->getEventDataTable().getValue (5, 1), std::optional<double> (0.3));
    EXPECT_FALSE (manager->getEventDataTable().getValue (6, 1).has_value());
    EXPECT_EQ (heard.values, (juce::Array<juce::var> { juce::Array<juce::var> { 5, 1, 0.3 } }));

    manager->getEventDataBroadcaster().removeListener (heard);

    // A reader in the module tree hears the value for that note and its default for another.
    auto* synth = addChildSynth ("synth");
    auto* reader = addTo<EventDataModulator> (synth->getGainChain(), ModulatorTypeIds::EventDataModulator, "reader");
    ASSERT_NE (reader, nullptr);
    reader->setAttribute (EventDataModulator::SlotIndex, 2.0f, juce::dontSendNotification);
    reader->setAttribute (EventDataModulator::DefaultValue, 0.1f, juce::dontSendNotification);
    run ("rm.setEventData(7, 2, 0.8);");

    NorvoEvent note (NorvoEvent::Type::NoteOn, 60, 100), otherNote (NorvoEvent::Type::NoteOn, 60, 100);
    note.setEventId (7);
    otherNote.setEventId (8);
    EXPECT_FLOAT_EQ (reader->calculateVoiceStartValue (note), 0.8f);
    EXPECT_FLOAT_EQ (reader->calculateVoiceStartValue (otherNote), 0.1f);
}

// A value that is no number would start voices at NaN: the call is an error and the entry and its
// listeners keep what they had. The first row is the control.
TEST_F (GlobalRoutingHandleTest, EventDataThatIsNotAFiniteNumberIsAnErrorAndNotStored)
{
    struct Heard
    {
        int count = 0;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Heard)
    } heard;

    manager->getEventDataBroadcaster().addListener (
        heard, [] (Heard& h, juce::uint16, juce::uint8, double) { ++h.count; }, false);

    const std::pair<const char*, bool> cases[] = {
        { "0.5", true },
        { "Math.sqrt(-1)", false },
        { "1.0 / 0.0", false },
        { "-1.0 / 0.0", false },
    };

    for (const auto& [value, taken] : cases)
    {
        SCOPED_TRACE (value);
        run ("rm.setEventData(12, 4, 0.25);");
        heard.count = 0;

        run (juce::String ("rm.setEventData(12, 4, ") + value + ");");
        EXPECT_EQ (manager->getEventDataTable().getValue (12, 4), std::optional<double> (taken ? 0.5 : 0.25));
        EXPECT_EQ (heard.count, taken ? 1 : 0);
    }

    manager->getEventDataBroadcaster().removeListener (heard);

    // One report for each refused call, the control's call none; they arrive in order.
    const auto reports = [&] {
        int n = 0;

        for (const auto& m : mc.getConsoleHandler().getHistory())
            n += m.text.contains ("Event data must be a finite number") ? 1 : 0;

        return n;
    };

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return reports() >= 3; }));
    EXPECT_EQ (reports(), 3);
}
} // namespace norvo::test

namespace norvo::test
{
// Event data that is no finite number is kept as 0, so that no reader (the script, a voice's
// modulator, an envelope) takes NaN or infinity into the voice's gain; a number past float's
// range reaches the float readers as the largest they hold.
TEST_F (GlobalRoutingHandleTest, EventDataAScriptWritesReachesAVoiceAsAFiniteStartOrNotAtAll)
{
    // A refused value leaves the one before it; a finite value past float's range starts the voice
    // at the reader's default.
    auto* synth = addChildSynth ("synth");
    auto* reader = addTo<EventDataModulator> (synth->getGainChain(), ModulatorTypeIds::EventDataModulator, "reader");
    ASSERT_NE (reader, nullptr);
    reader->setAttribute (EventDataModulator::SlotIndex, 3.0f, juce::dontSendNotification);
    reader->setAttribute (EventDataModulator::DefaultValue, 0.1f, juce::dontSendNotification);

    const struct
    {
        const char* value;
        double stored;
        float voiceStart;
    } cases[] = {
        { "0.75", 0.75, 0.75f },
        { "Math.sqrt(-1)", 0.25, 0.25f },
        { "1e308 * 10", 0.25, 0.25f },
        { "-1e308 * 10", 0.25, 0.25f },
        { "1e300", 1e300, 0.1f },
    };

    NorvoEvent note (NorvoEvent::Type::NoteOn, 60, 100);
    note.setEventId (9);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        run ("rm.setEventData(9, 3, 0.25);");
        run (juce::String ("rm.setEventData(9, 3, ") + c.value + ");");
        EXPECT_EQ ((double) run ("", "rm.getEventData(9, 3)"), c.stored);
        EXPECT_EQ (reader->calculateVoiceStartValue (note), c.voiceStart);
        EXPECT_TRUE (std::isfinite (EventDataSlot { 3, 0.1f }.read (&manager->getEventDataTable(), 9)));
    }
}

TEST_F (GlobalRoutingHandleTest, AScriptReadsWholeValuesWhileTheAudioThreadWritesEventData)
{
    // The audio thread counts up by 0.25 in one slot of one event; every value a script reads is
    // one of those it wrote, never a mix of two, and the last one arrives.
    constexpr int numWrites = 4000;
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        for (int i = 1; i <= numWrites; ++i)
            manager->getEventDataTable().setValue (9, 3, i * 0.25);

        done = true;
    });

    double last = 0.0;
    bool wholeAndRising = true;

    while (! done.load())
    {
        const auto v = run ("", "rm.getEventData(9, 3)");

        if (v.isVoid())
            continue;

        const auto d = (double) v;
        wholeAndRising = wholeAndRising && d >= last && std::fmod (d, 0.25) == 0.0;
        last = d;
    }

    writer.join();
    EXPECT_TRUE (wholeAndRising);
    EXPECT_EQ ((double) run ("", "rm.getEventData(9, 3)"), numWrites * 0.25);
}
} // namespace norvo::test

namespace norvo::test
{
// Another module's audio thread sends to a cable while the module whose script's synchronous
// function hears it goes: the module and its engine go only once no call is inside, and the
// array the calls wrote is left whole, 0, 1, 2...
TEST_F (GlobalRoutingHandleTest, AModuleDeletedWhileACableCallsItsScriptLeavesWhatTheCallsWrote)
{
    const auto cable = manager->getCable ("ending");

    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE (round);
        auto& p = addScript ({ { CB::onInit, "const var shared = [];\n"
                                             "Globals.shared = shared;\n"
                                             "const var ending = Engine.getGlobalRoutingManager().getCable(\"ending\");\n"
                                             "inline function onCable(v) { shared.push(shared.length); if (shared.length > 40) shared.clear(); }\n"
                                             "ending.registerCallback(onCable, SyncNotification);\n" } });

        std::atomic<bool> sending { true };
        std::atomic<int> sends { 0 };
        std::thread host ([&] {
            audio.run ([&] {
                while (sending.load())
                    cable->sendValueFrom (nullptr, (double) (sends.fetch_add (1) % 2));
            });
        });

        deleteWhileItsScriptIsCalled (
            p, [&] { return sends.load() > 200; }, sending, host);
    }
}
} // namespace norvo::test
