/*
 * Keeps a curve as editable points and turns it into lookup values that the audio thread reads
 * without a lock. An edit changes the points under pointLock; fillLookUpTable then sorts them,
 * flattens the path drawn through them and stores the resulting values inside a ValueWriteScope.
 * That scope saves the old values in the spare copy before it makes the value count odd, so a
 * reader either finds the same even count before and after its read or turns to the copy.
 * TableBlockReader uses the same counts to copy a curve only when it has changed.
 */
#include "engine/data/Table.h"

#include "engine/core/util/FloatSanitizers.h"
#include "engine/core/threading/PauseBriefly.h"
#include "base/Base64Text.h"

#include <algorithm>
#include <atomic>

#include <cmath>
#include <vector>

namespace norvo
{
namespace
{
using EventType = ComplexDataUIUpdaterBase::EventType;

// Three floats of four bytes each: x, y and curve, in the order exportAsBase64 writes them.
constexpr int bytesPerPoint = 12;

// A coordinate or a curve from outside (a stored table, a script's added point) in the unit
// square, as an edit keeps them: one far outside it gives a curve of huge values or NaN to every
// module that plays the table.
float withinUnit (float v) noexcept
{
    // Sanitized before the clamp, because a NaN fails both comparisons of jlimit and would come
    // out again. Of ordinary values, 1.7 becomes 1 and -0.2 becomes 0.
    FloatSanitizers::sanitizeSingle (v);
    return juce::jlimit (0.0f, 1.0f, v);
}

// A reader that meets a writer of both the values and their copy tries again, this often.
constexpr int maxReadAttempts = 16;

std::atomic<juce::uint32> nextSerial { 1 };

// The read side of a seqlock: runs f, which loads with loadValue, and says whether no writer was
// inside meanwhile.
template <typename Read>
bool readWhole (const std::atomic<juce::uint32>& count, juce::uint32& seen, Read&& f) noexcept
{
    seen = count.load (std::memory_order_acquire);

    // An odd count means a writer is inside, so f isn't run. The caller still gets the count in
    // seen and uses it to decide whether to try the spare copy.
    if ((seen & 1u) != 0)
        return false;

    f();
    // Relaxed is enough here, as the acquiring loads inside f can't be overtaken by this later
    // one.
    return count.load (std::memory_order_relaxed) == seen;
}

// The write side: makes the count odd before the first store of the change, which comes after it
// for any reader that loads it.
void beginWrite (std::atomic<juce::uint32>& count) noexcept
{
    count.fetch_add (1, std::memory_order_acq_rel);
}

// Makes the count even again. A reader that acquires the new count also sees every value stored
// before it.
void endWrite (std::atomic<juce::uint32>& count) noexcept
{
    count.fetch_add (1, std::memory_order_release);
}
} // namespace

juce::String floatToPercentText (float value)
{
    // In the default rounding mode nearbyint takes halves to the even neighbour: 0.125 gives 12.5
    // and so "12%", 0.375 gives 37.5 and so "38%".
    return juce::String ((int) std::nearbyint (value * 100.0f)) + "%";
}

void Table::Listener::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var data)
{
    if (t == EventType::ContentEdited)
        graphHasChanged (eventIndex (data, -1));
    else if (t == EventType::DisplayPosition)
        displayIndexChanged (eventPosition (data));
}

// Sets only the points. The lookup size and pointers are pure virtual at this stage, so the
// derived constructor has to fill the values, as SampleLookupTable does.
Table::Table() : serial (nextSerial.fetch_add (1)), xConverter (floatToPercentText), yConverter (floatToPercentText)
{
    resetPointsUnlocked();
}

Table::~Table()
{
    masterReference.clear();
}

void Table::setXTextConverter (ValueTextConverter f)
{
    const juce::ScopedLock sl (converterLock);
    // After the swap the old converter sits in f, which is destroyed after the lock is released,
    // so whatever its captures do on destruction runs outside the lock.
    xConverter.swap (f);
}

void Table::setYTextConverter (ValueTextConverter f)
{
    const juce::ScopedLock sl (converterLock);
    yConverter.swap (f);
}

Table::ValueTextConverter Table::getXTextConverter() const
{
    const juce::ScopedLock sl (converterLock);
    return xConverter;
}

Table::ValueTextConverter Table::getYTextConverter() const
{
    const juce::ScopedLock sl (converterLock);
    return yConverter;
}

// The caller holds the write side of pointLock, except in the constructor, where no other thread
// knows the table yet. isDefaultCurve tests for exactly these two points, so the two must change
// together.
void Table::resetPointsUnlocked()
{
    graphPoints.clearQuick();
    graphPoints.add ({ 0.0f, 0.0f, 0.5f });
    graphPoints.add ({ 1.0f, 1.0f, 0.5f });
}

