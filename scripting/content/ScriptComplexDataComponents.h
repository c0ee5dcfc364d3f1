#pragma once

#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/data/ComplexDataFactory.h"
#include "patchgraph/core/ExternalData.h"
#include "scripting/api/ComplexDataReference.h"
#include "scripting/content/ScriptComponent.h"

namespace norvo
{
class SampleLookupTable;
class JavascriptProcessor;

namespace ScriptingApi
{
/** The base of the components that show one complex data object: the table, the slider pack and
    the audio waveform. A component owns one object of its kind and shows it, unless it shows the
    object of a module (through "processorId" and its data-index property), of another component
    of the same kind, or of the holder a script data object refers to. It is a holder of one
    object itself, so other components can show what it shows.

    Script thread: the source changes only when "processorId" or the data index is set, and in
    referToData and registerAtParent; the views hear of it at once, on that thread.
*/
class Content::ComplexDataScriptComponent : public Content::ScriptComponent,
                                            public plexo::ExternalDataHolder,
                                            public ComplexDataUIUpdaterBase::EventListener,
                                            public ComplexDataReference::SlotFollower
{
public:
    ComplexDataScriptComponent (Content& owner, const juce::Identifier& name, int x, int y, ComplexDataType type);
    ~ComplexDataScriptComponent() override;

    ComplexDataType getDataType() const noexcept { return dataType; }

    /** What the component shows now: null when its holder has no object at the index. For the
        script thread, which alone changes it; other threads read through withShownData. */
    ComplexDataUIBase* getShownData() const { return currentData.get(); }

    /** What the component shows now, counted: null when it shows nothing or when the module it
        came from is gone or going (the module takes it along). For the views on the message
        thread; not for the audio thread. */
    ComplexDataUIBase::Ptr holdShownData() const;
    ComplexDataUIBase* getOwnData() const noexcept { return ownData.get(); }

    /** Chooses the shown object again, moves the component's event listener to it and tells
        the source listeners when it changed. */
    void refreshDataSource();

    /** A view registers itself while it exists; a listener is added once. */
    void addSourceListener (ComplexDataUIBase::SourceListener* l) { sourceTracker.addSourceListener (l); }
    void removeSourceListener (ComplexDataUIBase::SourceListener* l) { sourceTracker.removeSourceListener (l); }

    /** Shows the data of a script data object's slot, of another component (-1: the own data or
        the module's again). A reference of another kind, and a component that would end up
        showing its own data through the links, are refused and reported; nothing changes. */
    void referToData (const juce::var& other);

    /** Publishes the own object in the script module's slot of that index (the slot list grows
        with empty entries up to it) and shows it from there. The result is a script data object
        for the slot; an empty value when the script module holds no data or for an index outside
        0 to 127. */
    juce::var registerAtParent (int slotIndex);

    //==============================================================================
    // The holder of one object: every index gives the object the component shows, which stays
    // whole while this component lives though a builder deletes its module elsewhere.
    int getNumDataObjects (DataType t) const override;
    Table* getTable (int index) override;
    SliderPackData* getSliderPack (int index) override;
    MultiChannelAudioBuffer* getAudioFile (int index) override;
    FilterDataObject* getFilterData (int) override { return nullptr; }
    SimpleRingBuffer* getDisplayBuffer (int) override { return nullptr; }

    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType, juce::var) override {}

    /** A link, a store or an exchange replaced the object of a slot: showing it, the component
        takes the slot's new object, moves its listener there and tells its views. */
    void slotObjectReplaced (ComplexDataUIBase& replaced) override;

    //==============================================================================
    /** The base's tree with "data", the shown object's text, and the source it came from. */
    juce::ValueTree exportAsValueTree() const override;

    /** The value, then "data" into the shown object when that object is the named source; a tree
        that names no source restores into whatever is shown. A source that is not shown is
        reported and its data left alone. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Also takes it off the component whose data it shows, and those showing its data off it. */
    void leaveLinks() override;

    juce::StringArray getOptionsFor (const juce::Identifier& id) const override;
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue) override;
    void deactivateDefaultProperties() override;

protected:
    /** Calls f with the shown object while it cannot be replaced and its module cannot go: null
        when nothing is shown or the module it came from is gone or going. Any thread, the audio
        thread too: takes no job, allocates nothing and waits only for the read side. */
    template <typename Function>
    auto withShownData (Function&& f) const
    {
        const SpinReadWriteLock::ReadScope sl (currentDataLock);
        // Used inside the read side: a writer holds the write side while it sets the link,
        // never while a deleter waits for a use.
        const ModuleAudioLink::Use module (shownModuleLink);
        return f (listensToModule && module.getModule() == nullptr ? nullptr : currentData.get());
    }

    /** Calls f with the shown object as a T, as withShownData does; not when none of that class
        is shown. */
    template <class T, typename Function>
    void withShownDataAs (Function&& f) const
    {
        withShownData ([&f] (ComplexDataUIBase* shown) {
            if (auto* d = dynamic_cast<T*> (shown))
                f (*d);
        });
    }

