#pragma once

#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/core/updates/ComplexDataUIUpdaterBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace norvo
{
/** The reference-counted base of every complex data object (tables, slider packs, audio-file
    buffers, ring buffers, filter data): its data lock, its undo manager and its event broadcaster. */
class ComplexDataUIBase : public juce::ReferenceCountedObject, public ComplexDataUIUpdaterBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ComplexDataUIBase>;

    /** The interface of editor components of one data object. */
    class EditorBase
    {
    public:
        virtual ~EditorBase() = default;

        // Implementations leave the old object's listeners and join the new one's.
        virtual void setEditedObject (ComplexDataUIBase* object) = 0;

        virtual void setEditorLookAndFeel (juce::LookAndFeel* l, bool takeOwnership);

        juce::LookAndFeel* getEditorLookAndFeel() const noexcept { return currentLookAndFeel; }

    private:
        std::unique_ptr<juce::LookAndFeel> ownedLookAndFeel;
        juce::LookAndFeel* currentLookAndFeel = nullptr;
    };

    /** Told when a holder shows another data object. */
    class SourceListener
    {
    public:
        virtual ~SourceListener() = default;
        virtual void sourceHasChanged (ComplexDataUIBase* oldSource, ComplexDataUIBase* newSource) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (SourceListener)
    };

    /** A member of the holders that can switch their data object. The script switches it on its
        thread while views add and remove themselves on the message thread: a listener is called
        only while it is listed, and its removal returns once no call on another thread is inside
        it, so it may go right after (as ListenerCalls says). */
    class SourceTracker
    {
    public:
        SourceTracker() = default;
        ~SourceTracker();

        SourceTracker (const SourceTracker&) = delete;
        SourceTracker& operator= (const SourceTracker&) = delete;

        void addSourceListener (SourceListener* l);

        // Given no listener, drops the entries whose listener is gone.
        void removeSourceListener (SourceListener* l);

        /** Shows newSource and tells the listeners, with the source shown before. The caller
            keeps that source whole through the call (holds it or its module) or says it may be
            gone: a module deleted or being deleted on another thread takes its data along, so
            such a source is never read, and the listeners are told of the switch with null
            for it. */
        void setSource (ComplexDataUIBase* newSource, bool currentMayBeGone = false);

        // For the thread that sets the source, while the source is whole.
        ComplexDataUIBase* getSource() const;

    private:
        juce::CriticalSection lock;
        juce::Array<juce::WeakReference<SourceListener>> listeners;
        juce::WeakReference<ComplexDataUIBase> currentSource;
        ListenerCalls calls;
    };

    ComplexDataUIBase() = default;
    ~ComplexDataUIBase() override;

    virtual bool restoreContentFromString (const juce::String& text) = 0;
    virtual juce::String exportContentAsString() const = 0;

    void setGlobalUIUpdater (PooledUIUpdater* u) { setUpdater (u); }
    PooledUIUpdater* getUpdater() const noexcept { return getGlobalUIUpdater(); }

    // Any thread: slots bound to one object on two threads both hand it over.
    void setUndoManager (juce::UndoManager* um) noexcept { undoManager.store (um); }
    juce::UndoManager* getUndoManager() const noexcept { return undoManager.load(); }

    // Writers take it to replace or resize content; the audio thread's readers read under it.
    SpinReadWriteLock& getDataLock() const noexcept { return dataLock; }

private:
    mutable SpinReadWriteLock dataLock;
    std::atomic<juce::UndoManager*> undoManager { nullptr };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ComplexDataUIBase)
};
} // namespace norvo
