#include "engine/core/processors/Chain.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/core/processors/ProcessorModelHost.h"

namespace norvo
{
namespace
{
// Every module of the tree, depth first; the iterator collects them under the iterator lock.
juce::Array<juce::WeakReference<Processor>> collectTree (Processor* root)
{
    juce::Array<juce::WeakReference<Processor>> all;
    Processor::Iterator<Processor> it (root);

    while (auto* p = it.getNextProcessor())
        all.add (p);

    return all;
}

bool holdsInChain (Processor* candidate, const Processor* p)
{
    auto* chain = dynamic_cast<Chain*> (candidate);
    auto* handler = chain != nullptr ? chain->getHandler() : nullptr;

    if (handler == nullptr)
        return false;

    for (int i = 0; i < handler->getNumProcessors(); ++i)
        if (handler->getProcessor (i) == p)
            return true;

    return false;
}
} // namespace

Processor* findParentProcessor (Processor* p, bool getParentSynth)
{
    auto* host = p != nullptr ? p->getModelHost() : nullptr;
    auto* root = host != nullptr ? host->getMainSynthChain() : nullptr;

    if (p == nullptr || p == root)
        return nullptr;

    if (auto* parent = p->getParentProcessor())
    {
        if (! getParentSynth)
            return parent;

        for (auto* up = parent; up != nullptr; up = up->getParentProcessor())
            if (up->isSoundGenerator())
                return up;
    }

    if (root == nullptr)
        return nullptr;

    const auto all = collectTree (root);

    if (! getParentSynth)
    {
        for (auto& weak : all)
            if (auto* candidate = weak.get())
                for (int i = 0; i < candidate->getNumChildProcessors(); ++i)
                    if (candidate->getChildProcessor (i) == p)
                        return candidate;

        return nullptr;
    }

    if (p->isSoundGenerator())
    {
        for (auto& weak : all)
            if (auto* candidate = weak.get(); candidate != nullptr && holdsInChain (candidate, p))
                return candidate;

        return nullptr;
    }

    Processor* lastSynth = nullptr;

    for (auto& weak : all)
    {
        auto* candidate = weak.get();

        if (candidate == p)
            return lastSynth;

        if (candidate != nullptr && candidate->isSoundGenerator())
            lastSynth = candidate;
    }

    return nullptr;
}

} // namespace norvo