bool Table::isDefaultCurve (const juce::Array<GraphPoint>& points)
{
    // The first point's curve has no effect, so it isn't compared.
    return points.size() == 2 && points[0].x == 0.0f && points[0].y == 0.0f && points[1].x == 1.0f
           && points[1].y == 1.0f && points[1].curve == 0.5f;
}

juce::Array<Table::GraphPoint> Table::getGraphPoints() const
{
    SpinReadWriteLock::ReadScope sl (pointLock);
    return graphPoints;
}

int Table::getNumGraphPoints() const
{
    SpinReadWriteLock::ReadScope sl (pointLock);
    return graphPoints.size();
}

// An index outside the list changes no point. The point lock ends before the refill, which takes
// it again, and the synchronous event comes last, so listeners already find the new lookup values.
void Table::setTablePoint (int index, float x, float y, float curve)
{
    {
        SpinReadWriteLock::WriteScope sl (pointLock);

        if (juce::isPositiveAndBelow (index, graphPoints.size()))
        {
            auto& p = graphPoints.getReference (index);
            p.y = withinUnit (y);
            p.curve = withinUnit (curve);

            // The end points keep their x so the curve always spans the whole input.
            if (index != 0 && index != graphPoints.size() - 1)
                p.x = withinUnit (x);
        }
    }

    fillLookUpTable();
    sendComplexDataEvent (EventType::ContentEdited, index, juce::sendNotificationSync);
}

void Table::addTablePoint (float x, float y)
{
    int newIndex;

    {
        SpinReadWriteLock::WriteScope sl (pointLock);
        newIndex = graphPoints.size();
        // Appended whatever its x is; the sort in fillLookUpTable moves it to its place.
        graphPoints.add ({ withinUnit (x), withinUnit (y), 0.5f });
    }

    sendComplexDataEvent (EventType::ContentEdited, newIndex, juce::sendNotificationAsync);
    fillLookUpTable();
}

void Table::reset()
{
    {
        SpinReadWriteLock::WriteScope sl (pointLock);
        resetPointsUnlocked();
    }

    sendComplexDataEvent (EventType::ContentEdited, -1, juce::sendNotificationAsync);
    fillLookUpTable();
}

void Table::setGraphPoints (const juce::Array<GraphPoint>& newPoints, int numToUse, bool refreshLookupTable)
{
    {
        SpinReadWriteLock::WriteScope sl (pointLock);
        // A count beyond the list is cut to it: 5 of 3 points uses 3.
        const int num = numToUse < 0 ? newPoints.size() : juce::jmin (numToUse, newPoints.size());
        graphPoints.clearQuick();

        // A script's list may hold NaN, which a clamp lets through to the curve.
        for (int i = 0; i < num; ++i)
        {
            const auto& p = newPoints.getReference (i);
            graphPoints.add ({ withinUnit (p.x), withinUnit (p.y), withinUnit (p.curve) });
        }
    }

    // Without the refresh the points stay in the given order and the lookup keeps its previous
    // curve until the next fillLookUpTable.
    if (refreshLookupTable)
        fillLookUpTable();

    sendComplexDataEvent (EventType::ContentEdited, -1, juce::sendNotificationSync);
}

void Table::buildGraphPath (juce::Path& p, bool closePath, bool includeBorder) const
{
    p.clear();

    // Empty sub-paths in the corners keep the bounds at the unit square, so editors can scale
    // the path by its bounds.
    p.startNewSubPath (0.0f, 0.0f);
    p.startNewSubPath (1.0f, 1.0f);
    p.startNewSubPath (0.0f, 1.0f);
    p.startNewSubPath (1.0f, 0.0f);

    {
        SpinReadWriteLock::ReadScope sl (pointLock);

        if (graphPoints.isEmpty())
            return;

        const float firstY = 1.0f - graphPoints.getReference (0).y;

        if (includeBorder)
        {
            p.startNewSubPath (0.0f, 1.0f);
            p.lineTo (0.0f, firstY);
        }
        else
        {
            p.startNewSubPath (0.0f, firstY);
        }

        for (int i = 1; i < graphPoints.size(); ++i)
        {
            const auto& prev = graphPoints.getReference (i - 1);
            const auto& pt = graphPoints.getReference (i);
            const float c = pt.curve;

            // The curve value slides the control point between two corners of the segment's box.
            // At 1 it lies at the previous x and this point's y, so the curve moves early; at 0 it
            // lies at this x and the previous y, so it moves late; at 0.5 it would lie on the
            // straight line, hence the plain lineTo.
            if (c == 0.5f)
                p.lineTo (pt.x, 1.0f - pt.y);
            else
                p.quadraticTo (c * prev.x + (1.0f - c) * pt.x, (1.0f - c) * (1.0f - prev.y) + c * (1.0f - pt.y), pt.x,
                               1.0f - pt.y);
        }
    }

    if (includeBorder)
        p.lineTo (1.0f, 1.0f);

    if (closePath)
        p.closeSubPath();
}

