#pragma once

#include "patchgraph/core/ExternalData.h"
#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"

#include <array>

namespace patchgraph::control
{
/** A node's hold on the table or slider pack its slot bound: the object stays alive while it
    is held, and a reader on any thread reaches the values only while neither a rebinding nor a
    resize of the object is under way, so it never reads a buffer that was replaced or freed.
    A pack is read as one whole set of its values: while another thread edits or resizes it, the
    set from before, never half of each.

    bind runs where the slot hands the data over (it holds the object's write lock then);
    read (a pack's values) and withTable run anywhere, the audio thread too, under one attempt at
    the view's lock, through the object's own whole reads; no waiting, no allocation.
*/
class DataView
{
public:
    /** Takes the object of the view; an object without values is ignored when keepOnEmpty is
        set, else it empties the view. Returns whether the view holds values now. */
    bool bind (const plexo::ExternalData& d, bool keepOnEmpty)
    {
        const auto hasValues = d.obj != nullptr && d.numSamples > 0 && d.numChannels > 0 && d.data != nullptr
                               && (d.dataType == plexo::ExternalData::DataType::SliderPack || d.dataType == plexo::ExternalData::DataType::Table);

        if (! hasValues && keepOnEmpty)
            return object != nullptr;

        // A hand-over of the same object (after every edit) leaves the readers alone.
        if (hasValues && d.obj == object.get() && (pack != nullptr || tableValues == d.data))
            return true;

        norvo::ComplexDataUIBase::Ptr newObject (hasValues ? d.obj : nullptr);

        {
            const norvo::SpinReadWriteLock::WriteScope ws (lock);
            std::swap (object, newObject);
            pack = dynamic_cast<norvo::SliderPackData*> (object.get());
            tableValues = hasValues && pack == nullptr ? static_cast<const float*> (d.data) : nullptr;
            numTableValues = hasValues && pack == nullptr ? d.numSamples : 0;
        }

        // The previous object may go with this, outside the lock.
        newObject = nullptr;
        return hasValues;
    }

    /** Calls f (values, count) with a copy of one whole set of a bound pack's values (while
        another thread edits or resizes them, the set from before); false when there are none,
        the view holds a table (see withTable) or is being re-pointed. */
    template <typename F>
    bool read (F&& f) const noexcept
    {
        const norvo::SpinReadWriteLock::TryReadScope outer (lock);

        if (! outer.hasReadAccess() || pack == nullptr)
            return false;

        std::array<float, norvo::SliderPackData::maxNumSliders> values;
        int n = 0;

        if (! pack->copyWholeValues (values.data(), (int) values.size(), n) || n <= 0)
            return false;

        f (static_cast<const float*> (values.data()), n);
        return true;
    }

    /** Calls f (table, count) with the bound table when there is one and the view is not being
        re-pointed. The table is read through its own whole reads, without its data lock: while
        another thread edits it, they give the curve from before the edit. */
    template <typename F>
    bool withTable (F&& f) const noexcept
    {
        const norvo::SpinReadWriteLock::TryReadScope rs (lock);

        // Values without a pack come from a table only.
        if (! rs.hasReadAccess() || object == nullptr || pack != nullptr || tableValues == nullptr || numTableValues <= 0)
            return false;

        f (*static_cast<const norvo::Table*> (object.get()), numTableValues);
        return true;
    }

    /** Calls f with the bound pack when there is one and the view is not being re-pointed. */
    template <typename F>
    void withPack (F&& f) const noexcept
    {
        const norvo::SpinReadWriteLock::TryReadScope rs (lock);

        if (rs.hasReadAccess() && pack != nullptr)
            f (*pack);
    }

    /** The bound object; for the thread that binds. */
    norvo::ComplexDataUIBase* getObject() const noexcept { return object.get(); }

private:
    mutable norvo::SpinReadWriteLock lock;
    norvo::ComplexDataUIBase::Ptr object;
    norvo::SliderPackData* pack = nullptr;
    const float* tableValues = nullptr;
    int numTableValues = 0;
};
} // namespace patchgraph::control
