#pragma once

#include "patchgraph/core/ParameterRange.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"

#include <juce_osc/juce_osc.h>

#include <atomic>
#include <memory>

namespace patchgraph
{
/** The settings of one OSC link: the address domain, where OSC is received and sent, and the
    value range of each cable id. Built from a script's JSON object; keys that are missing or of
    the wrong type take the defaults. Shared read-only by the receiver, the sender and the OSC
    outputs once made. */
struct OSCConnectionData : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<OSCConnectionData>;

    struct RangeEntry
    {
        bool operator== (const RangeEntry& other) const noexcept
        {
            return id == other.id && range == other.range && passThrough == other.passThrough;
        }

        juce::String id;
        ParameterRange range;
        bool passThrough = false;
    };

    OSCConnectionData() = default;
    explicit OSCConnectionData (const juce::var& json);

    bool operator== (const OSCConnectionData& other) const noexcept;

    juce::String domain { "/norvo_osc_receiver" };
    juce::String sourceURL { "127.0.0.1" };
    int sourcePort = 9000;
    juce::String targetURL { "127.0.0.1" };
    int targetPort = -1;
    bool isReceiveOnly = true;
    juce::Array<RangeEntry> parameterRanges;
};
} // namespace patchgraph

namespace patchgraph::routing
{
/** The OSC output of a manager: cables with an id starting with "/" send to the target address
    through it. Its OSC outputs share its list with it and go quiet once it is gone.

    Values may come from the audio thread, where building a message and writing the socket are
    not allowed, so an output only keeps its latest value and the sender's own thread ("OSC Send: "
    and the domain) sends what changed every couple of milliseconds. Values sent faster than that
    reach the peer as the last one. It sends from a socket of its own on a free local port, which
    broadcasts only when the target address is a broadcast address. */
class NorvoOSCSender : public juce::ReferenceCountedObject,
                       private juce::OSCSender,
                       private juce::Thread
{
    struct Outputs;

public:
    using Ptr = juce::ReferenceCountedObjectPtr<NorvoOSCSender>;

    /** A cable's OSC output: maps each value onto the cable's range and sends it as one float
        to the domain followed by the cable id. Made and deleted on the message thread;
        sendValue() from any thread, allocating nothing. */
    class OSCCableTarget : public GlobalRoutingManager::CableTargetBase
    {
    public:
        OSCCableTarget (NorvoOSCSender& s, const juce::String& cableId, const OSCConnectionData* settings);
        ~OSCCableTarget() override;

        void sendValue (double value) override;
        juce::String getDisplayId() const override { return "OSC Output"; }

        // Whether the output sends through this sender. Any thread.
        bool sendsThrough (const NorvoOSCSender& s) const noexcept { return outputs == s.outputs; }

    private:
        friend class NorvoOSCSender;

        // Sender thread: the pending value as one message, if there is one.
        void sendPending (NorvoOSCSender& s);

        // Shared with the sender: an output may go on any thread (with the last holder of its
        // cable) while the sender goes on another, so neither reaches the other but under its lock.
        const std::shared_ptr<Outputs> outputs;
        juce::OSCAddressPattern pattern;
        ParameterRange range;
        bool passThrough = false;
        std::atomic<double> pendingValue { 0.0 };
        std::atomic<bool> hasPending { false };
    };

    NorvoOSCSender (const OSCConnectionData& settings);
    ~NorvoOSCSender() override;

    bool isConnected() const noexcept { return connected; }
    bool matches (const juce::String& url, int port) const { return url == targetURL && port == targetPort; }
    const juce::String& getDomain() const noexcept { return domain; }

    bool sendMessage (const juce::OSCMessage& m) { return connected && send (m); }

private:
    void run() override;

    const juce::String domain, targetURL;
    const int targetPort;

    // Broadcasting is allowed only when the target is a broadcast address.
    juce::DatagramSocket socket;
    bool connected = false;

    // The outputs that send through this sender, listed under the lock they share with it.
    struct Outputs
    {
        juce::CriticalSection lock;
        juce::Array<OSCCableTarget*> list;
    };

    const std::shared_ptr<Outputs> outputs = std::make_shared<Outputs>();
};

/** The OSC input of a manager: a socket bound to the settings' source address (loopback by
    default, so no other host reaches the cables) and a receive thread named "OSC Receive: " and
    the domain, which reads every packet itself, maps each message onto the cables and reports
    what it cannot read. Packets are checked before any text is made of them: a string that is no
    UTF-8, a size past the packet's end or an unknown type is a parsing error. The destructor stops
    the thread, waiting at most 10 seconds. */
class NorvoOSCReceiver : private juce::Thread
{
public:
    NorvoOSCReceiver (GlobalRoutingManager& m, const OSCConnectionData& settings);
    ~NorvoOSCReceiver() override;

    bool isConnected() const noexcept { return connected; }
    bool matches (const juce::String& text, int port) const { return port == sourcePort && text == domain; }

    /** Reads one packet: its messages go to the cables, or the packet is reported as not OSC.
        Receive thread (and tests). */
    void handlePacket (const char* data, int size);

private:
    void run() override;

    // The manager joins this thread before it goes, or replaces the receiver: a plain reference.
    GlobalRoutingManager& manager;
    const juce::String domain;
    const int sourcePort;
    juce::DatagramSocket socket { false };
    std::atomic<bool> connected { false };
};
} // namespace patchgraph::routing
