#pragma once

#include "engine/core/updates/ComplexDataUIBase.h"

#include <atomic>

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>

namespace norvo
{
// Value-to-text converter of many parameters and of the table axes: 0.5 gives "50%".
juce::String floatToPercentText (float value);

/** A curve from 0..1 to 0..1, held twice: as graph points that editors and scripts change and
    presets store, and as lookup values that DSP code reads on the audio thread without waiting
    and without a lock, through the version counts of the values and of the copy a writer keeps
    of them while it edits (getInterpolatedValue, readEntryPair, TableBlockReader), so that readers
    never keep one another out and never see half an edit. */
class Table : public ComplexDataUIBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Table>;

    struct GraphPoint
    {
        float x = 0.0f;
        float y = 0.0f;

        // Shape of the segment that ends at this point; 0.5 is straight.
        float curve = 0.5f;
    };

    using ValueTextConverter = std::function<juce::String (float)>;

    class Listener : public ComplexDataUIUpdaterBase::EventListener
    {
    public:
        void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var data) override;

        virtual void displayIndexChanged (float newIndex) {}

        // -1 for all points.
        virtual void graphHasChanged (int pointIndex) = 0;
    };

    Table();
    ~Table() override;

    bool restoreContentFromString (const juce::String& text) override { return restoreFromBase64 (text); }
    juce::String exportContentAsString() const override { return exportAsBase64(); }

    virtual int getTableSize() const = 0;
    virtual const float* getReadPointer() const = 0;

    // Written only inside a ValueWriteScope.
    virtual float* getWritePointer() = 0;

    /** The write side of the data lock for a change of the lookup values. It first copies the
        values into the spare copy, which the readers that take no lock read while the change
        lasts; they see the change once the scope ends. */
    class ValueWriteScope
    {
    public:
        explicit ValueWriteScope (Table& t) noexcept;
        ~ValueWriteScope();
        ValueWriteScope (const ValueWriteScope&) = delete;
        ValueWriteScope& operator= (const ValueWriteScope&) = delete;

    private:
        Table& table;
        const bool outermost;
        SpinReadWriteLock::WriteScope lock;
    };

    /** Audio thread, wait-free: copies the first numValues lookup values as the last whole curve
        has them into dest. False when writers kept both the values and their copy busy through
        every attempt; dest may then hold a mix. The version names the curve copied. */
    bool copyWholeValues (float* dest, int numValues, juce::uint64& version) const noexcept;

    /** Changes with every edit of the values, and differs between tables. Any thread. */
    juce::uint64 getValueVersion() const noexcept { return ((juce::uint64) serial << 32) | valueCount.load (std::memory_order_acquire); }

    // The empty text stands for the default curve.
    virtual juce::String exportAsBase64() const;

    // False for text that does not decode to whole points; the table then stays as it was.
    virtual bool restoreFromBase64 (const juce::String& text);

    // Sorts the points and recomputes the lookup values off the audio thread.
    virtual void fillLookUpTable();

    void setTablePoint (int index, float x, float y, float curve);
    void addTablePoint (float x, float y);
    void reset();

    // numToUse < 0: all of them.
    void setGraphPoints (const juce::Array<GraphPoint>& newPoints, int numToUse, bool refreshLookupTable);

    // Path coordinates run down from the top, so a table value y sits at 1 - y.
    void buildGraphPath (juce::Path& p, bool closePath, bool includeBorder) const;

    void computeLookupValues (float* values, int numValues) const;

    // The lookup read at a normalised input (0..1 spans the lookup, times the index scale),
    // mixing the two neighbouring entries. Below 0 reads the first entry, at or past the end
    // (and NaN) the last. Audio thread, wait-free: while a writer edits the values, the curve
    // from before the edit is read.
    float getInterpolatedValue (double normalisedInput) const noexcept
    {
        return getInterpolatedValueAt (normalisedInput * (liveValues != nullptr ? storedInputScale : (double) getTableSize() * indexScale));
    }

    // The same read at a position in lookup entries. Inline, as voices call it a sample: with no
    // writer inside, it costs two loads of the count beside the plain read.
    float getInterpolatedValueAt (double index) const noexcept
    {
        if (liveValues != nullptr)
        {
            const auto seen = valueCount.load (std::memory_order_acquire);

            if ((seen & 1u) == 0)
            {
                const auto value = interpolateShared (liveValues, numStoredValues, index);

                if (valueCount.load (std::memory_order_relaxed) == seen)
                    return value;
            }
        }

        return readWithRetries (index);
    }

    /** Audio thread, wait-free: two entries (each limited to the table) of one whole curve, for
        a single lookup of its own shape. While a writer edits the values, they come from the
        curve from before the edit. */
    void readEntryPair (int first, int second, float& a, float& b) const noexcept;

    // That read over a lookup of numValues entries the caller holds, for loops that keep the
    // pointer for a block. A float index gives the same result as that index in double, at less
    // cost: its fraction is exact in either. Audio thread.
    template <typename Index>
    static float interpolate (const float* values, int numValues, Index index) noexcept
    {
        const int last = numValues - 1;

        if (values == nullptr || last < 0)
            return 0.0f;

        if (! (index < (Index) last))
            return values[last];

        if (! (index > (Index) 0))
            return values[0];

        const int i = (int) index;
        const auto f = (float) (index - (Index) i);
        return values[i] * (1.0f - f) + values[i + 1] * f;
    }

    void setIndexScale (double newScale) noexcept
    {
        indexScale = newScale;
        storedInputScale = (double) numStoredValues * newScale;
    }
    double getIndexScale() const noexcept { return indexScale; }

    juce::Array<GraphPoint> getGraphPoints() const;
    int getNumGraphPoints() const;
    SpinReadWriteLock& getPointLock() const noexcept { return pointLock; }

    // Any thread but the audio thread: modules set their axis texts from the message thread and
    // from resets on the loading thread, so the texts are handed over under a lock, as copies.
    void setXTextConverter (ValueTextConverter f);
    void setYTextConverter (ValueTextConverter f);
    ValueTextConverter getXTextConverter() const;
    ValueTextConverter getYTextConverter() const;

