/*
 * Tests the OSC link of the global routing manager over real UDP sockets on the loopback
 * interface. Incoming packets come from oscsend, a raw socket or a direct call to the receiver,
 * and set cables whose Recorder targets write into an Inbox. Outgoing cable values are read from
 * oscdump or from a plain socket. Delivery happens on the receive thread, so tests wait for a text
 * to arrive before they check it, and they prove that something did not arrive by sending a later
 * message and waiting for that. The last tests replace or release the link while other threads
 * still use it.
 */
#include "patchgraph/core/routing/OSCConnection.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "tests/support/Mutator.h"

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace patchgraph::test
{
namespace
{
using Manager = routing::GlobalRoutingManager;

// What arrives on the receive thread, waited for by the test thread.
struct Inbox
{
    void add (const juce::String& s)
    {
        {
            const std::lock_guard<std::mutex> sl (mutex);
            items.add (s);
        }

        // Notified after the lock is released, so that the woken thread can take the mutex at
        // once.
        arrived.notify_all();
    }

    // Waits until an item contains the text; the limit only guards against a lost packet.
    bool waitFor (const juce::String& text, int limitMs = 10000)
    {
        std::unique_lock<std::mutex> sl (mutex);
        // The condition is checked before the first wait, so an item that arrived before the call
        // counts as well. The result is false once the limit has passed without a match.
        return arrived.wait_for (sl, std::chrono::milliseconds (limitMs), [&] { return containsUnlocked (text); });
    }

    // The receiver thread adds while the test reads, so every read takes the lock.
    bool contains (const juce::String& text)
    {
        const std::lock_guard<std::mutex> sl (mutex);
        return containsUnlocked (text);
    }

    // The caller must hold the mutex. waitFor calls this from its condition with the lock already
    // taken, and std::mutex can't be locked twice by one thread.
    bool containsUnlocked (const juce::String& text) const
    {
        for (const auto& s : items)
            if (s.contains (text))
                return true;

        return false;
    }

    // Returns a copy made under the lock, so the caller can go through it while the receive thread
    // adds more.
    juce::StringArray all()
    {
        const std::lock_guard<std::mutex> sl (mutex);
        return items;
    }

    std::mutex mutex;
    std::condition_variable arrived;
    juce::StringArray items;
};

// Detaches itself first as it goes, as every target class does: the receive thread may be
// delivering to it meanwhile.
struct Recorder : public Manager::CableTargetBase
{
    // Attaching already delivers the cable's current value, so inbox and name have to be set
    // before it; they are, as members are initialised before the body runs. Without a cable the
    // recorder attaches to nothing.
    Recorder (Inbox& i, const juce::String& n, Manager::Cable::Ptr c = nullptr) : inbox (i), name (n), cable (std::move (c))
    {
        if (cable != nullptr)
            cable->attachTarget (this);
    }

    ~Recorder() override
    {
        if (cable != nullptr)
            cable->detachTarget (this);
    }

    // The four decimals are part of the texts that the tests wait for: 0.5 on /cutoff becomes
    // "/cutoff=0.5000".
    void sendValue (double v) override { inbox.add (name + "=" + juce::String (v, 4)); }
    juce::String getDisplayId() const override { return name; }

    Inbox& inbox;
    const juce::String name;
    // Holding the cable by its counted pointer keeps it alive until the destructor has detached
    // from it.
    const Manager::Cable::Ptr cable;
};

// Binding to port 0 lets the system choose a port. The socket closes on return, which leaves the
// number for the receiver or peer to bind.
int freePort()
{
    juce::DatagramSocket s;
    s.bindToPort (0, "127.0.0.1");
    return s.getBoundPort();
}

// The arguments are the OSC address, the type tags and then the values. True means that the tool
// started, ended within 10 seconds and returned 0; as UDP has no reply, it doesn't mean that the
// packet was received.
bool oscsend (int port, juce::StringArray arguments, const juce::String& host = "127.0.0.1")
{
    juce::StringArray command { "oscsend", host, juce::String (port) };
    command.addArray (arguments);
    juce::ChildProcess p;
    return p.start (command) && p.waitForProcessToFinish (10000) && p.getExitCode() == 0;
}

// An OSC packet: the address and type tags padded to four bytes, then big-endian arguments.
juce::MemoryBlock oscPacket (const juce::String& address, const juce::String& tags, std::initializer_list<juce::uint32> arguments)
{
    juce::MemoryOutputStream out;

    for (const auto& text : { address, "," + tags })
    {
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());

        // Writes one to four zeros, so a text whose length is already a multiple of four still
        // gets its terminator. "/synth/cutoff" has 13 bytes and gets 3 zeros, ",f" has 2 and gets
        // 2.
        for (auto n = 4 - (int) (text.getNumBytesAsUTF8() % 4); --n >= 0;)
            out.writeByte (0);
    }

    for (auto a : arguments)
        out.writeIntBigEndian ((int) a);

    return out.getMemoryBlock();
}

// Copies the bit pattern instead of converting the value: 0.5 becomes 0x3F000000, not 0. memcpy
// does this without breaking the aliasing rules.
juce::uint32 floatBits (float f)
{
    juce::uint32 bits;
    std::memcpy (&bits, &f, sizeof (bits));
    return bits;
}

class OSCLoopbackTest : public NetworkTest
{
protected:
    OSCLoopbackTest() : inPort (freePort()), outPort (freePort())
    {
        // The domain is written without its leading slash and with a trailing one, while the tests
        // send to /synth, so they depend on it being normalised.
        auto json = juce::JSON::parse (R"({ "Domain": "synth/", "Parameters": { "/range": { "MinValue": 0, "MaxValue": 100 },
                                                     "/inverted": { "MinValue": 0, "MaxValue": 100, "Inverted": true },
                                                     "/stepped": { "MinValue": 0, "MaxValue": 100, "StepSize": 10, "Inverted": true } } })");
        // The ports are chosen at run time, so they are added to the parsed object instead of
        // standing in the text.
        json.getDynamicObject()->setProperty ("SourcePort", inPort);
        json.getDynamicObject()->setProperty ("TargetPort", outPort);
        settings = new OSCConnectionData (json);

        // The last id has no slash. Its cable exists beside /cutoff, so that a test can show that
        // OSC messages don't reach it.
        for (const auto& id : { "/cutoff", "/xy[0]", "/xy[1]", "/range", "cutoff" })
            recorders.add (new Recorder (inbox, id, manager().getCable (id)));
    }

    // The receive thread may report until the instance goes, after the fixture's members.
    Manager::OSCErrorFunction toErrors()
    {
        // The lambda holds its own shared pointer, so the inbox for errors lives as long as the
        // error function does, even when the fixture's members are gone.
        return [e = errors] (const juce::String& text) { e->add (text); };
    }

    Manager& manager() { return *dynamic_cast<Manager*> (mc.getGlobalRoutingManager()); }

    const int inPort, outPort;
    OSCConnectionData::Ptr settings;
    Inbox inbox;
    std::shared_ptr<Inbox> errors = std::make_shared<Inbox>();
    // Declared after inbox, so the recorders are destroyed first and can still write to it until
    // they have detached.
    juce::OwnedArray<Recorder> recorders;
};
} // namespace

