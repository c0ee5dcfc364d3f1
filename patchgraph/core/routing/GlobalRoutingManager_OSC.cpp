#include "patchgraph/core/routing/OSCConnection.h"

#include <algorithm>
#include <cmath>

namespace patchgraph
{
namespace
{
juce::String textOr (const juce::var& v, const juce::String& fallback)
{
    return v.isString() ? v.toString() : fallback;
}

int portOr (const juce::var& v, int fallback)
{
    if (! (v.isInt() || v.isInt64() || v.isDouble()))
        return fallback;

    const auto d = (double) v;

    if (! std::isfinite (d) || d < -1.0 || d > 65535.0)
        return fallback;

    return (int) d;
}
} // namespace

OSCConnectionData::OSCConnectionData (const juce::var& json)
{
    domain = textOr (json["Domain"], domain);

    if (! domain.startsWith ("/"))
        domain = "/" + domain;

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

            if (p.value.hasProperty ("Inverted"))
                e.range.inverted = (bool) p.value["Inverted"];

            parameterRanges.add (e);
        }
    }
}

bool OSCConnectionData::operator== (const OSCConnectionData& other) const noexcept
{
    return domain == other.domain && sourceURL == other.sourceURL && sourcePort == other.sourcePort && targetURL == other.targetURL
           && targetPort == other.targetPort && parameterRanges == other.parameterRanges;
}
} // namespace patchgraph

namespace patchgraph::routing
{
double GlobalRoutingManager::convertToOSC (const ParameterRange& range, bool passThrough, double x)
{
    if (passThrough)
        return x;

    const auto& r = range.rng;
    const auto v = range.inverted ? 1.0 - x : x;

    if (r.skew != 1.0)
        return r.start + (r.end - r.start) * std::exp (std::log (v) / r.skew);

    auto out = r.start + (r.end - r.start) * v;

    if (r.interval != 0.0)
        out -= std::fmod (out, r.interval);

    return out;
}

double GlobalRoutingManager::convertFromOSC (const ParameterRange& range, double v)
{
    const auto& r = range.rng;
    const auto width = r.end - r.start;

    if (r.skew != 1.0)
        v = std::pow ((v - r.start) / width, r.skew);
    else if (r.interval != 0.0)
        v = ((v - std::fmod (v, r.interval)) - r.start) / width;
    else
        v = (v - r.start) / width;

    return range.inverted ? 1.0 - v : v;
}

void GlobalRoutingManager::addOSCValue (juce::OSCMessage& message, const juce::var& value)
{
    if (value.isDouble())
        message.addFloat32 ((float) (double) value);
    else if (value.isInt() || value.isInt64() || value.isBool())
        message.addInt32 ((juce::int32) (int) value);
    else if (value.isString())
        message.addString (value.toString());
    else
        throw juce::String ("illegal var type for OSC data");
}

juce::Result GlobalRoutingManager::connectOSC (OSCConnectionData* settings, OSCErrorFunction onError)
{
    if (settings == nullptr)
        return juce::Result::fail ("No OSC settings");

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
            oldReceiver = std::move (oscReceiver);
            oldSender = std::move (oscSender);
        }
    }

    if (! same)
    {
        // The old receive thread ends (outside the lock its reports take) before the new
        // socket binds the same port.
        oldReceiver = nullptr;
        oldSender = nullptr;

        auto receiver = std::make_unique<NorvoOSCReceiver> (*this, *settings);
        NorvoOSCSender::Ptr sender (settings->isReceiveOnly ? nullptr : new NorvoOSCSender (*settings));

        const juce::ScopedLock sl (oscLock);
        oscSettings = settings;
        oscReceiver = std::move (receiver);
        oscSender = sender;
    }

    for (auto* c : getCableSlots())
        connectCableToOSCOutput (static_cast<Cable*> (c));

    oscSettingsBroadcaster.sendMessage (juce::sendNotificationAsync, keep);

    const juce::ScopedLock sl (oscLock);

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

NorvoOSCSender* GlobalRoutingManager::getOSCSender() const noexcept
{
    const juce::ScopedLock sl (oscLock);
    return oscSender.get();
}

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
        const juce::ScopedLock sl (oscLock);
        sender = oscSender;
        settings = oscSettings;
    }

    if (sender == nullptr || cable == nullptr || ! cable->id.startsWith ("/"))
        return;

    std::unique_ptr<CableTargetBase> old;

    {
        const norvo::SpinReadWriteLock::WriteScope ws (cable->lock);

        if (auto* current = dynamic_cast<NorvoOSCSender::OSCCableTarget*> (cable->oscOutput.get()))
        {
            if (current->getSender() == sender.get())
                return;

            cable->targets.removeAllInstancesOf (current);
            old = std::move (cable->oscOutput);
        }

        cable->oscOutput = std::make_unique<NorvoOSCSender::OSCCableTarget> (*sender, cable->id, settings.get());
    }

    cable->attachTarget (cable->oscOutput.get());
}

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

