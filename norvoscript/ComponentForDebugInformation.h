#pragma once

#include "engine/core/updates/ClosableAsyncUpdate.h"
#include "norvoscript/DebugInformation.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** The owner of a debug list that can be rebuilt (a script module): views read the objects of
    the list under the read side of its lock, which the owner holds for writing while it
    replaces the objects and rebuilds the list. */
class DebugListHolder
{
public:
    virtual ~DebugListHolder();

    virtual int getNumDebugListEntries() const = 0;
    virtual DebugInformationBase::Ptr getDebugListEntry (int index) const = 0;

    juce::ReadWriteLock& getDebugListLock() const noexcept { return debugListLock; }

    /** The first object of the list whose instance or debug name is the token, passing over
        objects hidden from the look-up; null for the empty token or when none matches. The
        engine asks it before it evaluates the token itself. */
    DebugableObjectBase* getDebugObject (const juce::String& token) const;

    /** Repaints the views it was given, later on the message thread, those that still exist.
        Its holder may go on a builder's thread: the repaint under way is waited for first. */
    class RepaintUpdater
    {
    public:
        /** Message thread. */
        void addView (juce::Component* c) { views.addIfNotAlreadyThere (c); }

        /** Any thread but the audio thread. */
        void triggerRepaint() { update.trigger(); }

    private:
        void repaintViews();

        juce::Array<juce::Component::SafePointer<juce::Component>> views;
        ClosableAsyncUpdate update { [this] { repaintViews(); } };
    };

    /** The views that show this holder's objects; a breakpoint repaints them. */
    RepaintUpdater& getRepaintUpdater() noexcept { return repaintUpdater; }

private:
    mutable juce::ReadWriteLock debugListLock;
    RepaintUpdater repaintUpdater;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DebugListHolder)
};

/** The base of live views of a script object that the debugger opens. It keeps the expression
    by which the debugger reached the object and, after a recompile replaced the object, finds
    the new one by that expression in the holder's list. A view without holder keeps its object
    and uses a lock of its own.

    Message thread. Pattern of a view: refreshObject(), take getObjectLock() for reading, cast
    getObject() to the class shown (nothing to show when it is null), read, release.
*/
class ComponentForDebugInformation
{
public:
    ComponentForDebugInformation (DebugableObjectBase* object, DebugListHolder* holder);
    virtual ~ComponentForDebugInformation();

    /** Looks the object up again when it is gone; stays empty when no entry has the expression,
        and, without waiting, while the holder's list is being written. */
    void refreshObject();

    juce::ReadWriteLock& getObjectLock() const;

    DebugableObjectBase* getObject() const { return object.get(); }
    const juce::String& getExpression() const noexcept { return expression; }

protected:
    /** Called after the object was found again. */
    virtual void onObjectRefreshed() {}

private:
    static constexpr int maxSearchDepth = 16;

    bool findObjectRecursive (DebugInformationBase* entry, int depth);

    mutable juce::ReadWriteLock fallbackLock;
    juce::String expression;
    juce::WeakReference<DebugListHolder> holder;
    juce::WeakReference<DebugableObjectBase> object;
};
} // namespace norvo