protected:
    // The copy of the lookup values that a ValueWriteScope keeps, of the table's size. A table
    // without one leaves the readers that meet a writer to try again, then to give what they read.
    virtual float* getSpareValues() noexcept { return nullptr; }
    const float* getSpareValues() const noexcept { return const_cast<Table*> (this)->getSpareValues(); }

    // A table that keeps its values at one place for its life names them here, so that the single
    // reads find them without a virtual call. Constructor only.
    void setStoredValues (const float* values, int numValues) noexcept
    {
        liveValues = values;
        numStoredValues = numValues;
        storedInputScale = (double) numValues * indexScale;
    }

private:
    // Lookup values are loaded and stored whole, as readers that take no lock load them while a
    // writer stores. The stores release and the loads acquire instead of fences around them (which
    // the thread sanitizer does not follow): a reader that loads a value of an edit then also sees
    // the count the edit made odd. Both are plain moves on x86.
    static float loadValue (const float* values, int i) noexcept
    {
        return std::atomic_ref<float> (const_cast<float&> (values[i])).load (std::memory_order_acquire);
    }

    static void storeValue (float* values, int i, float v) noexcept
    {
        std::atomic_ref<float> (values[i]).store (v, std::memory_order_release);
    }

    // interpolate over values that a writer may be storing.
    static float interpolateShared (const float* values, int numValues, double index) noexcept
    {
        const int last = numValues - 1;

        if (last < 0)
            return 0.0f;

        if (! (index < (double) last))
            return loadValue (values, last);

        if (! (index > 0.0))
            return loadValue (values, 0);

        const int i = (int) index;
        const auto f = (float) (index - (double) i);
        return loadValue (values, i) * (1.0f - f) + loadValue (values, i + 1) * f;
    }

    // The single read that met a writer, or of a table that named no stored values: tries again,
    // and reads the curve from before the edit from the spare copy.
    float readWithRetries (double index) const noexcept;

    // Runs read over the live values, or their spare copy while a writer edits, until one run met
    // no writer, a bounded number of times; read loads with loadValue.
    template <typename Read>
    void readAcrossWriters (Read&& read) const noexcept;

    static bool isDefaultCurve (const juce::Array<GraphPoint>& points);
    void resetPointsUnlocked();

    // Seqlock counts: odd while a writer changes the values or their copy. The serial tells a
    // table from one that took its place at the same address.
    std::atomic<juce::uint32> valueCount { 0 };
    std::atomic<juce::uint32> spareCount { 0 };
    const juce::uint32 serial;
    const float* liveValues = nullptr;
    int numStoredValues = 0;

    // The stored values' count times the index scale: a normalised input times this is the index.
    double storedInputScale = 0.0;

    juce::Array<GraphPoint> graphPoints;
    mutable SpinReadWriteLock pointLock;
    mutable juce::CriticalSection converterLock;

    ValueTextConverter xConverter;
    ValueTextConverter yConverter;
    double indexScale = 1.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Table)
};

/** The table of every module, node and script: 512 lookup values. */
class SampleLookupTable : public Table
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SampleLookupTable>;

    static constexpr int tableSize = 512;

    SampleLookupTable();

    int getTableSize() const override { return tableSize; }

    // Audio thread.
    const float* getReadPointer() const override { return values.data(); }
    float* getWritePointer() override { return values.data(); }

protected:
    float* getSpareValues() noexcept override { return spare.data(); }

private:
    std::array<float, tableSize> values {};
    std::array<float, tableSize> spare {};

    JUCE_DECLARE_WEAK_REFERENCEABLE (SampleLookupTable)
};

/** What a loop on the audio thread reads a table through, a block at a time: the curve is copied
    at the block's start only when it changed since the last block, so the samples read a plain
    array, and readers of one table never wait for one another. While writers keep the curve busy
    through every attempt the reader keeps the curve of its last block. */
class TableBlockReader
{
public:
    TableBlockReader() = default;

    // A copy holds no curve: it takes its own at its first block.
    TableBlockReader (const TableBlockReader&) noexcept {}
    TableBlockReader& operator= (const TableBlockReader&) noexcept
    {
        current = nullptr;
        source = nullptr;
        return *this;
    }

    /** Audio thread, once a block. False while the reader holds no curve of this table. */
    bool take (const Table& table) noexcept;

    /** The curve taken, for loops of their own shape: getNumValues() entries. */
    const float* getValues() const noexcept { return current; }
    int getNumValues() const noexcept { return numValues; }

    /** As Table::getInterpolatedValue, on the curve taken. */
    float getInterpolatedValue (double normalisedInput) const noexcept
    {
        return Table::interpolate (current, numValues, normalisedInput * (double) numValues * indexScale);
    }

private:
    std::array<std::array<float, SampleLookupTable::tableSize>, 2> buffers {};
    const float* current = nullptr;
    int numValues = 0;
    double indexScale = 1.0;
    const Table* source = nullptr;
    juce::uint64 version = 0;
};
} // namespace norvo