    /** The property that holds the data index: "tableIndex", "SliderPackIndex", "sampleIndex". */
    virtual const juce::Identifier& getDataIndexProperty() const = 0;

    /** The restore of the shown object from a tree whose source matched. */
    virtual void restoreData (ComplexDataUIBase& data, const juce::ValueTree& v);

    /** Registers referToData and registerAtParent; the types call it among their methods. */
    void registerDataMethods();

    /** The data-index property as the constructor sets it up: the stored value, then the first
        resolution. */
    void initDataSourceFromTree();

private:
    // Where a shown object comes from: a module's slot or a component's own object.
    struct Source
    {
        ComplexDataUIBase* data = nullptr;
        Processor* module = nullptr;
        int index = -1;
        const ComplexDataScriptComponent* owner = nullptr;
    };

    // Runs f with the source, its module held as a job while f reads it: a script's builder
    // may delete the module on its thread meanwhile.
    template <typename F>
    void withSource (F&& f) const;
    juce::String describe (const Source& s) const;
    bool wouldShowItself (const ComplexDataScriptComponent& target) const;
    // The component whose data this one shows, counted: a link is only ever to a component the
    // content still holds, as the content's release cuts the links first.
    juce::ReferenceCountedObjectPtr<ComplexDataScriptComponent> getDataLink() const;
    void showDataOf (ComplexDataScriptComponent* target);
    void leaveDataLinks();
    JavascriptProcessor* getScriptModule() const;
    // Whether the shown object came from a module that the held look-up found gone or going.
    bool shownDataMayBeGone (const ModuleJobGate::ScopedJob& listened) const;
    void stopListening (const ModuleJobGate::ScopedJob& listened);
    ComplexDataUIBase* getShownDataOfType (DataType t);

    const ComplexDataType dataType;

    // At most one of the two links is set; the module's data may be a part of a script module,
    // so the module itself is kept for its id.
    // Both sides of a data link are plain pointers under each side's dataLinkLock, the target's
    // taken before its followers': either end may be on another thread than the reader.
    ComplexDataScriptComponent* linkedComponent = nullptr;
    juce::Array<ComplexDataScriptComponent*> dataFollowers;
    mutable juce::SpinLock dataLinkLock;

    // The module link is set on the script's thread and read by the getters on any thread, so
    // it is swapped and copied whole under its own lock; a copy is looked up as a job. It keeps
    // its index, which the data-index property follows: a link names a module and an index at
    // once, and a reader between the two writes would pair the new module with the old index.
    struct ModuleDataLink
    {
        juce::WeakReference<ProcessorWithExternalData> data;
        juce::WeakReference<Processor> module;
        bool toModule = false;
        int index = -1;
    };

    ModuleDataLink readModuleDataLink() const;
    void setModuleDataLink (ProcessorWithExternalData* holder, Processor* module, int index);
    void propertyStored (const juce::Identifier& id) override;
    void connectionApplied() override;

    mutable juce::SpinLock moduleLinkLock;
    ModuleDataLink moduleDataLink;
    // Set once the type is whole: the base's end may store properties after the type went.
    const juce::Identifier* dataIndexProperty = nullptr;

    // Readers on other threads (a table read in a MIDI callback) hold the read side while they
    // use the shown object; a new source is swapped in under the write side.
    juce::WeakReference<ComplexDataUIBase> currentData;
    mutable SpinReadWriteLock currentDataLock;
    // Another component's own object is counted while shown: that one's end, on another
    // thread, would delete it under a reader.
    ComplexDataUIBase::Ptr heldShownData;

    // The module whose object the listener is on, if any: a builder may delete it elsewhere.
    // Set with the shown object under the write side, so a reader finds the two in step.
    juce::WeakReference<Processor> listenedModule;
    bool listensToModule = false;
    // The same module for readers that may take no job, emptied before the module goes.
    mutable ModuleAudioLink shownModuleLink;
    ComplexDataUIBase::Ptr ownData;
    ComplexDataUIBase::SourceTracker sourceTracker;

    // What the holder interface handed out, kept while this component lives: its callers get a
    // plain pointer, and the module the object came from may go right after.
    juce::ReferenceCountedArray<ComplexDataUIBase> handedOut;
    juce::CriticalSection handedOutLock;
};

//==============================================================================
/** A curve table: the script reads it as a lookup curve, the user edits it on screen. */
class Content::ScriptTable : public Content::ComplexDataScriptComponent
{
public:
    ScriptTable (Content& owner, const juce::Identifier& name, int x, int y);
    ~ScriptTable() override;

    juce::Identifier getObjectName() const override { return ComponentTypeIds::ScriptTable; }
    ScriptCreatedComponentWrapper* createComponentWrapper (ScriptContentComponent* view, int index) override;
    void resetValueToDefault() override;
    void deactivateDefaultProperties() override;
    void preRecompileCallback() override;

    /** The shown 512-entry table at a normalised input (0..1 spans it; below 0 the first entry,
        from 511/512 up the last), read under the table's data lock; 0 without such a table or once
        the module it came from is going. The input is posted as the display position. Any
        thread, the audio thread too: allocates nothing and takes no job. */
    double getTableValue (double input);

