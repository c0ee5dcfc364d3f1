/*
 * Turns one input into values read from a shared table or slider pack, and keeps packs at the size
 * their users need. cable_table, cable_pack and sliderbank remember an input, so that binding
 * other data, or for sliderbank editing a slider, sends again without a new value. Pack sizes are
 * set in three ways: sliderbank follows its number of outputs, writers enter claims in one
 * registry that yields the largest, and pack_resizer applies a requested count directly or through
 * an asynchronous update.
 */
#include "patchgraph/nodes/control/DataNodes.h"
#include "patchgraph/core/NodeController.h"

#include "patchgraph/core/NodeBase.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace patchgraph::control
{
using EventType = norvo::ComplexDataUIUpdaterBase::EventType;

double cable_table::lookup (const norvo::Table& table, double x) noexcept
{
    constexpr int last = norvo::SampleLookupTable::tableSize - 1;

    // The index truncates toward zero, so within one step below 0 the line through the first
    // two points goes on; indexes are limited in double, before any cast.
    const auto p = (double) norvo::SampleLookupTable::tableSize * x;
    // A p of 10.25 reads points 10 and 11 and goes a quarter of the way between them. An x of 1
    // puts both indexes on the last point, so the result is that point's value; larger inputs stay
    // there.
    const auto t = std::trunc (p);
    const auto pointAt = [] (double k) { return k <= 0.0 ? 0 : (k >= (double) last ? last : (int) k); };
    const auto alpha = (float) (p - t);
    float first = 0.0f, second = 0.0f;
    table.readEntryPair (pointAt (t), pointAt (t + 1.0), first, second);
    const auto a = (double) first, b = (double) second;
    return (double) (float) (a + (b - a) * alpha);
}

cable_table::cable_table() : pimpl::parameter_node_base<parameter::dynamic_base_holder> (NodeIds::cable_table) {}

void cable_table::createParameters (ParameterSpecList& list)
{
    list.add (makeControlParameter<cable_table, &cable_table::setValue> (*this, 0, "Value", 0.0, 1.0, 0.0, 0.0));
}

void cable_table::bindExternalData (const plexo::ExternalData& d, int index)
{
    data::base::bindExternalData (d, index);

    // Sends the remembered input through the new table, so the output follows the change at once.
    if (table.bind (d, false))
        setValue (lastInput.load());
}

void cable_table::setValue (double x)
{
    if (! std::isfinite (x))
        return;

    table.withTable ([&] (const norvo::Table& t, int n) {
        // lookup uses indexes up to tableSize - 1, so a table with fewer entries is passed over.
        if (n < norvo::SampleLookupTable::tableSize)
            return;

        lastInput.store (x);
        getParameter().send (lookup (t, x));
        table.getObject()->sendComplexDataEvent (EventType::DisplayPosition, x, juce::sendNotificationAsync);
    });
}

//==============================================================================
int cable_pack::sliderIndexOf (double x, int n) noexcept
{
    const auto i = std::trunc ((double) n * x);
    // With 4 sliders, 0.6 gives 2.4 and so slider 2, while 1.0 gives 4 and is held at slider 3.
    // The negated test sends NaN and negative products to slider 0.
    return ! (i > 0.0) ? 0 : (i >= (double) (n - 1) ? n - 1 : (int) i);
}

cable_pack::cable_pack() : pimpl::parameter_node_base<parameter::dynamic_base_holder> (NodeIds::cable_pack) {}

void cable_pack::createParameters (ParameterSpecList& list)
{
    list.add (makeControlParameter<cable_pack, &cable_pack::setValue> (*this, 0, "Value", 0.0, 1.0, 0.0, 0.0));
}

void cable_pack::bindExternalData (const plexo::ExternalData& d, int index)
{
    data::base::bindExternalData (d, index);

    if (sliders.bind (d, true))
        setValue (lastInput.load());
}

void cable_pack::setValue (double x)
{
    // Infinities may pass: sliderIndexOf turns them into the first or the last slider.
    if (std::isnan (x))
        return;

    lastInput.store (x);

    sliders.read ([&] (const float* values, int n) {
        const auto i = sliderIndexOf (x, n);
        getParameter().send ((double) values[i]);

        if (auto* pack = dynamic_cast<norvo::SliderPackData*> (sliders.getObject()))
            pack->setDisplayedIndex (i);
    });
}

//==============================================================================
void sliderbank::sliderbank_pack::initialise (NodeBase* node)
{
    sliderpack::initialise (node);

    // Once per change of the outputs: removing several at once resizes once, to their end count.
    auto& list = bank.getParameter();
    list.setRebuildCallback ([this] (int numOutputs) { updateSliderCount (numOutputs); });
    // The callback reports later changes only, so the present count is applied here.
    updateSliderCount (list.getNumOutputs());
}

void sliderbank::sliderbank_pack::updateSliderCount (int numOutputs)
{
    if (auto* pack = getSliderPack (0))
        pack->setNumSliders (numOutputs);
}

sliderbank::sliderbank() : pimpl::parameter_node_base<parameter::dynamic_list> (NodeIds::sliderbank) {}

sliderbank::~sliderbank()
{
    // The callback captures the pack object, and the output list sits in a base class that is
    // destroyed after this class's members, so the link is cut first.
    getParameter().setRebuildCallback (nullptr);

    if (auto* o = sliders.getObject())
        o->removeEventListener (this);
}

void sliderbank::initialise (NodeBase* node)
{
    // The output list goes first, because the slot's initialise reads its number of outputs to
    // size the pack.
    getParameter().initialise (node);
    slot.initialise (node);
}

void sliderbank::createParameters (ParameterSpecList& list)
{
    list.add (makeControlParameter<sliderbank, &sliderbank::setValue> (*this, 0, "Value", 0.0, 1.0, 0.0, 0.0));
}

void sliderbank::sendOutputs (int from, int to, double x)
{
    auto& list = getParameter();

    sliders.read ([&] (const float* values, int n) {
        // Both limits are needed, since pack and output list can differ in length: with 8 outputs
        // and 5 sliders, outputs 0 to 4 are sent.
        for (int k = from; k < to && k < n && k < list.getNumOutputs(); ++k)
            list.sendTo (k, (double) values[k] * x);
    });
}

void sliderbank::setValue (double x)
{
    if (! std::isfinite (x))
        return;

    lastInput.store (x);
    sendOutputs (0, maxDrivenOutputs, x);
}

void sliderbank::bindExternalData (const plexo::ExternalData& d, int index)
{
    data::base::bindExternalData (d, index);
    auto* before = sliders.getObject();

    if (! sliders.bind (d, true))
        return;

    // Binding the same pack again leaves the listener as it is, so this node is not registered a
    // second time.
    if (before != sliders.getObject())
    {
        if (before != nullptr)
            before->removeEventListener (this);

        sliders.getObject()->addEventListener (this);
    }

    sendOutputs (0, maxDrivenOutputs, lastInput.load());
}

void sliderbank::onComplexDataEvent (EventType t, juce::var data)
{
    const auto k = eventIndex (data, -1);

    // Only the output of the edited slider is sent again, with the remembered input; a negative
    // index is ignored.
    if (t == EventType::ContentEdited && k >= 0 && k < maxDrivenOutputs)
        sendOutputs (k, k + 1, lastInput.load());
}

//==============================================================================
namespace
{
/** Which writer wants how many sliders of which pack. */
class PackClaims
{
public:
    static PackClaims& get()
    {
        static PackClaims claims;
        return claims;
    }

    // Replaces the owner's earlier claim, then returns the largest size wanted for this pack. With
    // claims of 3 and 5 on one pack, both owners get 5, so no writer shrinks the pack below what
    // another one needs.
    int claim (const void* owner, norvo::SliderPackData* pack, int size)
    {
        Entry released;
        const std::lock_guard<std::mutex> sl (lock);
        released = release (owner);

        // A null pack just gives up the earlier claim; the caller then resizes nothing.
        if (pack == nullptr)
            return 0;

        entries.push_back ({ pack, owner, size });
        int largest = 0;

        for (const auto& e : entries)
            if (e.pack.get() == pack)
                largest = juce::jmax (largest, e.size);

        return largest;
    }

    void remove (const void* owner)
    {
        Entry released;
        const std::lock_guard<std::mutex> sl (lock);
        released = release (owner);
    }

private:
    // A claim holds its pack by count: a weak reference read here would race with the pack's end
    // on a thread that lets it go meanwhile (a network's rebuild). The pack may go with the claim,
    // after the lock is let go (the released entry is declared before the lock).
    struct Entry
    {
        norvo::SliderPackData::Ptr pack;
        const void* owner = nullptr;
        int size = 0;
    };

    // An owner has one entry at most.
    Entry release (const void* owner)
    {
        const auto e = std::find_if (entries.begin(), entries.end(), [owner] (const Entry& x) { return x.owner == owner; });

        if (e == entries.end())
            return {};

        auto released = std::move (*e);
        entries.erase (e);
        return released;
    }

    std::mutex lock;
    std::vector<Entry> entries;
};
} // namespace

pack_size_claim::~pack_size_claim()
{
    // The registry knows owners by address, so the entry has to go before another object can take
    // this one. The pack keeps its size until something resizes it.
    PackClaims::get().remove (this);
}

void pack_size_claim::claim (norvo::SliderPackData* pack)
{
    // Resized outside the registry's lock: the resize hands the pack to the other writers,
    // which claim in turn.
    if (const auto wanted = PackClaims::get().claim (this, pack, size); pack != nullptr)
        pack->setNumSliders (wanted);
}

//==============================================================================
int pack_resizer::numSlidersOf (double v) noexcept
{
    // Negated so that NaN enters this branch too; there it becomes 1, while 128 and above become
    // 128.
    if (! (v < 128.0))
        return std::isnan (v) ? 1 : 128;

    // Rounds to the nearest whole number, with halves going to the even one in the default
    // rounding mode: 2.5 gives 2 and 3.5 gives 4. Zero and negative values give 1, so a pack is
    // not asked to become empty.
    const auto n = std::nearbyint (v);
    return n < 2.0 ? 1 : (int) n;
}

void pack_resizer::initialise (NodeBase* node)
{
    slot.initialise (node);
    attachTo (mainControllerOf (node));
}

pack_resizer::~pack_resizer()
{
    // Has to happen while view and requested still exist, as a late handleAsyncUpdate reads both.
    cancelAndWait();
}

void pack_resizer::createParameters (ParameterSpecList& list)
{
    list.add (makeControlParameter<pack_resizer, &pack_resizer::setNumSliders> (*this, 0, "NumSliders", 0.0, 128.0, 1.0, 0.0));
}

void pack_resizer::bindExternalData (const plexo::ExternalData& d, int index)
{
    data::base::bindExternalData (d, index);
    view.bind (d, false);
}

void pack_resizer::setNumSliders (double v)
{
    // Stored before the update is run or triggered, because handleAsyncUpdate reads the count from
    // here. If several values arrive before a pending update runs, the last one counts.
    requested.store (numSlidersOf (v));

    // Asks for the message manager without creating one; if there is none, or this is another
    // thread, the resize is left to the asynchronous update.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

void pack_resizer::handleAsyncUpdate()
{
    // The cast gives null when nothing is bound or the object is no slider pack, and the request
    // then changes nothing.
    if (auto* pack = dynamic_cast<norvo::SliderPackData*> (view.getObject()))
        pack->setNumSliders (requested.load());
}
} // namespace patchgraph::control
