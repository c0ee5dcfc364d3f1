/*
 * Links the cables of the routing manager to OSC peers over UDP, one thread for each direction.
 * connectOSC() swaps the receiver and sender under oscLock, then gives the cables their outputs.
 * On the way out a cable's output target just records the value, and the sender's thread converts
 * it and writes it to the socket. On the way in the receiver's thread checks a whole packet, turns
 * it into messages and passes them to handleOSCMessage(), which scales the arguments back to 0..1
 * and hands them to the cables. Both directions use the parameter ranges of the same settings,
 * looked up by cable id without the domain.
 */
#include "patchgraph/core/routing/OSCConnection.h"
#include "base/SaturatingCast.h"
#include "engine/core/threading/ThreadEnd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace patchgraph
{
namespace
{
// A number or a missing entry counts as no text and leaves the fallback in place.
juce::String textOr (const juce::var& v, const juce::String& fallback)
{
    return v.isString() ? v.toString() : fallback;
}

// Accepts -1 to 65535, where -1 as the target port means receive only. A fraction is cut off, so
// 8000.7 gives 8000.
int portOr (const juce::var& v, int fallback)
{
    if (! (v.isInt() || v.isInt64() || v.isDouble()))
        return fallback;

    const auto d = (double) v;

    // Tested before the cast, because converting NaN or a double outside int's range to int is
    // undefined behaviour.
    if (! std::isfinite (d) || d < -1.0 || d > 65535.0)
        return fallback;

    return (int) d;
}
} // namespace

// Entries that are missing or unusable keep the members' default values, as each default is passed
// in as its own fallback.
OSCConnectionData::OSCConnectionData (const juce::var& json)
{
    domain = textOr (json["Domain"], domain);

    if (! domain.startsWith ("/"))
        domain = "/" + domain;

    // The domain is put in front of cable ids that start with a slash themselves, so "/osc/"
    // becomes "/osc" and "/osc" + "/gain" gives "/osc/gain". The length test keeps a lone "/" from
    // becoming empty.
    if (domain.length() > 1 && domain.endsWith ("/"))
        domain = domain.upToLastOccurrenceOf ("/", false, false);

    sourceURL = textOr (json["SourceURL"], sourceURL);
    sourcePort = portOr (json["SourcePort"], sourcePort);
    targetURL = textOr (json["TargetURL"], targetURL);
    targetPort = portOr (json["TargetPort"], targetPort);
    isReceiveOnly = targetPort == -1;

    if (auto* parameters = json["Parameters"].getDynamicObject())
    {
        for (const auto& p : parameters->getProperties())
        {
            RangeEntry e;
            e.id = p.name.toString();
            e.range = readRangeFromVar (p.value, RangeKeySet::NetworkKeys);

            // Overrides the flag only when the key is present; otherwise whatever
            // readRangeFromVar() set stays.
            if (p.value.hasProperty ("Inverted"))
                e.range.inverted = (bool) p.value["Inverted"];

            parameterRanges.add (e);
        }
    }
}

// The constructor derives isReceiveOnly from targetPort, so comparing the ports covers it. A new
// setting that affects the link must be compared here, or connectOSC() will keep the old link when
// it changes.
bool OSCConnectionData::operator== (const OSCConnectionData& other) const noexcept
{
    return domain == other.domain && sourceURL == other.sourceURL && sourcePort == other.sourcePort && targetURL == other.targetURL
           && targetPort == other.targetPort && parameterRanges == other.parameterRanges;
}
} // namespace patchgraph