TEST (OSCConnectionDataTest, WrongTypesTakeTheDefaultsAndTheDomainIsNormalised)
{
    struct Case
    {
        const char* json;
        const char* domain;
        int sourcePort, targetPort;
        bool receiveOnly;
    };

    // An array for a port, a text for a port, a number for a text and the port 70000, past the
    // 65535 of UDP, all give the default. Without a usable target port the value is -1 and the
    // link only receives.
    for (const auto& c : { Case { "{}", "/norvo_osc_receiver", 9000, -1, true }, Case { R"({"Domain": "synth/", "TargetPort": 9001})", "/synth", 9000, 9001, false },
                           Case { R"({"Domain": "/synth", "SourcePort": "abc", "TargetPort": [1]})", "/synth", 9000, -1, true },
                           Case { R"({"Domain": 5, "SourcePort": 70000, "SourceURL": 3})", "/norvo_osc_receiver", 9000, -1, true } })
    {
        const OSCConnectionData d (juce::JSON::parse (c.json));
        EXPECT_EQ (d.domain, c.domain) << c.json;
        EXPECT_EQ (d.sourcePort, c.sourcePort) << c.json;
        EXPECT_EQ (d.targetPort, c.targetPort) << c.json;
        EXPECT_EQ (d.isReceiveOnly, c.receiveOnly) << c.json;
        EXPECT_EQ (d.sourceURL, "127.0.0.1") << c.json;
    }

    // A range with only its two ends has to keep a negative start and get the neutral skew of 1.
    const OSCConnectionData ranged (juce::JSON::parse (R"({"Parameters": {"gain": {"MinValue": -100, "MaxValue": 0}}})"));
    ASSERT_EQ (ranged.parameterRanges.size(), 1);
    EXPECT_EQ (ranged.parameterRanges[0].id, "gain");
    EXPECT_EQ (ranged.parameterRanges[0].range.rng.start, -100.0);
    EXPECT_EQ (ranged.parameterRanges[0].range.rng.end, 0.0);
    EXPECT_EQ (ranged.parameterRanges[0].range.rng.skew, 1.0);
}