void Table::computeLookupValues (float* values, int numValues) const
{
    if (numValues <= 0)
        return;

    if (getNumGraphPoints() == 0)
    {
        std::fill_n (values, numValues, 0.0f);
        return;
    }

    juce::Path path;
    buildGraphPath (path, false, false);

    // Breaks the path into straight segments. Both x and the segments run from left to right, so
    // one pass of the iterator serves all values; this relies on the points being sorted.
    juce::PathFlatteningIterator it (path, juce::AffineTransform(), 0.001f);
    bool hasSegment = it.next();
    float lastEndY = hasSegment ? it.y2 : 1.0f;

    for (int i = 0; i < numValues; ++i)
    {
        // The first entry is x = 0 and the last is x = 1, so 512 values lie 1/511 apart. A single
        // value would divide by zero and takes x = 0.
        const float x = numValues > 1 ? (float) i / (float) (numValues - 1) : 0.0f;

        // A segment covers its start but not its end, and a vertical one covers nothing. With two
        // points at x = 0.5, the entry at 0.5 therefore takes the y of the second.
        while (hasSegment && ! (it.x1 <= x && x < juce::jmax (it.x1, it.x2)))
        {
            lastEndY = it.y2;
            hasSegment = it.next();
        }

        // Past the last segment the curve holds its final height. This is also how x = 1 is
        // answered: the default curve ends at path y 0, which gives 1.
        if (! hasSegment)
        {
            values[i] = 1.0f - lastEndY;
            continue;
        }

        const juce::Line<float> segment (it.x1, it.y1, it.x2, it.y2);
        const juce::Line<float> vertical (x, -0.1f, x, 1.1f);
        values[i] = 1.0f - segment.getIntersection (vertical).y;
    }
}

void Table::fillLookUpTable()
{
    std::vector<float> newValues ((size_t) getTableSize(), 0.0f);

    {
        // The stable sort keeps points of equal x in their list order, which decides the direction
        // of a jump between them.
        SpinReadWriteLock::WriteScope sl (pointLock);
        std::stable_sort (graphPoints.begin(), graphPoints.end(),
                          [] (const GraphPoint& a, const GraphPoint& b) { return a.x < b.x; });
    }

    computeLookupValues (newValues.data(), (int) newValues.size());

    // One pass over the live values, so the audio thread never waits for the computation;
    // readers never see half a curve.
    const ValueWriteScope sl (*this);
    auto* live = getWritePointer();

    for (size_t i = 0; i < newValues.size(); ++i)
        storeValue (live, (int) i, newValues[i]);
}

// The members are initialised in their declared order, so outermost is found before the lock is
// taken; afterwards the thread would always count as a writer. A nested scope leaves the counts
// alone, because a second increment would make them even in the middle of the edit.
Table::ValueWriteScope::ValueWriteScope (Table& t) noexcept
    : table (t), outermost (! t.getDataLock().isWrittenByCurrentThread()), lock (t.getDataLock())
{
    if (! outermost)
        return;

    const auto* live = table.getReadPointer();
    auto* spare = table.getSpareValues();

    if (spare == nullptr)
    {
        beginWrite (table.valueCount);
        return;
    }

    // The copy is completed while the value count is still even, so readers use the live values
    // meanwhile. Only then does that count turn odd and send them to the copy.
    beginWrite (table.spareCount);

    for (int i = 0; i < table.getTableSize(); ++i)
        storeValue (spare, i, loadValue (live, i));

    endWrite (table.spareCount);
    beginWrite (table.valueCount);
}

Table::ValueWriteScope::~ValueWriteScope()
{
    // Runs before the lock member is destroyed, so the count is even again before another writer
    // can get in.
    if (outermost)
        endWrite (table.valueCount);
}

bool Table::copyWholeValues (float* dest, int numValues, juce::uint64& version) const noexcept
{
    const auto n = juce::jmin (numValues, getTableSize());
    const auto copyFrom = [dest, n] (const float* values) {
        for (int i = 0; i < n; ++i)
            dest[i] = loadValue (values, i);
    };

    // Each attempt tries the live values first, then the spare copy if a writer was inside. The
    // copy counts only if the value count is still the one seen, which shows that the same edit is
    // still under way.
    for (int attempt = 0; attempt < maxReadAttempts; ++attempt)
    {
        juce::uint32 seen = 0, spareSeen = 0;

        if (readWhole (valueCount, seen, [&] { copyFrom (getReadPointer()); }))
        {
            version = ((juce::uint64) serial << 32) | seen;
            return true;
        }

        // The copy holds the curve from before the edit under way, which has the count it had
        // before it began.
        if ((seen & 1u) != 0 && getSpareValues() != nullptr && readWhole (spareCount, spareSeen, [&] { copyFrom (getSpareValues()); })
            && valueCount.load (std::memory_order_acquire) == seen)
        {
            version = ((juce::uint64) serial << 32) | seen;
            return true;
        }

        pauseBriefly();
    }

    return false;
}