namespace patchgraph::routing
{
// Inverts first and scales afterwards; convertFromOSC() undoes the two in the opposite order, so
// change them together.
double GlobalRoutingManager::convertToOSC (const ParameterRange& range, bool passThrough, double x)
{
    if (passThrough)
        return x;

    const auto& r = range.rng;
    const auto v = range.inverted ? 1.0 - x : x;

    // This is v to the power 1 / skew: on 0..100 with skew 0.5, x = 0.5 gives 0.25 and so 25. At v
    // = 0 the logarithm is minus infinity and, for a positive skew, the result is the range's
    // start. A skewed range is not snapped to its interval.
    if (r.skew != 1.0)
        return r.start + (r.end - r.start) * std::exp (std::log (v) / r.skew);

    return snapDownToStep (r, r.start + (r.end - r.start) * v);
}

// With the range 0..100 and skew 0.5, 25 gives 0.25 to the power 0.5, which is 0.5 again. An input
// below the start can give NaN with such a fractional skew, and a range of no width divides by
// zero; handleOSCMessage() tests for finite results after this call.
double GlobalRoutingManager::convertFromOSC (const ParameterRange& range, double v)
{
    const auto& r = range.rng;
    const auto width = r.end - r.start;

    if (r.skew != 1.0)
        v = std::pow ((v - r.start) / width, r.skew);
    else if (r.interval != 0.0)
        v = (snapDownToStep (r, v) - r.start) / width;
    else
        v = (v - r.start) / width;

    return range.inverted ? 1.0 - v : v;
}

// Bools travel as integers; arrays, objects and undefined values end in the throw. The thrown type
// is juce::String, so a handler for std::exception does not catch it.
void GlobalRoutingManager::addOSCValue (juce::OSCMessage& message, const juce::var& value)
{
    // OSC carries floats: a double past their range goes as the largest one of its sign.
    if (value.isDouble())
        message.addFloat32 (norvo::saturatingFloat ((double) value));
    else if (value.isInt() || value.isInt64() || value.isBool())
        message.addInt32 ((juce::int32) norvo::saturatingInt (value)); // past 32 bits the nearest int
    else if (value.isString())
        message.addString (value.toString());
    else
        throw juce::String ("illegal var type for OSC data");
}

// Replaces the link in stages: take the old one out under oscLock, end it without the lock, build
// the new one, then install it under the lock again. The error function is replaced even when the
// settings are equal. A null settings pointer changes nothing.
juce::Result GlobalRoutingManager::connectOSC (OSCConnectionData* settings, OSCErrorFunction onError)
{
    if (settings == nullptr)
        return juce::Result::fail ("No OSC settings");

    // Holds a reference for the whole call, as the settings are still read for the failure texts
    // at the end and passed to the asynchronous broadcast.
    OSCConnectionData::Ptr keep (settings);
    std::unique_ptr<NorvoOSCReceiver> oldReceiver;
    NorvoOSCSender::Ptr oldSender;
    bool same = false;

    {
        const juce::ScopedLock sl (oscLock);
        oscErrorFunction = std::move (onError);
        same = oscSettings != nullptr && *oscSettings == *settings;

        if (! same)
        {
            // From here until the new link is installed the sender is null, so a cable made
            // meanwhile on another thread gets no output yet; the loop over all cables below
            // catches up on it.
            oldReceiver = std::move (oscReceiver);
            oldSender = std::move (oscSender);
        }
    }

    if (! same)
    {
        // The old receive thread ends (outside the lock its reports take) before the new
        // socket binds the same port.
        oldReceiver = nullptr;
        // Gives up this reference only: a caller that got the sender from getOSCSender() keeps it
        // alive until it lets go.
        oldSender = nullptr;

        auto receiver = std::make_unique<NorvoOSCReceiver> (*this, *settings);
        NorvoOSCSender::Ptr sender (settings->isReceiveOnly ? nullptr : new NorvoOSCSender (*settings));

        const juce::ScopedLock sl (oscLock);
        oscSettings = settings;
        oscReceiver = std::move (receiver);
        oscSender = sender;
    }

    // Must follow the installation, since each call reads oscSender again. With an unchanged link,
    // outputs that already send through it are left alone.
    for (auto* c : getCableSlots())
        connectCableToOSCOutput (static_cast<Cable*> (c));

    oscSettingsBroadcaster.sendMessage (juce::sendNotificationAsync, keep);

    const juce::ScopedLock sl (oscLock);

    // A receiver that could not bind is installed all the same, so the pointer is valid here and
    // the failure shows through isConnected(). For equal settings this reports the state of the
    // kept link.
    if (! oscReceiver->isConnected())
        return juce::Result::fail ("Can't receive OSC on " + settings->sourceURL + ":" + juce::String (settings->sourcePort));

    if (oscSender != nullptr && ! oscSender->isConnected())
        return juce::Result::fail ("Can't send OSC to " + settings->targetURL + ":" + juce::String (settings->targetPort));

    return juce::Result::ok();
}

juce::ReferenceCountedObjectPtr<OSCConnectionData> GlobalRoutingManager::getOSCSettings() const
{
    const juce::ScopedLock sl (oscLock);
    return oscSettings;
}

juce::ReferenceCountedObjectPtr<NorvoOSCSender> GlobalRoutingManager::getOSCSender() const
{
    const juce::ScopedLock sl (oscLock);
    return oscSender.get();
}

// Unlike the sender, the receiver is not counted: the pointer is good only until connectOSC()
// replaces the link.
NorvoOSCReceiver* GlobalRoutingManager::getOSCReceiver() const noexcept
{
    const juce::ScopedLock sl (oscLock);
    return oscReceiver.get();
}

void GlobalRoutingManager::connectCableToOSCOutput (Cable* cable)
{
    NorvoOSCSender::Ptr sender;
    OSCConnectionData::Ptr settings;

    {
        // Both are copied in one hold so that they belong to the same link, and the counted copies
        // outlive a replacement on another thread.
        const juce::ScopedLock sl (oscLock);
        sender = oscSender;
        settings = oscSettings;
    }

    if (sender == nullptr || cable == nullptr || ! cable->id.startsWith ("/"))
        return;

    // An id (or a domain) with characters OSC refuses makes no address: that cable stays off the
    // connection, and the script's OSC error function hears why.
    bool hasAddress = true;

    // Builds the address only to see whether it throws. This comes before the cable's lock is
    // taken, so the error function runs without that lock held.
    try
    {
        [[maybe_unused]] const juce::OSCAddressPattern address (sender->getDomain() + cable->id);
    }
    catch (const juce::OSCFormatError& e)
    {
        hasAddress = false;
        reportOSCError (e.description + " (" + sender->getDomain() + cable->id + ")");
    }

    // Declared outside the locked block so that the old target is deleted after the cable's lock
    // is released. Its destructor waits for the send thread's current pass, and senders on the
    // cable should not have to wait for that too.
    std::unique_ptr<CableTargetBase> old;

    {
        const norvo::SpinReadWriteLock::WriteScope ws (cable->lock);

        if (auto* current = dynamic_cast<NorvoOSCSender::OSCCableTarget*> (cable->oscOutput.get()))
        {
            // The output already belongs to this sender; keeping it also keeps a value that still
            // waits to be sent.
            if (current->sendsThrough (*sender))
                return;

            cable->targets.removeAllInstancesOf (current);
            old = std::move (cable->oscOutput);
        }

        // Checked after the removal, so a cable whose address became illegal under a new domain
        // loses its old output as well.
        if (! hasAddress)
            return;

        cable->oscOutput = std::make_unique<NorvoOSCSender::OSCCableTarget> (*sender, cable->id, settings.get());
        cable->attachTargetUnlocked (cable->oscOutput.get());
    }
}

// Calls a copy of the function with oscLock released, so the callback can take its time without
// holding up users of the link, and can be replaced while it runs.
void GlobalRoutingManager::reportOSCError (const juce::String& text)
{
    OSCErrorFunction f;

    {
        const juce::ScopedLock sl (oscLock);
        f = oscErrorFunction;
    }

    if (f)
        f (text);
}

// Shows the bytes up to the first zero when they are valid UTF-8, so "abc", a zero and "xyz"
// reports "abc". Otherwise the whole packet goes out as Base64, including what follows the zero.
void GlobalRoutingManager::onOSCFormatError (const char* data, int size)
{
    juce::String text ("OSC parsing error: ");
    const auto length = (size_t) juce::jmax (0, size);
    const auto textLength = std::find (data, data + length, '\0') - data;

    if (juce::CharPointer_UTF8::isValidString (data, (int) textLength))
        text << juce::String::fromUTF8 (data, (int) textLength);
    else
        text << juce::MemoryBlock (data, length).toBase64Encoding() << "(converted to Base64)";

    reportOSCError (text);
}

// The list holds plain pointers, so a listener has to be removed before it is deleted. Adding one
// twice has no effect.
void GlobalRoutingManager::addOSCMessageListener (OSCMessageListener* listener)
{
    const juce::ScopedLock sl (oscListenerLock);
    oscListeners.addIfNotAlreadyThere (listener);
}

// handleOSCMessage() holds the same lock while it calls the listeners, which makes this wait for a
// delivery on the receive thread to finish.
void GlobalRoutingManager::removeOSCMessageListener (OSCMessageListener* listener)
{
    const juce::ScopedLock sl (oscListenerLock);
    oscListeners.removeFirstMatchingValue (listener);
}

// Listeners hear the message first and whatever its domain; the domain test below applies to
// cables only.
void GlobalRoutingManager::handleOSCMessage (const juce::OSCMessage& message, const juce::String& domain)
{
    {
        const juce::ScopedLock sl (oscListenerLock);

        for (auto* l : oscListeners)
            l->oscMessageReceived (message);
    }

    const auto address = message.getAddressPattern().toString();

    if (! address.startsWith (domain) || message.isEmpty())
        return;

    // The address starts with the domain, so the first occurrence is the prefix: "/osc/gain"
    // leaves "/gain". The prefix test alone also lets "/oscar/x" through, but the remaining "ar/x"
    // has no leading slash and matches no cable.
    const auto name = address.fromFirstOccurrenceOf (domain, false, false);
    const auto settings = getOSCSettings();
    const auto cables = getCableSlots();

    for (int i = 0; i < message.size(); ++i)
    {
        const auto& arg = message[i];
        // A single argument goes to the cable named like the address, several to indexed names:
        // "/xy" with two arguments feeds "/xy[0]" and "/xy[1]". Ranges are looked up under the
        // same names.
        const auto argName = message.size() == 1 ? name : name + "[" + juce::String (i) + "]";
        double v = 0.0;

        if (arg.isInt32())
            v = arg.getInt32();
        else if (arg.isFloat32())
            v = arg.getFloat32();
        else if (! arg.isBlob())
        {
            // Reports the type tag as its character code: a string, tag 's', gives 115. The
            // remaining arguments are still handled.
            reportOSCError ("Illegal OSC type: " + juce::String ((int) (signed char) arg.getType()));
            continue;
        }

        if (settings != nullptr)
            for (const auto& e : settings->parameterRanges)
                if (e.id == argName && ! e.passThrough)
                    v = convertFromOSC (e.range, v);

        // Allows a small overshoot, which the cable clamps: 1.05 arrives as 1, while 1.2 is
        // reported and dropped. NaN needs the finite test, since both comparisons are false for
        // it.
        if (! std::isfinite (v) || v < -0.1 || v > 1.1)
        {
            reportOSCError ("OSC value outside the 0...1 range");
            continue;
        }

        for (auto* c : cables)
            if (auto* cable = static_cast<Cable*> (c); cable->id.startsWith ("/") && cable->id == argName)
                cable->receiveFromOSC (v);
    }
}

//==============================================================================
namespace
{
// The limited broadcast address or the broadcast address of one of the machine's interfaces.
bool isBroadcastAddress (const juce::String& url)
{
    const juce::IPAddress target (url);

    if (target == juce::IPAddress::broadcast())
        return true;

    // The null test matters for host names: "localhost" parses to a null address, which would
    // otherwise equal the null result of an interface without a broadcast address.
    for (const auto& local : juce::IPAddress::getAllAddresses())
        if (const auto b = juce::IPAddress::getInterfaceBroadcastAddress (local); ! b.isNull() && b == target)
            return true;

    return false;
}
} // namespace

// Looks its range up by the cable id alone, though it sends to domain plus id. Without an entry
// the range stays 0..1.
NorvoOSCSender::OSCCableTarget::OSCCableTarget (NorvoOSCSender& s, const juce::String& cableId, const OSCConnectionData* settings)
    : outputs (s.outputs), pattern (s.getDomain() + cableId), range (0.0, 1.0)
{
    if (settings != nullptr)
    {
        for (const auto& e : settings->parameterRanges)
        {
            if (e.id == cableId)
            {
                range = e.range;
                passThrough = e.passThrough;
                break;
            }
        }
    }

    // Registers last, when pattern and range are complete, as the send thread may call
    // sendPending() as soon as the target is in the list.
    const juce::ScopedLock sl (outputs->lock);
    outputs->list.add (this);
}

// The send thread holds this lock for its whole pass, so once the target is off the list that
// thread no longer touches it.
NorvoOSCSender::OSCCableTarget::~OSCCableTarget()
{
    const juce::ScopedLock sl (outputs->lock);
    outputs->list.removeFirstMatchingValue (this);
}

// Runs on whatever thread sent the cable value, so it does no conversion or socket work. The value
// is stored before the flag, so a pass that sees the flag finds this value or a newer one. Values
// that arrive between two passes overwrite each other and the last one is sent.
void NorvoOSCSender::OSCCableTarget::sendValue (double value)
{
    pendingValue.store (value);
    hasPending.store (true);
}

void NorvoOSCSender::OSCCableTarget::sendPending (NorvoOSCSender& s)
{
    // The flag is cleared before the value is read. A value stored in between sets the flag again
    // and goes out in the next pass; the other order could lose it.
    if (hasPending.exchange (false))
        s.sendMessage (juce::OSCMessage (pattern, norvo::saturatingFloat (GlobalRoutingManager::convertToOSC (range, passThrough, pendingValue.load()))));
}

NorvoOSCSender::NorvoOSCSender (const OSCConnectionData& settings)
    : juce::Thread ("OSC Send: " + settings.domain), domain (settings.domain), targetURL (settings.targetURL), targetPort (settings.targetPort),
      socket (isBroadcastAddress (targetURL))
{
    // Port 0 lets the system pick a free local port. If either step fails the thread is not
    // started, and connectOSC() reports it through isConnected().
    connected = socket.bindToPort (0) && connectToSocket (socket, targetURL, targetPort);

    if (connected)
        startThread();
}

NorvoOSCSender::~NorvoOSCSender()
{
    // The thread must have ended before the socket is disconnected, as its passes write to it.
    norvo::stopThreadWithoutKilling (*this, 10000);

    if (connected)
        disconnect();
}

void NorvoOSCSender::run()
{
    while (! threadShouldExit())
    {
        {
            const juce::ScopedLock sl (outputs->lock);

            for (auto* t : outputs->list)
                t->sendPending (*this);
        }

        // Waits with the list lock released, so targets can join and leave between passes. Each
        // pass sends at most one message per target.
        wait (2);
    }
}

//==============================================================================
namespace
{
// A bounds-checked walk over one OSC packet, making messages only of what it checked.
class PacketReader
{
public:
    // Keeps the pointer without copying, so the packet must outlive the reader. All reads advance
    // pos, and each is checked against the end of the element it belongs to.
    PacketReader (const char* d, int n) : data (d), size (n) {}

