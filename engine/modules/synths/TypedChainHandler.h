#pragma once

#include "engine/core/processors/Chain.h"

namespace norvo
{

/** A chain handler that takes members of one kind only and keeps them in a typed list, which
    the audio thread walks: it changes only under the engine locks.
*/
template <class MemberType>
class TypedChainHandler : public Chain::Handler
{
public:
    TypedChainHandler (Processor& owner, Chain& ownerChain) : Handler (owner, ownerChain) {}

    bool add (Processor* p, Processor* sibling) override
    {
        if (dynamic_cast<MemberType*> (p) == nullptr)
            return false;

        return Handler::add (p, sibling);
    }

    const juce::Array<MemberType*>& getMembers() const noexcept { return members; }

protected:
    void processorInserted (Processor* p) override { members.add (static_cast<MemberType*> (p)); }
    void processorRemoved (Processor* p) override { members.removeAllInstancesOf (static_cast<MemberType*> (p)); }

private:
    juce::Array<MemberType*> members;
};

/** A module that is nothing but a chain of members of one kind. */
template <class MemberType>
class TypedChainProcessor : public Processor,
                            public Chain
{
public:
    TypedChainProcessor (Processor* parent, const juce::String& id)
        : Processor (parent->getModelHost(), id), handler (*this, *this)
    {
    }

    ~TypedChainProcessor() override { handler.clear(); }

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}

    Chain::Handler* getHandler() override { return &handler; }
    const Chain::Handler* getHandler() const override { return &handler; }

    Processor* getChildProcessor (int index) override { return handler.getProcessor (index); }
    const Processor* getChildProcessor (int index) const override { return handler.getProcessor (index); }
    int getNumChildProcessors() const override { return handler.getNumProcessors(); }

    void prepareToPlay (double newSampleRate, int newBlockSize) override
    {
        Processor::prepareToPlay (newSampleRate, newBlockSize);

        for (auto* m : handler.getMembers())
            m->prepareToPlay (newSampleRate, newBlockSize);
    }

protected:
    const juce::Array<MemberType*>& getMembers() const noexcept { return handler.getMembers(); }

private:
    TypedChainHandler<MemberType> handler;
};

} // namespace norvo
