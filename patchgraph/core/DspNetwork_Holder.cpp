#include "patchgraph/core/DspNetwork.h"

#include "patchgraph/core/ActiveNetworkUse.h"

#include "engine/core/controller/LockFreeDispatcher.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/util/ThreadChecks.h"

#include <utility>

namespace patchgraph
{
namespace Keys = NetworkKeys;

DspNetwork::Holder::Holder() = default;

DspNetwork::Holder::~Holder()
{
    // A letting go under way on the message thread finishes first; none begins afterwards.
    messageThreadTarget.clear();
    masterReference.clear();
    handShownNetworksToTheMessageThread();

    while (! handedNetworks.isEmpty())
        handedNetworks.remove (0);

    while (! networks.isEmpty())
        networks.removeLast();

    activeNetwork = nullptr;
    voiceResetter = nullptr;

    while (! embeddedNetworks.isEmpty())
        embeddedNetworks.removeLast();
}

DspNetwork* DspNetwork::Holder::getOrCreate (const juce::String& id)
{
    {
        // Under the write side, as a restore adds and a clear empties the list on other threads.
        const norvo::SpinReadWriteLock::WriteScope ws (networkLock);

        for (auto* n : networks)
        {
            if (n->getId() == id)
            {
                setActiveNetwork (n);
                return n;
            }
        }
    }

    juce::ValueTree tree (Keys::Network);
    tree.setProperty (Keys::ID, id, nullptr);

    juce::ValueTree rootTree (Keys::Node);
    rootTree.setProperty (Keys::FactoryPath, "container.chain", nullptr);
    rootTree.setProperty (Keys::ID, id, nullptr);
    tree.addChild (rootTree, -1, nullptr);

    auto* n = new DspNetwork (dynamic_cast<norvo::Processor*> (this), tree, isPolyphonicHolder(), getNetworkDataHolder());
    const norvo::SpinReadWriteLock::WriteScope ws (networkLock);

    if (auto* r = getVoiceResetter(); r != nullptr && n->isPolyphonic())
        n->getOutermostNetwork()->getPolyHandler()->setVoiceResetter (r);

    networks.add (n);
    setActiveNetwork (n);
    return n;
}

void DspNetwork::Holder::addNetwork (DspNetwork* n)
{
    const norvo::SpinReadWriteLock::WriteScope ws (networkLock);
    networks.addIfNotAlreadyThere (n);
}

juce::StringArray DspNetwork::Holder::getScriptFunctionNames (int) const
{
    return {};
}

void DspNetwork::Holder::clearAllNetworks()
{
    juce::ReferenceCountedArray<DspNetwork> going, goingEmbedded;

    {
        const norvo::SpinReadWriteLock::WriteScope ws (networkLock);
        setActiveNetwork (nullptr);
        going.swapWith (networks);
        goingEmbedded.swapWith (embeddedNetworks);
    }

    // Off the message thread this may run under the script lock, while the message thread waits
    // for that lock: the end of a network views may reach waits for that thread, so the holder's
    // hold of it ends there instead. Until then it stands whole, off the holder's lists.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! juce::MessageManager::existsAndIsCurrentThread())
    {
        bool handed = false;

        {
            const juce::ScopedLock sl (handedLock);

            for (auto* list : { &going, &goingEmbedded })
                for (auto* n : *list)
                    if (n->mayBeReachedByViews())
                    {
                        handedNetworks.add (n);
                        handed = true;
                    }
        }

        if (handed)
            messageThreadTarget.callOnMessageThread ([] (Holder& h) { h.letGoOfHandedNetworks(); });
    }

    going.clear();

    // They ran inside nodes of the networks that just went.
    goingEmbedded.clear();
}

void DspNetwork::Holder::handShownNetworksToTheMessageThread()
{
    // As clearAllNetworks does, for the holder's own end off the message thread (under the script
    // lock, while the message thread may wait for it). The holder goes, so the instance's
    // dispatcher takes them: its queue is let go of on the message thread, at the instance's end
    // at the latest, while the instance the networks' ends reach still stands.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || norvo::isMessageThreadOrLocked())
        return;

    juce::ReferenceCountedArray<DspNetwork> going;
    norvo::MainController* instance = nullptr;

    const auto isShown = [&instance] (DspNetwork* n) {
        if (! n->mayBeReachedByViews() || n->getMainController() == nullptr)
            return false;

        instance = n->getMainController();
        return true;
    };

    const auto take = [&going, &isShown] (juce::ReferenceCountedArray<DspNetwork>& list, bool lastFirst) {
        if (lastFirst)
        {
            for (int i = list.size(); --i >= 0;)
                if (isShown (list.getUnchecked (i).get()))
                    going.add (list.removeAndReturn (i));

            return;
        }

        for (int i = 0; i < list.size();)
        {
            if (isShown (list.getUnchecked (i).get()))
                going.add (list.removeAndReturn (i));
            else
                ++i;
        }
    };

    // The order of the end below: the embedded ones ran inside nodes of the others.
    take (handedNetworks, false);
    take (networks, true);
    take (embeddedNetworks, true);

    if (instance != nullptr)
        letGoOnTheMessageThread (*instance, std::move (going));
}

void DspNetwork::Holder::letGoOfHandedNetworks()
{
    juce::ReferenceCountedArray<DspNetwork> going;

    {
        const juce::ScopedLock sl (handedLock);
        going.swapWith (handedNetworks);
    }

    // In the order they were handed: the embedded ones ran inside nodes of the others.
    while (! going.isEmpty())
        going.remove (0);
}

void DspNetwork::Holder::setActiveNetwork (DspNetwork* n)
{
    {
        const norvo::SpinReadWriteLock::WriteScope ws (networkLock);
        activeNetwork = n;

        if (auto* p = dynamic_cast<norvo::Processor*> (this))
            p->setNumAttributeSlots (p->getNumParameters());

        networkLock.setChangedWithoutLock (false);
    }
}

void DspNetwork::Holder::setVoiceResetter (plexo::Types::VoiceResetter* r)
{
    if (! isPolyphonicHolder())
        return;

    const norvo::SpinReadWriteLock::WriteScope ws (networkLock);
    voiceResetter = r;

    for (auto* n : networks)
        if (n->isPolyphonic())
            n->getOutermostNetwork()->getPolyHandler()->setVoiceResetter (r);
}

plexo::Types::VoiceResetter* DspNetwork::Holder::getVoiceResetter()
{
    const norvo::SpinReadWriteLock::WriteScope ws (networkLock);
    return voiceResetter.get();
}

void DspNetwork::Holder::detachVoiceResetter (plexo::Types::VoiceResetter* r)
{
    const norvo::SpinReadWriteLock::WriteScope ws (networkLock);

    if (voiceResetter.get() == r)
        voiceResetter = nullptr;

    const auto leave = [r] (DspNetwork* n) {
        if (auto* h = n->getOutermostNetwork()->getPolyHandler(); h->getVoiceResetter() == r)
            h->setVoiceResetter (nullptr);
    };

    for (auto* n : networks)
        leave (n);

    for (auto* n : embeddedNetworks)
        leave (n);
}

void DspNetwork::Holder::connectRuntimeTargets (norvo::MainController*)
{
    const ActiveNetworkUse use (*this, true);

    if (auto* n = use.get())
        for (auto* node : n->getNodeList())
            node->connectToRuntimeTargets (true);
}

void DspNetwork::Holder::disconnectRuntimeTargets (norvo::MainController*)
{
    const ActiveNetworkUse use (*this, true);

    if (auto* n = use.get())
        for (auto* node : n->getNodeList())
            node->connectToRuntimeTargets (false);
}

//==============================================================================
juce::String DspNetwork::NetworkParameterHandler::getParameterId (int index) const
{
    if (auto* r = root.get())
        if (auto* p = r->getParameterFromIndex (index))
            return p->getId();

    return {};
}

juce::Identifier DspNetwork::NetworkParameterHandler::getParameterIdentifier (int index) const
{
    if (auto* r = root.get())
        if (auto* p = r->getParameterFromIndex (index))
            return p->getIdentifier();

    return {};
}

int DspNetwork::NetworkParameterHandler::findParameterIndex (const juce::String& id) const
{
    if (auto* r = root.get())
        for (int i = 0; i < r->getNumParameters(); ++i)
            if (r->getParameterFromIndex (i)->getId() == id)
                return i;

    return -1;
}

int DspNetwork::NetworkParameterHandler::countParameters() const
{
    auto* r = root.get();
    return r != nullptr ? r->getNumParameters() : 0;
}

void DspNetwork::NetworkParameterHandler::setParameterValue (int index, float newValue)
{
    if (auto* r = root.get())
    {
        if (auto* p = r->getParameterFromIndex (index))
            p->setValueAsync ((double) newValue);
    }
}

float DspNetwork::NetworkParameterHandler::getParameterValue (int index) const
{
    if (auto* r = root.get())
        if (auto* p = r->getParameterFromIndex (index))
            return (float) p->getValue();

    return 0.0f;
}
} // namespace patchgraph