    // False when the packet is no OSC this receiver reads.
    bool readElement (int end, int depth, juce::Array<juce::OSCMessage>& messages)
    {
        // Limits the recursion a packet can cause on the receive thread's stack: a message inside
        // eight nested bundles is read, inside nine it is refused.
        if (depth > 8)
            return false;

        // The eight bytes compared include the zero that ends the tag; the length test keeps the
        // comparison inside the element.
        if (end - pos >= 8 && std::memcmp (data + pos, "#bundle", 8) == 0)
        {
            pos += 16; // the tag and the time tag

            if (pos > end)
                return false;

            while (pos < end)
            {
                int elementSize = 0;

                // Compares the size with the bytes left instead of adding it to pos, which could
                // overflow for a huge size.
                if (! readInt (elementSize, end) || elementSize <= 0 || elementSize % 4 != 0 || elementSize > end - pos)
                    return false;

                // The element gets its own end, so it cannot read into the next one. Success means
                // pos stands exactly at that end, ready for the next size.
                if (! readElement (pos + elementSize, depth + 1, messages))
                    return false;
            }

            return pos == end;
        }

        return readMessage (end, messages);
    }

private:
    bool readMessage (int end, juce::Array<juce::OSCMessage>& messages)
    {
        juce::String address, tags;

        if (! readString (end, address) || ! address.startsWithChar ('/') || ! readString (end, tags) || ! tags.startsWithChar (','))
            return false;

        try
        {
            juce::OSCMessage message { juce::OSCAddressPattern (address) };

            // The tags after the comma decide how the following bytes are read: ",fi" takes a
            // float, then an integer. A lone "," makes a message without arguments, which reaches
            // listeners but no cable.
            for (auto t : tags.substring (1))
            {
                switch (t)
                {
                    case 'f':
                    {
                        int bits = 0;

                        if (! readInt (bits, end))
                            return false;

                        // Copies the bits unchanged, as a pointer cast would break the aliasing
                        // rules: 0x3F000000 becomes 0.5.
                        float f;
                        std::memcpy (&f, &bits, sizeof (f));
                        message.addFloat32 (f);
                        break;
                    }
                    case 'i':
                    {
                        int i = 0;

                        if (! readInt (i, end))
                            return false;

                        message.addInt32 (i);
                        break;
                    }
                    case 'r':
                    {
                        int c = 0;

                        if (! readInt (c, end))
                            return false;

                        message.addColour (juce::OSCColour::fromInt32 ((juce::uint32) c));
                        break;
                    }
                    case 's':
                    {
                        juce::String text;

                        if (! readString (end, text))
                            return false;

                        message.addString (text);
                        break;
                    }
                    case 'b':
                    {
                        int blobSize = 0;

                        if (! readInt (blobSize, end) || blobSize < 0 || blobSize > end - pos)
                            return false;

                        message.addBlob (juce::MemoryBlock (data + pos, (size_t) blobSize));
                        // Skips the padding to a multiple of four: 5 bytes advance by 8, and 8
                        // bytes by 8.
                        pos += (blobSize + 3) & ~3;

                        if (pos > end)
                            return false;

                        break;
                    }
                    default:
                        // The length of an unknown argument is not known, so nothing after it
                        // could be located; the whole packet is refused.
                        return false;
                }
            }

            // Bytes that no tag accounts for make the message invalid.
            if (pos != end)
                return false;

            messages.add (message);
            return true;
        }
        catch (const juce::OSCFormatError&)
        {
            return false;
        }
    }

