#pragma once

#include "engine/core/processors/Processor.h"

#include <memory>

namespace norvo
{

class FactoryType;

/** Interface of modules that hold a list of child modules of one kind.

    The handler changes the list; the factory type decides what the chain may hold and creates
    its members from stored trees.
*/
class Chain
{
public:
    /** The object through which the tree, presets, scripts and editors change a chain.

        It owns the members. Insertion and removal follow one set of steps: not on an audio
        thread, the member list changes under the iterator and audio locks (taken only while
        the chain is active in the tree), and listeners are told outside those locks, from a copy
        of the list taken under the handler's own mutex. Kinds keep their own typed lists in processorInserted() and
        processorRemoved(), which run under the engine locks.
    */
    class Handler
    {
    public:
        enum EventType
        {
            ProcessorAdded = 0,
            ProcessorRemoved = 1,
            ProcessorOrderChanged = 2,
            Cleared = 3
        };

        class Listener
        {
        public:
            virtual ~Listener() = default;

            /** p is null for Cleared. */
            virtual void chainChanged (int eventType, Processor* p) = 0;

            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        /** chainProcessor is the chain as a module: its in-tree flag and preparation pass to
            new members.
        */
        Handler (Processor& chainProcessor, Chain& chain);
        virtual ~Handler();

        /** Inserts p before sibling (at the end when sibling is null or no member) and takes
            ownership. Returns false when the chain refuses p; the caller then keeps it.
        */
        virtual bool add (Processor* p, Processor* sibling);

        /** Takes p out of the chain and deletes it when asked (not on an audio thread). */
        virtual void remove (Processor* p, bool deleteProcessor = true);

        virtual Processor* getProcessor (int index);
        virtual const Processor* getProcessor (int index) const;

        /** Kinds that allow moving implement it; the base does nothing. */
        virtual void moveProcessor (Processor* p, int delta) {}

        virtual int getNumProcessors() const { return processors.size(); }

        /** Deletes every member, last first, without engine locks: only while nothing renders. */
        virtual void clear();

        /** Takes every member out under the engine locks and hands it to the asynchronous
            module handler for deletion. owner is marked inactive with its subtree first.
        */
        void clearAsync (Processor* owner);

        void addListener (Listener* l);
        void removeListener (Listener* l);

        bool contains (const Processor* p) const;

    protected:
        /** Called under the engine locks right after p joined the member list. */
        virtual void processorInserted (Processor* p) {}

        /** Called under the engine locks right after p left the member list. */
        virtual void processorRemoved (Processor* p) {}

        void notifyListeners (int eventType, Processor* p);

        Processor& chainProcessor;
        Chain& chain;

    private:
        juce::OwnedArray<Processor> processors;

        juce::CriticalSection listenerLock;
        juce::Array<juce::WeakReference<Listener>> listeners;

        JUCE_DECLARE_NON_COPYABLE (Handler)
    };

    virtual ~Chain();

    virtual Handler* getHandler() = 0;
    virtual const Handler* getHandler() const = 0;

    /** Takes ownership; the previous factory type is deleted. */
    virtual void setFactoryType (FactoryType* newFactoryType);
    virtual FactoryType* getFactoryType() const { return factoryType.get(); }

private:
    std::unique_ptr<FactoryType> factoryType;
};

} // namespace norvo
