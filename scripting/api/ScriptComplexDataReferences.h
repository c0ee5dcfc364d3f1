#pragma once

#include "base/SaturatingCast.h"
#include "engine/core/updates/ComplexDataUIBase.h"
#include "engine/data/SliderCountHandOver.h"
#include "scripting/api/ComplexDataReference.h"
#include "scripting/api/LinkedModule.h"
#include "norvoscript/SharedCallbackSlot.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <utility>

namespace norvo
{
class Table;
class SliderPackData;
class MultiChannelAudioBuffer;
class SimpleRingBuffer;

namespace ScriptingObjects
{
/** The script object of one table, slider pack, audio file or display buffer of a holder (a
    module, the script module itself or an interface component). It holds the data weakly, relays
    the data's events to a display and a content callback (queued, never run on the sending
    thread) and can link its holder's slot to another reference's data; every reference of that
    slot then relays the new data's events. Once the data is gone every method does nothing or
    answers its empty value.

    Message or scripting thread; the events may come from any thread.
*/
class ScriptComplexDataReferenceBase : public ConstScriptingObject,
                                       public ComplexDataUIUpdaterBase::EventListener,
                                       public ComplexDataReference
{
public:
    ~ScriptComplexDataReferenceBase() override;

    /** Any thread: the data is read while its holder's module is held. */
    bool objectDeleted() const override { return peekData() == nullptr; }
    bool objectExists() const override { return peekData() != nullptr; }
    juce::String getDebugName() const override { return getObjectName().toString(); }
    juce::String getDebugValue() const override { return getObjectName().toString(); }

    ComplexDataType getDataType() const override { return type; }

    /** For comparing: the holder is read through withDataHolder and its data through withDataAs,
        as a builder may delete the holder's module on another thread. Null once that module is
        gone or going. */
    ProcessorWithExternalData* getDataHolder() const override;
    void withDataHolder (const HolderFunction& f) const override;
    int getIndex() const override { return index; }

    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var value) override;

    double getCurrentlyDisplayedIndex() const;
    void setCallback (const juce::var& function, bool forDisplay);

    /** Shares the other reference's data in this holder's slot; a reference of another type, or
        without holder or data, changes nothing. */
    void linkTo (const juce::var& other);

    /** Makes these objects the ones handles, the engine and the interface hand out. */
    static void installFactory();

    /** The data as its class, null once it or its module is gone or going. For comparing only,
        like getDataHolder: it is not held past the call. */
    template <class T>
    T* getData() const
    {
        return dynamic_cast<T*> (peekData());
    }

    /** Any thread, the audio thread too: runs f with the data as its class while its holder's
        module is held and answers what f answers; the fallback once the module or the data is
        gone, or for data of another class. The module stays whole until f returns: a builder
        that deletes it elsewhere waits for the audio thread's f and leaves the deletion to the
        end of another thread's job. On the audio thread nothing is counted, so the data is
        never let go of there. */
    template <class T, class R, class F>
    R withDataAs (R fallback, F&& f) const
    {
        return withHeldData ([&] (ComplexDataUIBase* d) -> R {
            if (auto* typed = dynamic_cast<T*> (d))
                return f (*typed);

            return std::move (fallback);
        });
    }

protected:
    ScriptComplexDataReferenceBase (ProcessorWithScriptingContent* owner, ComplexDataType type, int index, ProcessorWithExternalData* holder);

    /** Registers getCurrentlyDisplayedIndex, setDisplayCallback, setContentCallback or linkTo. */
    void addSharedFunction (const char* name);

private:
    // Script's or message thread, under the live references' lock: relays the events of the
    // data the slot now holds.
    void listenTo (ComplexDataUIBase* newData);

    // Under the script lock, with the holder's module held and the replaced object whole, after a
    // link, a store or an exchange put another object in the slot: every reference of the slot,
    // in any script, listens to what the slot holds now (so a link through one reference moves
    // the callbacks of the others too), and the instance's followers of the replaced object hear.
    static void followReplacedSlot (ProcessorWithExternalData& h, MainController* mc, ComplexDataType t, int index,
                                    ComplexDataUIBase* replaced);

    ComplexDataUIBase* peekData() const;

    // The object the holder's slot holds; past the holder's count none is made (the audio thread
    // reads it).
    ComplexDataUIBase* readSlot (ProcessorWithExternalData& h) const;

    // Off the audio thread: the slot's object counted under the audio lock that a link's swap takes.
    ComplexDataUIBase::Ptr holdSlot (ProcessorWithExternalData& h, Processor* module) const;

    template <typename F>
    auto withHeldData (F&& f) const
    {
        // The data goes with its module, so it is read only while the module is held. It is the
        // holder's slot that is read, as every reference of the slot shows what a link anywhere
        // put there; the swap takes the audio lock, which the audio thread holds for its block,
        // so elsewhere the data is counted under it, and the count ends inside the hold.
        const auto audio = onAudioThread();
        const LinkedModule::Use module (holderModule, audio);
        auto* h = getHolder (module);

        if (h == nullptr)
            return f (nullptr);

        if (audio)
            return f (readSlot (*h));

        const auto counted = holdSlot (*h, module.get());
        return f (counted.get());
    }

    bool onAudioThread() const;