TEST_F (OSCLoopbackTest, MessagesFromOscsendSetCablesAndBadOnesAreReported)
{
    ASSERT_TRUE (manager().connectOSC (settings.get(), toErrors()).wasOk());

    struct Case
    {
        juce::StringArray message;
        juce::String heard;
    };

    // The message's value is mapped from the cable's range to 0...1, so 50 on /range with its 0 to
    // 100 gives 0.5. Two floats sent to /synth/xy go to the cables /xy[0] and /xy[1]. An integer
    // is accepted like a float, and 1.05 is limited to 1, while the 1.2 further down is reported
    // as an error.
    for (const auto& c : { Case { { "/synth/cutoff", "f", "0.5" }, "/cutoff=0.5000" }, Case { { "/synth/xy", "ff", "0.25", "0.75" }, "/xy[1]=0.7500" },
                           Case { { "/synth/range", "f", "50" }, "/range=0.5000" }, Case { { "/synth/cutoff", "i", "1" }, "/cutoff=1.0000" },
                           Case { { "/synth/cutoff", "f", "0.25" }, "/cutoff=0.2500" }, Case { { "/synth/cutoff", "f", "1.05" }, "/cutoff=1.0000" } })
    {
        ASSERT_TRUE (oscsend (inPort, c.message)) << "oscsend is part of liblo-tools";
        EXPECT_TRUE (inbox.waitFor (c.heard)) << c.message.joinIntoString (" ") << ": " << inbox.all().joinIntoString (" ");
    }

    // Checked without waiting: the loop has already waited for /xy[1], the second value of the
    // same message.
    EXPECT_TRUE (inbox.contains ("/xy[0]=0.2500"));

    // An ASSERT leaves only the function it stands in, here the lambda, which therefore has to
    // return void.
    const auto expectError = [this] (juce::StringArray message, const juce::String& text) {
        ASSERT_TRUE (oscsend (inPort, message));
        EXPECT_TRUE (errors->waitFor (text)) << message.joinIntoString (" ") << ": " << errors->all().joinIntoString (" | ");
    };

    // 115 is the character code of the type tag s.
    expectError ({ "/synth/cutoff", "s", "loud" }, "Illegal OSC type: 115");
    expectError ({ "/synth/cutoff", "f", "1.2" }, "OSC value outside the 0...1 range");

    // Not OSC at all, straight onto the socket: text is quoted, other bytes are encoded.
    juce::DatagramSocket raw;
    raw.write ("127.0.0.1", inPort, "junk", 4);
    EXPECT_TRUE (errors->waitFor ("OSC parsing error: junk")) << errors->all().joinIntoString (" | ");
    const unsigned char bytes[] = { 0xFF, 0xFE, 0x00, 0x01 };
    raw.write ("127.0.0.1", inPort, bytes, 4);
    // JUCE's Base64 form of a memory block starts with the number of bytes and a dot, which is the
    // "4." here.
    EXPECT_TRUE (errors->waitFor ("OSC parsing error: 4.")) << errors->all().joinIntoString (" | ");
    EXPECT_TRUE (errors->contains ("(converted to Base64)"));

    // Shorter packets never leave the socket thread; the report's text is the same for them.
    manager().onOSCFormatError ("\xFF\xFE", 2);
    EXPECT_TRUE (errors->contains ("OSC parsing error: 2.+6O(converted to Base64)")) << errors->all().joinIntoString (" | ");

    // The receiver still runs; a cable without the slash and other domains are never set.
    ASSERT_TRUE (oscsend (inPort, { "/other/cutoff", "f", "0.125" }));
    // The domain's text is followed directly by a name, without a slash, so this address doesn't
    // belong to the domain although it starts with the same letters.
    ASSERT_TRUE (oscsend (inPort, { "/synthcutoff", "f", "0.125" }));
    // Serves as a marker: once its value has arrived, the two messages sent before it have had
    // their turn, and the check for 0.125 below means something.
    ASSERT_TRUE (oscsend (inPort, { "/synth/cutoff", "f", "0.625" }));
    EXPECT_TRUE (inbox.waitFor ("/cutoff=0.6250"));
    EXPECT_FALSE (inbox.contains ("=0.1250"));

    int plainCable = 0;

    // startsWith keeps /cutoff out of the count, as its items begin with the slash.
    for (const auto& e : inbox.all())
        plainCable += e.startsWith ("cutoff=") ? 1 : 0;

    EXPECT_EQ (plainCable, 1) << "only the value it was attached with";
}