    bool readInt (int& v, int end = -1)
    {
        if ((end < 0 ? size : end) - pos < 4)
            return false;

        const auto* b = reinterpret_cast<const unsigned char*> (data + pos);
        // OSC integers are big-endian: the bytes 0, 0, 1, 2 give 258. Shifting unsigned values
        // avoids signed overflow when the first byte is 128 or more.
        v = (int) (((juce::uint32) b[0] << 24) | ((juce::uint32) b[1] << 16) | ((juce::uint32) b[2] << 8) | (juce::uint32) b[3]);
        pos += 4;
        return true;
    }

    // A zero-ended string padded to four bytes; only valid UTF-8 becomes text.
    bool readString (int end, juce::String& text)
    {
        const auto* start = data + pos;
        const auto* zero = static_cast<const char*> (std::memchr (start, 0, (size_t) (end - pos)));

        if (zero == nullptr || ! juce::CharPointer_UTF8::isValidString (start, (int) (zero - start)))
            return false;

        text = juce::String::fromUTF8 (start, (int) (zero - start));
        // Moves past the text, its zero and the padding: 3 characters take 4 bytes, 4 take 8, and
        // an empty string takes 4. The result can lie past the end when padding is missing, which
        // the return value reports.
        pos += (int) (zero - start) / 4 * 4 + 4;
        return pos <= end;
    }