    const juce::var& getSnapValues() const noexcept { return snapValues; }
    const juce::var& getPopupFunction() const noexcept { return popupFunction; }

protected:
    const juce::Identifier& getDataIndexProperty() const override { return ContentKeys::tableIndex; }

private:
    juce::var snapValues;
    juce::var popupFunction;
};

//==============================================================================
/** A row of sliders over one array of values. Its value is the index of the slider that changed
    last (-1 for all), which its control callback hears; getValue answers the values. */
class Content::ScriptSliderPack : public Content::ComplexDataScriptComponent
{
public:
    ScriptSliderPack (Content& owner, const juce::Identifier& name, int x, int y);
    ~ScriptSliderPack() override;

    juce::Identifier getObjectName() const override { return ComponentTypeIds::ScriptSliderPack; }
    ScriptCreatedComponentWrapper* createComponentWrapper (ScriptContentComponent* view, int index) override;
    void resetValueToDefault() override;
    juce::StringArray getOptionsFor (const juce::Identifier& id) const override;
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue) override;
    juce::ValueTree exportAsValueTree() const override;

    /** The shown values (sharing their storage), or undefined without data. */
    juce::var getValue() const override;

    /** An array or buffer replaces the shown values without notification; any value becomes the
        component's value. */
    void setValue (const juce::var& newValue) override;

    /** The module's control callback with the changed index, on the calling thread. */
    void changed() override;

    /** A content change of the shown data (the widget, setAllValues, ...) runs the callback. */
    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var data) override;

    /** The shown pack, null as for getSliderValueAt. For comparing, and for the script thread
        that alone changes it: other threads use it only through the calls below. */
    SliderPackData* getSliderPackData() const;

    /** The shown values' buffer, undefined without data or once the module it came from is
        going. Any thread. */
    juce::var getDataAsBuffer() const;

    /** The value of the shown slider at the index, which becomes the displayed one; 0 without
        data or once the module it came from is going. Any thread, the audio thread too:
        allocates nothing and takes no job. */
    double getSliderValueAt (int index);

    /** The number of shown sliders, 0 as for getSliderValueAt. Any thread, as that. */
    int getNumSliders() const;

    void setSliderAtIndex (int index, double value);
    void setAllValues (const juce::var& value);
    void setAllValuesWithUndo (const juce::var& value);
    void setWidthArray (const juce::var& edges);

    /** The stored slider edges when they fit the shown sliders (one more than there are), else
        empty: the sliders then share the width equally. */
    juce::Array<float> getSliderEdges() const;
    const juce::Array<juce::var>& getWidthArray() const noexcept { return widthArray; }

    bool allValueChangesCauseCallback() const noexcept { return allValueChangeCausesCallback; }

protected:
    const juce::Identifier& getDataIndexProperty() const override { return ContentKeys::SliderPackIndex; }

private:
    // Runs replace (pack) on the shown pack inside the module's use, and announces what it
    // replaced past the use.
    template <typename Replace>
    void replaceThenAnnounce (Replace&& replace);

    juce::Array<juce::var> widthArray;
    bool allValueChangeCausesCallback = true;
};

//==============================================================================
/** An audio file with a selectable range and a play position. */
class Content::ScriptAudioWaveform : public Content::ComplexDataScriptComponent
{
public:
    ScriptAudioWaveform (Content& owner, const juce::Identifier& name, int x, int y);

    juce::Identifier getObjectName() const override { return ComponentTypeIds::ScriptAudioWaveform; }
    ScriptCreatedComponentWrapper* createComponentWrapper (ScriptContentComponent* view, int index) override;
    void resetValueToDefault() override;
    void deactivateDefaultProperties() override;
    juce::StringArray getOptionsFor (const juce::Identifier& id) const override;

    /** The base's tree with "rangeStart" and "rangeEnd" of the shown buffer. */
    juce::ValueTree exportAsValueTree() const override;

    /** The shown buffer, null without one or once the module it came from is going. For
        comparing, and for the script thread: other threads use it only through the calls below. */
    MultiChannelAudioBuffer* getBuffer() const;

    /** The shown buffer's range in samples; empty without a buffer. */
    juce::Range<int> getRange() const;

    /** The position times the range length, rounded to the nearest sample (halves to even), as
        the buffer's display position. */
    void setPlaybackPosition (double normalisedPosition);

    /** The folder the shown buffer's file provider browses from; a buffer without a provider is
        left alone. Anything but a file object is reported and changes nothing. */
    void setDefaultFolder (const juce::var& folder);

protected:
    const juce::Identifier& getDataIndexProperty() const override { return ContentKeys::sampleIndex; }

    /** The file ("data", or the older "fileName"), then the stored range; without one the whole
        file. */
    void restoreData (ComplexDataUIBase& data, const juce::ValueTree& v) override;

private:
    static juce::Range<int> rangeOf (MultiChannelAudioBuffer& b);
};
} // namespace ScriptingApi
} // namespace norvo