TEST_F (OSCLoopbackTest, APeerOnAnotherInterfaceReachesNoCable)
{
    ASSERT_TRUE (manager().connectOSC (settings.get(), {}).wasOk());
    EXPECT_TRUE (manager().getOSCReceiver()->matches ("/synth", inPort));

    juce::String otherAddress;

    // Ends with the last IPv4 address that isn't loopback. Without one the text stays empty and
    // the test is skipped.
    for (const auto& a : juce::IPAddress::getAllAddresses())
        if (! a.isIPv6 && a != juce::IPAddress::local())
            otherAddress = a.toString();

    if (otherAddress.isEmpty())
        GTEST_SKIP() << "no interface but loopback";

    // What goes to the other interface first is not there once the loopback message arrived.
    ASSERT_TRUE (oscsend (inPort, { "/synth/cutoff", "f", "0.125" }, otherAddress));
    ASSERT_TRUE (oscsend (inPort, { "/synth/cutoff", "f", "0.375" }));
    EXPECT_TRUE (inbox.waitFor ("/cutoff=0.3750"));
    EXPECT_FALSE (inbox.contains ("/cutoff=0.1250"));
}

// Two threads share the work: the reader collects the lines that oscdump prints, while the test
// thread sends cable values and waits for the matching line.
TEST_F (OSCLoopbackTest, CableValuesReachOscdumpMappedOntoTheirRange)
{
    juce::ChildProcess dump;
    // The -L option makes oscdump write line by line even into a pipe; otherwise its lines could
    // stay in its buffer while the test waits.
    ASSERT_TRUE (dump.start (juce::StringArray { "oscdump", "-L", juce::String (outPort) })) << "oscdump is part of liblo-tools";

    Inbox lines;
    std::thread reader ([&] {
        // One byte at a time: the process output is read with a blocking buffered read.
        juce::MemoryOutputStream line;
        char c = 0;

        // Ends when no further byte can be read, which happens once the process is killed at the
        // end of the test.
        while (dump.readProcessOutput (&c, 1) == 1)
        {
            if (c != '\n')
            {
                line.writeByte (c);
                continue;
            }

            lines.add (line.toUTF8());
            line.reset();
        }
    });

    ASSERT_TRUE (manager().connectOSC (settings.get(), {}).wasOk());
    auto inverted = manager().getCable ("/inverted");
    auto stepped = manager().getCable ("/stepped");
    // A cable without a leading slash gets no OSC output, whereas connecting has attached one to
    // /inverted.
    EXPECT_EQ (manager().getCable ("plain")->getNumTargets(), 0);
    EXPECT_EQ (inverted->getTargetList().getFirst()->getDisplayId(), "OSC Output");

    // oscdump binds its port some time after it starts: send until it reports.
    bool heard = false;

    // At most 100 tries of 100 ms each, so about 10 seconds for oscdump to start. Packets sent
    // before it has bound its port are simply lost.
    for (int attempt = 0; attempt < 100 && ! heard; ++attempt)
    {
        inverted->sendValueFrom (nullptr, 0.25);
        // 0.25 on the inverted range of 0 to 100 is sent as (1 - 0.25) * 100 = 75.
        heard = lines.waitFor ("/synth/inverted f 75.0", 100);
    }

    EXPECT_TRUE (heard) << lines.all().joinIntoString (" | ");

    // A quarter of the range is 25; snapped up to the step at 30 and then inverted, this gives the
    // 70 that is expected.
    stepped->sendValueFrom (nullptr, 0.25);
    EXPECT_TRUE (lines.waitFor ("/synth/stepped f 70.0")) << lines.all().joinIntoString (" | ");

    // The kill has to come before the join, as it is what ends the reader's blocking read.
    dump.kill();
    reader.join();
}