    const char* data;
    const int size;
    int pos = 0;
};
} // namespace

NorvoOSCReceiver::NorvoOSCReceiver (GlobalRoutingManager& m, const OSCConnectionData& settings)
    : juce::Thread ("OSC Receive: " + settings.domain), manager (m), domain (settings.domain), sourcePort (settings.sourcePort)
{
    // Bound to the configured address only, so peers on other interfaces reach no cable.
    if (socket.bindToPort (sourcePort, settings.sourceURL))
    {
        // Set before the thread starts, because handlePacket() ignores packets while it is false.
        connected = true;
        startThread();
    }
}

NorvoOSCReceiver::~NorvoOSCReceiver()
{
    // The flag comes first, so that the loop ends once the shutdown wakes it from waiting on the
    // socket. The thread has to be gone before the members it uses are.
    signalThreadShouldExit();
    socket.shutdown();
    norvo::stopThreadWithoutKilling (*this, 10000);
}

void NorvoOSCReceiver::run()
{
    // Larger than the biggest UDP payload, so no datagram is cut short.
    juce::HeapBlock<char> buffer (65536);

    while (! threadShouldExit())
    {
        // The timeout bounds how long the exit flag goes unchecked. Zero means nothing arrived and
        // a negative result an error; both go round again.
        if (socket.waitUntilReady (true, 100) <= 0)
            continue;

        const auto n = socket.read (buffer.get(), 65536, false);

        if (n > 0)
            handlePacket (buffer.get(), n);
    }
}

// Delivers a packet whole or not at all: messages are collected first, so a bundle with a broken
// last element reaches no listener or cable. Time tags are skipped, so a bundle's messages are
// handled at once, in their order.
void NorvoOSCReceiver::handlePacket (const char* data, int size)
{
    if (! connected || size <= 0)
        return;

    juce::Array<juce::OSCMessage> messages;
    PacketReader reader (data, size);

    if (size % 4 != 0 || ! reader.readElement (size, 0, messages))
    {
        manager.onOSCFormatError (data, size);
        return;
    }

    for (const auto& m : messages)
        manager.handleOSCMessage (m, domain);
}
} // namespace patchgraph::routing