    /** The holder, read while its module is held by the use given; null once the module is gone. */
    ProcessorWithExternalData* getHolder (const LinkedModule::Use& heldModule) const;

    ComplexDataType type;
    int index;
    juce::WeakReference<ProcessorWithExternalData> holder;
    // The holder as made with, to find the references of a slot; compared only, never read.
    const ProcessorWithExternalData* const slotHolder;
    // The module the holder is, or keeps its data beside (a script module): a builder may delete
    // it on another thread. Holders that are no module (interface components) have none.
    LinkedModule holderModule;
    bool holderIsModule = false;
    // The data whose events this relays; never read on the audio thread. A link through another
    // reference of the slot changes it, so it is read and written under the live references'
    // lock only.
    juce::WeakReference<ComplexDataUIBase> listened;
    // Set on the script's thread, called where the data's events are delivered (the UI tick, a
    // synchronous send on the message thread).
    SharedCallbackSlot displayCallback, contentCallback;
};

/** "Table": a table's points and its lookup values. */
class ScriptTableData : public ScriptComplexDataReferenceBase
{
public:
    ScriptTableData (ProcessorWithScriptingContent* owner, int index, ProcessorWithExternalData* holder);

    juce::Identifier getObjectName() const override { return "Table"; }

    /** The lookup value at a position of 0 to 1 (positions below 0 read entry 0), read under
        the table's data lock; 0 for tables without lookup values. */
    double getTableValueNormalised (double position) const;

    /** [[x, y, curve], ...] with each clamped to 0 to 1 and the ends moved to x 0 and 1; fewer
        than two points change nothing. */
    void setTablePointsFromArray (const juce::var& points);
    juce::var getTablePointsAsArray() const;
};

/** "SliderPackData": a slider pack's values, also by index: pack[i] = v. */
class ScriptSliderPackData : public ScriptComplexDataReferenceBase,
                             public AssignableObject
{
public:
    ScriptSliderPackData (ProcessorWithScriptingContent* owner, int index, ProcessorWithExternalData* holder);

    juce::Identifier getObjectName() const override { return "SliderPackData"; }

    void assign (int index, const juce::var& newValue) override;
    juce::var getAssignedValue (int index) const override;
    int getCachedIndex (const juce::var& indexExpression) const override { return saturatingInt (indexExpression, -1); }

    /** A buffer's samples, an array's numbers or one number for every slider. */
    void setAllValues (const juce::var& values, bool useUndo);

    /** Any thread. On an audio thread a pack without preallocated storage takes the count on the
        message thread (a resize there allocates and tells the listeners at once); the count is
        answered meanwhile. A preallocated pack takes it at once, as on any thread. */
    void setNumSliders (int numSliders);
    int getNumSliders() const;

private:
    bool assignIsUndoable = false;
    // Last, so that it goes first: its resize reads the data.
    SliderCountHandOver sliderCount;
};

/** "AudioFile": an audio-file slot. */
class ScriptAudioFile : public ScriptComplexDataReferenceBase
{
public:
    ScriptAudioFile (ProcessorWithScriptingContent* owner, int index, ProcessorWithExternalData* holder);

    juce::Identifier getObjectName() const override { return "AudioFile"; }

    /** Plays start to end of the loaded audio (limited to it); an empty range empties the slot. */
    void setRange (int start, int end);

    /** One buffer per channel that refers to the current range's samples and keeps them, so it
        stays readable past another load or the module. */
    juce::var getContent() const;
};

/** "DisplayBuffer": a display ring buffer that the audio thread writes. Its read buffer is read
    under the ring buffer's data lock, and the buffers it hands out keep their memory alive
    when the ring buffer is resized. */
class ScriptRingBuffer : public ScriptComplexDataReferenceBase
{
public:
    ScriptRingBuffer (ProcessorWithScriptingContent* owner, int index, ProcessorWithExternalData* holder);

    juce::Identifier getObjectName() const override { return "DisplayBuffer"; }

    /** Channel 0 of the read buffer itself, read-only as the display's tick writes it (a
        script's write throws its error), or an empty buffer once the ring buffer is gone. */
    juce::var getReadBuffer() const;

    /** numValues values of channel 0: a copy that takes the midpoint of the minimum and maximum of
        every run of samples, or the read-only read buffer itself when it has that size. */
    juce::var getResizedBuffer (int numValues) const;

    /** Copies channel 0 into a buffer of the read buffer's size, or every channel into an array
        of such buffers, one per channel; any other target is left as it is, and a read-only
        one (another display's read buffer) throws the script's error. */
    void copyReadBuffer (const juce::var& target) const;

    /** The curve the property object draws into area, read under the read-buffer lock.
        sourceRange holds the lowest value, the highest value and the first sample; an empty path
        once the ring buffer is gone. */
    juce::Path createPath (juce::Rectangle<float> area, juce::Rectangle<float> sourceRange, double startValue) const;

    /** Makes the script's path object for createPath from its three script arguments. The path
        object belongs to the interface layer, which installs this once before scripts run;
        until then createPath answers an empty value. */
    using PathMaker = std::function<juce::var (const ScriptRingBuffer&, const juce::var* arguments)>;
    static void setPathMaker (PathMaker maker);

private:
    static PathMaker& pathMaker();
};
} // namespace ScriptingObjects
} // namespace norvo