TEST_F (OSCLoopbackTest, ACableOnARangePastAFloatsSendsTheLargestFloat)
{
    // 1e39 fits a double but is past the largest float, about 3.4e38, so a plain conversion of the
    // mapped value would have no defined result.
    auto json = juce::JSON::parse (R"({ "Domain": "/synth", "Parameters": { "/huge": { "MinValue": -1e39, "MaxValue": 1e39 },
                                                                             "/plain": { "MinValue": 0, "MaxValue": 100 } } })");
    json.getDynamicObject()->setProperty ("SourcePort", freePort());
    json.getDynamicObject()->setProperty ("TargetPort", outPort);
    OSCConnectionData::Ptr wide (new OSCConnectionData (json));

    juce::DatagramSocket peer;
    // Bound before the link is made, so packets sent while connecting wait in this socket instead
    // of getting lost.
    ASSERT_TRUE (peer.bindToPort (outPort, "127.0.0.1"));
    ASSERT_TRUE (manager().connectOSC (wide.get(), {}).wasOk());

    // The address up to its zero, and the one float argument in the last four bytes.
    const auto receive = [&peer] (juce::String& address, float& value) {
        char packet[512] {};

        if (peer.waitUntilReady (true, 10000) <= 0)
            return false;

        const auto n = peer.read (packet, (int) sizeof (packet), false);

        // The address and the type tags take at least four bytes each, so a shorter packet can't
        // be a message. The check also keeps the read of the last four bytes inside the packet.
        if (n < 8)
            return false;

        address = juce::String::fromUTF8 (packet);
        // The argument is at the end of the packet only because these messages carry exactly one,
        // in big-endian order.
        const auto bits = juce::ByteOrder::bigEndianInt (packet + n - 4);
        std::memcpy (&value, &bits, sizeof (value));
        return true;
    };

    constexpr auto largest = std::numeric_limits<float>::max();

    struct Case
    {
        const char* cable;
        double value;
        float sent;
    };

    // On /plain 0.25 gives 25, which shows that ordinary values aren't touched. On /huge the ends
    // 1 and 0 map to 1e39 and -1e39 and are limited to the largest float of either sign.
    for (const auto& c : { Case { "/plain", 0.25, 25.0f }, Case { "/huge", 1.0, largest }, Case { "/huge", 0.0, -largest } })
    {
        SCOPED_TRACE (c.cable + juce::String (" ") + juce::String (c.value));
        manager().getCable (c.cable)->sendValueFrom (nullptr, c.value);

        juce::StringArray heard;
        juce::String address;
        float value = 0.0f;

        // Earlier values of the cable may arrive first.
        while (receive (address, value) && heard.size() < 20)
        {
            heard.add (address + " " + juce::String (value));

            if (address == "/synth" + juce::String (c.cable) && value == c.sent)
                break;
        }

        EXPECT_EQ (address, "/synth" + juce::String (c.cable)) << heard.joinIntoString (" | ");
        EXPECT_EQ (value, c.sent) << heard.joinIntoString (" | ");
    }
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// Packets are fed to the reader directly: a burst over the socket would lose packets to the
// socket's buffer, and the last one with them.
TEST_F (OSCLoopbackTest, MutatedPacketsSetOnlyValuesInRangeAndTheReceiverKeepsRunning)
{
    ASSERT_TRUE (manager().connectOSC (settings.get(), toErrors()).wasOk());
    auto* receiver = manager().getOSCReceiver();
    ASSERT_NE (receiver, nullptr);

    juce::MemoryOutputStream bundle;
    // The length is given explicitly because the text contains zeros: 8 bytes for "#bundle" with
    // its terminator and 8 for the time tag, whose value 1 means immediately in OSC. Each element
    // then follows its own size.
    bundle.write ("#bundle\0\0\0\0\0\0\0\0\x01", 16);
    const auto inner = oscPacket ("/synth/cutoff", "f", { floatBits (0.125f) });
    bundle.writeIntBigEndian ((int) inner.getSize());
    bundle << inner;

    // One packet for each kind of content, so that the mutations start near different paths: a
    // float, two floats, an integer, a string, a blob and a bundle. The string's second word is
    // its terminator, the blob's first word its length.
    const juce::MemoryBlock seeds[] = { oscPacket ("/synth/cutoff", "f", { floatBits (0.5f) }),
                                        oscPacket ("/synth/xy", "ff", { floatBits (0.25f), floatBits (0.75f) }),
                                        oscPacket ("/synth/range", "i", { 50u }),
                                        oscPacket ("/synth/cutoff", "s", { 0x6c6f7564u, 0u }),
                                        oscPacket ("/synth/cutoff", "b", { 4u, 0xfffefdfcu }),
                                        bundle.getMemoryBlock() };
    brindle::test::Mutator mutator (57);

    for (int i = brindle::test::fuzzIterations (2000); --i >= 0;)
    {
        const auto packet = mutator.mutate (seeds[(size_t) mutator.getRandom().nextInt (juce::numElementsInArray (seeds))]);
        receiver->handlePacket (static_cast<const char*> (packet.getData()), (int) packet.getSize());
    }

    // Whatever the mutations did to a packet, each value that reached a cable has to be a finite
    // number from 0 to 1. This covers the values delivered on attaching too.
    for (const auto& e : inbox.all())
    {
        const auto v = e.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();
        EXPECT_TRUE (std::isfinite (v) && v >= 0.0 && v <= 1.0) << e;
    }

    // 0.875 is in none of the seeds. This packet goes over the socket, unlike the mutated ones, so
    // it has to pass through the receive thread.
    const auto last = oscPacket ("/synth/cutoff", "f", { floatBits (0.875f) });
    juce::DatagramSocket raw;
    raw.write ("127.0.0.1", inPort, last.getData(), (int) last.getSize());
    EXPECT_TRUE (inbox.waitFor ("/cutoff=0.8750")) << "the receive thread still runs";

    // The last seed is the bundle. handlePacket delivers on the calling thread, so the value can
    // be looked up without waiting.
    receiver->handlePacket (static_cast<const char*> (seeds[5].getData()), (int) seeds[5].getSize());
    EXPECT_TRUE (inbox.contains ("/cutoff=0.1250")) << "a bundle's messages reach their cables";
}
} // namespace patchgraph::test

