#pragma once

#include "engine/data/ComplexDataFactory.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"

#include <array>
#include <functional>

namespace norvo
{
class Processor;

/** A fixed set of data objects per type, created at construction in the order tables, slider
    packs, audio files, display buffers. It holds no filters. */
class ProcessorWithStaticExternalData : public ProcessorWithExternalData
{
public:
    ProcessorWithStaticExternalData (ControlledObject& owner, int numTables, int numSliderPacks, int numAudioFiles,
                                     int numDisplayBuffers);
    ~ProcessorWithStaticExternalData() override;

    int getNumDataObjects (ComplexDataType t) const override;
    ComplexDataUIBase* getDataObject (ComplexDataType t, int index) override;

    ComplexDataUIBase::Ptr holdDataObject (ComplexDataType t, int index) const override;

    /** f with the slider pack (or null): as it is on the owner's audio thread, held on any other. */
    template <class F>
    decltype (auto) withSliderPack (int index, F&& f)
    {
        return withObjectOnThisThread ([&] { return getSliderPack (index); }, [&] { return holdSliderPack (index); }, f);
    }

protected:
    bool replaceDataObject (ComplexDataType t, int index, ComplexDataUIBase* newObject) override;

    // On the owner's instance's audio thread.
    bool onAudioThread() noexcept;

    // f with what plain gives on the owner's audio thread, or what held holds on any other.
    template <class Plain, class Held, class F>
    decltype (auto) withObjectOnThisThread (Plain&& plain, Held&& held, F& f)
    {
        if (onAudioThread())
            return f (plain());

        const auto h = held();
        return f (h.get());
    }

private:
    // Replaced whole, under the audio lock: the audio thread reads them without a lock of its own.
    std::array<ObjectList, (size_t) ComplexDataType::numDataTypes> objects;
};

/** A fixed number of objects of one type, created at construction. */
class ProcessorWithSingleStaticExternalData : public ProcessorWithStaticExternalData
{
public:
    ProcessorWithSingleStaticExternalData (ControlledObject& owner, ComplexDataType t, int count);
};

/** Objects registered from outside or created when first asked for, one growable list per type. */
class ProcessorWithDynamicExternalData : public ProcessorWithExternalData
{
public:
    // Stored counts come from outside; more than this per type is refused.
    static constexpr int maxObjectsPerType = 128;

    explicit ProcessorWithDynamicExternalData (ControlledObject& owner);
    ~ProcessorWithDynamicExternalData() override;

    int getNumDataObjects (ComplexDataType t) const override;

    // At or past the end, or at an empty entry, a new object is created and stored there; null at
    // maxObjectsPerType or above.
    ComplexDataUIBase* getDataObject (ComplexDataType t, int index) override;

    // Creates nothing.
    ComplexDataUIBase::Ptr holdDataObject (ComplexDataType t, int index) const override;

    // A negative index does nothing; the list grows with empty entries up to the index.
    void registerExternalObject (ComplexDataType t, int index, ComplexDataUIBase* object);
    void storeDataObject (ComplexDataType t, int index, ComplexDataUIBase* object);

    // Called after an object took the place of another one, so that whoever bound the index
    // takes the new object. Not called when an empty place is filled.
    std::function<void (ComplexDataType, int)> onObjectReplaced;

    // Exchanged with the modules' content while no block renders; then each slot's followers move.
    // Nothing happens with itself.
    void swapDataObjects (ProcessorWithDynamicExternalData& other);

    // The stored count's key of a type: "NumTables", "NumSliderPacks", ...
    static const juce::Identifier& getAmountKey (ComplexDataType t);

    // "NumTables", "NumSliderPacks", ... for every type held at least once.
    void saveComplexDataTypeAmounts (juce::ValueTree& v) const;
    void restoreComplexDataTypes (const juce::ValueTree& v);

protected:
    bool replaceDataObject (ComplexDataType t, int index, ComplexDataUIBase* newObject) override;
    ComplexDataUIBase::Ptr holdOrMakeDataObject (ComplexDataType t, int index) override;
    void linkReplacedObject (ComplexDataType t, int index) override;

private:
    void store (ComplexDataType t, int index, ComplexDataUIBase* object, bool onlyIntoAnEmptyPlace);

    // Replaced whole, under the audio lock and the hold lock.
    std::array<ObjectList, (size_t) ComplexDataType::numDataTypes> objects;
};

/** Modules that own lookup tables; they share the value-axis text of their tables with the
    modules that borrow them (global modulators). */
class LookupTableProcessor : public ProcessorWithSingleStaticExternalData
{
public:
    LookupTableProcessor (ControlledObject& owner, int numTables);
    ~LookupTableProcessor() override;

    // Null outside the tables. Audio thread: a link changes the pointer under the audio lock, so
    // within a block it stays and the table it points to lives.
    SampleLookupTable* getLookupTable (int index = 0) const noexcept { return tables[index]; }

    /** Any thread but the audio thread: the table (or null), alive while held though a link
        replaces it. */
    juce::ReferenceCountedObjectPtr<SampleLookupTable> holdLookupTable (int index = 0) const;

    /** f with the table (or null): as it is on the owner's audio thread, held on any other. */
    template <class F>
    decltype (auto) withLookupTable (int index, F&& f)
    {
        return withObjectOnThisThread ([&] { return getLookupTable (index); }, [&] { return holdLookupTable (index); }, f);
    }

    // owner == the module itself replaces the own converter; any other owner registers beside
    // the others, replacing its earlier registration and dropping those of gone owners.
    void addYValueConverter (const Table::ValueTextConverter& converter, Processor* converterOwner);

    // Drops the registrations whose owner is gone.
    void removeGoneYValueConverters();

    // A single foreign converter wins over the own one.
    void updateYValueConverters();

    const Table::ValueTextConverter& getOwnYValueConverter() const noexcept { return ownConverter; }
    int getNumYValueConverters() const noexcept { return registrations.size(); }

protected:
    bool replaceDataObject (ComplexDataType t, int index, ComplexDataUIBase* newObject) override;

private:
    struct Registration
    {
        Table::ValueTextConverter converter;
        juce::WeakReference<Processor> owner;
    };

    juce::Array<SampleLookupTable*> tables;
    Table::ValueTextConverter ownConverter;
    juce::Array<Registration> registrations;
};

/** Modules that own slider packs (one unless they ask for more). */
class SliderPackProcessor : public ProcessorWithSingleStaticExternalData
{
public:
    explicit SliderPackProcessor (ControlledObject& owner, int numPacks = 1);
};
} // namespace norvo