juce::String Table::exportAsBase64() const
{
    const auto points = getGraphPoints();

    // The default curve is stored as empty text, which restoreFromBase64 turns back into a reset.
    if (isDefaultCurve (points))
        return {};

    juce::MemoryOutputStream out;

    for (const auto& p : points)
    {
        out.writeFloat (p.x);
        out.writeFloat (p.y);
        out.writeFloat (p.curve);
    }

    return Base64Text::encode (out.getData(), out.getDataSize());
}

bool Table::restoreFromBase64 (const juce::String& text)
{
    if (text.isEmpty())
    {
        reset();
        return true;
    }

    juce::MemoryBlock block;

    if (! Base64Text::decode (text, block) || block.getSize() < (size_t) bytesPerPoint)
        return false;

    // The stream reads the block in place without copying it, so the block has to outlive it.
    juce::MemoryInputStream in (block, false);
    const int numPoints = (int) (block.getSize() / bytesPerPoint);
    juce::Array<GraphPoint> restored;

    for (int i = 0; i < numPoints; ++i)
    {
        const auto x = withinUnit (in.readFloat());
        const auto y = withinUnit (in.readFloat());
        restored.add ({ x, y, withinUnit (in.readFloat()) });
    }

    {
        SpinReadWriteLock::WriteScope sl (pointLock);
        // The new points are fully built before the lock is taken, so it covers only a swap, and
        // the old points are freed after it.
        graphPoints.swapWith (restored);
    }

    fillLookUpTable();
    sendComplexDataEvent (EventType::ContentEdited, -1, juce::sendNotificationAsync);
    return true;
}

SampleLookupTable::SampleLookupTable()
{
    // Named before the fill, so that single reads go straight to the array. The virtual calls in
    // fillLookUpTable already reach this class here.
    setStoredValues (values.data(), tableSize);
    fillLookUpTable();
}

template <typename Read>
void Table::readAcrossWriters (Read&& read) const noexcept
{
    for (int attempt = 0; attempt < maxReadAttempts; ++attempt)
    {
        juce::uint32 seen = 0, spareSeen = 0;

        if (readWhole (valueCount, seen, [&] { read (getReadPointer()); }))
            return;

        if ((seen & 1u) != 0 && getSpareValues() != nullptr && readWhole (spareCount, spareSeen, [&] { read (getSpareValues()); })
            && valueCount.load (std::memory_order_acquire) == seen)
            return;

        pauseBriefly();
    }

    // Writers kept both copies busy through every attempt, which takes two whole edits within
    // each: what was read last stands.
}

float Table::readWithRetries (double index) const noexcept
{
    const auto n = getTableSize();
    float value = 0.0f;
    readAcrossWriters ([&] (const float* values) { value = interpolateShared (values, n, index); });
    return value;
}

void Table::readEntryPair (int first, int second, float& a, float& b) const noexcept
{
    // Both indices are limited before the read: in a table of 512 entries, 600 reads entry 511 and
    // -3 reads entry 0.
    const auto last = getTableSize() - 1;
    a = b = 0.0f;

    if (last < 0)
        return;

    const auto i = juce::jlimit (0, last, first), j = juce::jlimit (0, last, second);

    readAcrossWriters ([&] (const float* values) {
        a = loadValue (values, i);
        b = loadValue (values, j);
    });
}

bool TableBlockReader::take (const Table& table) noexcept
{
    indexScale = table.getIndexScale();

    if (current != nullptr && source == &table && table.getValueVersion() == version)
        return true;

    // Copies into the buffer not in use, so a failed copy, which may leave a mix, never touches
    // the curve the reader still holds. The first call finds current null and takes buffer 0.
    auto& next = buffers[current == buffers[0].data() ? 1 : 0];
    const auto n = juce::jmin (table.getTableSize(), (int) next.size());
    juce::uint64 v = 0;

    // The last block's curve stands in only for the same table's.
    if (! table.copyWholeValues (next.data(), n, v))
        return current != nullptr && source == &table;

    current = next.data();
    numValues = n;
    source = &table;
    version = v;
    return true;
}
} // namespace norvo