namespace patchgraph::test
{
namespace
{
// Sets only the domain and the source port; the target stays at its default, so the link has no
// sender. The errors aren't collected by the tests that use this.
OSCConnectionData::Ptr receiveOnlySettings (int port)
{
    OSCConnectionData::Ptr s (new OSCConnectionData());
    s->domain = "/synth";
    s->sourcePort = port;
    return s;
}

void sendFloat (int port, const juce::String& address, float value)
{
    const auto packet = oscPacket (address, "f", { floatBits (value) });
    juce::DatagramSocket raw;
    raw.write ("127.0.0.1", port, packet.getData(), (int) packet.getSize());
}
} // namespace

// What goes while the receive thread is inside a cable's delivery waits for the thread: the link
// replaced (the old receive thread is joined) or the whole manager let go of.
TEST (OSCReceiveHeldTest, ALinkOrAManagerThatGoesWhileAReceiveIsHeldWaitsForItAndTheValueReachesEveryTarget)
{
    TestFactory::install();

    struct Case
    {
        const char* name;
        bool manager;
    };

    for (const auto& tc : { Case { "the link replaced", false }, Case { "the manager let go of", true } })
    {
        SCOPED_TRACE (tc.name);
        norvo::test::TestController mc;
        // The controller's own reference is dropped on the next line, so this pointer is the one
        // that decides when the manager goes.
        Manager::Ptr manager (routing::GlobalRoutingManager::obtain (&mc).get());
        mc.setGlobalRoutingManager (nullptr);

        const auto port = freePort();
        ASSERT_TRUE (manager->connectOSC (receiveOnlySettings (port).get(), {}).wasOk());

        Inbox inbox;
        // Held by its own pointer, so the cable outlasts the manager in the second case and can
        // still deliver to its targets and be detached from.
        auto cable = manager->getCable ("/held");
        HoldingTarget held (0.5);
        cable->attachTarget (&held);
        Recorder after (inbox, "after", cable);

        sendFloat (port, "/synth/held", 0.5f);

        // Polls for about 10 seconds at most until the receive thread is inside the target's
        // delivery. Starting the other thread earlier would not test the wait.
        for (int i = 0; i < 10000 && ! held.inside.load(); ++i)
            juce::Thread::sleep (1);

        ASSERT_TRUE (held.inside.load()) << "the packet never arrived";

        const auto newPort = freePort();
        std::thread goer ([&] {
            // going and gone enclose the release, so the held target can tell whether it was over
            // while the delivery was still running.
            held.going = true;

            if (tc.manager)
                manager = nullptr;
            else
                manager->connectOSC (receiveOnlySettings (newPort).get(), {});

            held.gone = true;
        });

        // After the join the link or manager is gone, and the value that was on its way must still
        // reach the second target.
        goer.join();

        EXPECT_FALSE (held.goneWhileHeld.load());
        EXPECT_TRUE (inbox.waitFor ("after=0.5000")) << inbox.all().joinIntoString (" ");

        // Only a replaced link leaves a receiver behind that could take another message.
        if (! tc.manager)
        {
            sendFloat (newPort, "/synth/held", 0.25f);
            EXPECT_TRUE (inbox.waitFor ("after=0.2500")) << "the new link receives";
        }

        // The held target is a local that was attached by hand, so it is detached here before it
        // is destroyed. The recorder does this in its own destructor.
        cable->detachTarget (&held);
    }
}

// Cables and their OSC outputs go on one thread while the link, and with it the sender, is
// replaced on another; afterwards a cable's value reaches the peer of the link that stands.
TEST (OSCSenderReplacedTest, OutputsThatGoWhileTheirSenderIsReplacedLeaveTheLastLinkSending)
{
    TestFactory::install();
    norvo::test::TestController mc;
    auto manager = routing::GlobalRoutingManager::obtain (&mc);

    juce::DatagramSocket peers[2];
    int peerPorts[2] = {};

    for (int i = 0; i < 2; ++i)
    {
        // Unlike freePort, these sockets stay open, so the port numbers remain theirs for the
        // whole test.
        ASSERT_TRUE (peers[i].bindToPort (0, "127.0.0.1"));
        peerPorts[i] = peers[i].getBoundPort();
    }

    const auto settingsFor = [&] (int i) {
        auto s = receiveOnlySettings (freePort());
        s->targetPort = peerPorts[i];
        // Both fields are set by hand, as writing the target port alone doesn't change the flag in
        // a finished settings object.
        s->isReceiveOnly = false;
        return s;
    };

    constexpr int rounds = 200;
    std::atomic<bool> done { false };

    std::thread cables ([&] {
        while (! done.load())
        {
            {
                // The inner scope lets go of the cable before the cleanup below, which removes
                // only slots that nothing is connected to. Each pass thus makes the cable and its
                // output come and go anew.
                auto c = manager->getCable ("/passing");
                c->sendValueFrom (nullptr, 0.5);
            }

            manager->removeUnconnectedSlots (Manager::SlotType::Cable);
        }
    });

    // The target alternates between the two peers, so each round really changes the sender. The
    // last index is 199, which is odd and selects the second peer.
    for (int i = 0; i < rounds; ++i)
        ASSERT_TRUE (manager->connectOSC (settingsFor (i % 2).get(), {}).wasOk());

    done = true;
    cables.join();

    // The last round linked the second peer.
    // Earlier rounds' values may still wait in the peer's socket before it.
    auto standing = manager->getCable ("/standing");
    bool heard = false;

    // Sends repeatedly, as UDP doesn't promise delivery, and switches between two values so that
    // each send changes the cable.
    for (int attempt = 0; attempt < 1000 && ! heard; ++attempt)
    {
        standing->sendValueFrom (nullptr, attempt % 2 == 0 ? 0.25 : 0.75);

        // Empties the socket before sending again, as packets for /synth/passing from earlier
        // rounds can stand in front of the one looked for.
        while (! heard && peers[1].waitUntilReady (true, 10) > 0)
        {
            char buffer[256] = {};

            // Reading one byte less than the zeroed buffer holds keeps a terminator at the end, so
            // the address can be read as text.
            if (peers[1].read (buffer, (int) sizeof (buffer) - 1, false) > 0)
                heard = juce::String::fromUTF8 (buffer).startsWith ("/synth/standing");
        }
    }

    EXPECT_TRUE (heard) << "the standing link's peer never heard the cable";
}
} // namespace patchgraph::test