void GlobalRoutingManager::handleOSCMessage (const juce::OSCMessage& message, const juce::String& domain)
{
    const auto address = message.getAddressPattern().toString();

    if (! address.startsWith (domain) || message.isEmpty())
        return;

    const auto name = address.fromFirstOccurrenceOf (domain, false, false);
    const auto settings = getOSCSettings();
    const auto cables = getCableSlots();

    for (int i = 0; i < message.size(); ++i)
    {
        const auto& arg = message[i];
        const auto argName = message.size() == 1 ? name : name + "[" + juce::String (i) + "]";
        double v = 0.0;

        if (arg.isInt32())
            v = arg.getInt32();
        else if (arg.isFloat32())
            v = arg.getFloat32();
        else if (! arg.isBlob())
        {
            reportOSCError ("Illegal OSC type: " + juce::String ((int) (signed char) arg.getType()));
            continue;
        }

        if (settings != nullptr)
            for (const auto& e : settings->parameterRanges)
                if (e.id == argName && ! e.passThrough)
                    v = convertFromOSC (e.range, v);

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
NorvoOSCSender::OSCCableTarget::OSCCableTarget (NorvoOSCSender& s, const juce::String& cableId, const OSCConnectionData* settings)
    : sender (&s), pattern (s.getDomain() + cableId), range (0.0, 1.0)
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

    const juce::ScopedLock sl (s.targetLock);
    s.targets.add (this);
}

NorvoOSCSender::OSCCableTarget::~OSCCableTarget()
{
    if (auto* s = sender.get())
    {
        const juce::ScopedLock sl (s->targetLock);
        s->targets.removeFirstMatchingValue (this);
    }
}

void NorvoOSCSender::OSCCableTarget::sendValue (double value)
{
    pendingValue.store (value);
    hasPending.store (true);
}

void NorvoOSCSender::OSCCableTarget::sendPending (NorvoOSCSender& s)
{
    if (hasPending.exchange (false))
        s.sendMessage (juce::OSCMessage (pattern, (float) GlobalRoutingManager::convertToOSC (range, passThrough, pendingValue.load())));
}

NorvoOSCSender::NorvoOSCSender (const OSCConnectionData& settings)
    : juce::Thread ("OSC Send: " + settings.domain), domain (settings.domain), targetURL (settings.targetURL), targetPort (settings.targetPort)
{
    connected = connect (targetURL, targetPort);

    if (connected)
        startThread();
}

NorvoOSCSender::~NorvoOSCSender()
{
    stopThread (10000);
    masterReference.clear();

    if (connected)
        disconnect();
}

void NorvoOSCSender::run()
{
    while (! threadShouldExit())
    {
        {
            const juce::ScopedLock sl (targetLock);

            for (auto* t : targets)
                t->sendPending (*this);
        }

        wait (2);
    }
}

//==============================================================================
NorvoOSCReceiver::NorvoOSCReceiver (GlobalRoutingManager& m, const OSCConnectionData& settings)
    : juce::OSCReceiver ("OSC Receive: " + settings.domain), manager (&m), domain (settings.domain), sourcePort (settings.sourcePort)
{
    addListener (this);

    registerFormatErrorHandler ([this] (const char* data, int size) {
        if (auto* mgr = manager.get())
            mgr->onOSCFormatError (data, size);
    });

    // Bound to the configured address only, so peers on other interfaces reach no cable.
    if (socket.bindToPort (sourcePort, settings.sourceURL))
    {
        connected = true;
        connected = connectToSocket (socket);
    }
}

NorvoOSCReceiver::~NorvoOSCReceiver()
{
    // The receive thread stops first: it walks the listener list for every message.
    if (connected)
        disconnect();

    removeListener (this);
}

void NorvoOSCReceiver::oscMessageReceived (const juce::OSCMessage& message)
{
    if (auto* mgr = manager.get(); mgr != nullptr && connected)
        mgr->handleOSCMessage (message, domain);
}

void NorvoOSCReceiver::oscBundleReceived (const juce::OSCBundle& bundle)
{
    for (const auto& element : bundle)
    {
        if (element.isMessage())
            oscMessageReceived (element.getMessage());
        else if (element.isBundle())
            oscBundleReceived (element.getBundle());
    }
}
} // namespace patchgraph::routing
