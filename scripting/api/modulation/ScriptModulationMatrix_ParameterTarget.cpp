/*
 * Turns the values of connected source cables into one normalised factor and writes the result to
 * a single parameter of the target module. A cable stores its new value and calls applyModulation,
 * which starts from the component's value, folds in the connections in list order, maps the result
 * through the range and sets the attribute. Connecting and removing edit a list under writeLock
 * and then publish a copy of raw pointers, so the calculation reads it without that lock. A
 * connection must therefore stay alive until publish has returned.
 */
#include "scripting/api/modulation/ScriptModulationMatrix_ParameterTarget.h"

#include "patchgraph/core/ParameterRange.h"
#include "scripting/api/modulation/ModulationMatrixKeys.h"

#include <cmath>
#include <thread>

namespace norvo::ScriptingObjects
{
namespace K = ModulationMatrixKeys;

using Matrix = ScriptModulationMatrix;

//==============================================================================
Matrix::ParameterTargetCable::ParameterTargetCable (ParameterTargetData& target, const juce::String& source) : sourceId (source), parent (&target) {}

// The cable pointer stays null until attachTo is given one, so a connection that was never
// attached has nothing to detach from.
Matrix::ParameterTargetCable::~ParameterTargetCable()
{
    if (cable != nullptr)
        cable->detachTarget (this);
}

void Matrix::ParameterTargetCable::attachTo (GlobalCableSlot* c)
{
    cable = c;

    if (cable != nullptr)
        cable->attachTarget (this);
}

// Stores the value before asking the target to recalculate, because applyModulation reads it back
// from this object. An unchanged value stops here and costs no recalculation. No repaint is
// requested on this path.
void Matrix::ParameterTargetCable::sendValue (double v)
{
    if (v == value.load())
        return;

    value.store (v);

    if (auto* p = parent.get())
        p->applyModulation (false);
}

// Default and Undefined defer to the target's own mode, so a connection set to Default on a
// Bipolar target acts as Bipolar, while one set to Scale stays Scale.
int Matrix::ParameterTargetCable::getEffectiveMode (int targetMode) const noexcept
{
    const int m = valueMode.load();
    return m == Default || m == Undefined ? targetMode : m;
}

//==============================================================================
Matrix::ParameterTargetData::ParameterTargetData (ScriptModulationMatrix& matrix) : TargetDataBase (matrix) {}

Matrix::ParameterTargetData::~ParameterTargetData()
{
    // The matrix goes on the script's thread: a tick inside this target's value ends first.
    leave();
    // Clears the weak references first: a cable value arriving from here on finds no parent and
    // does not enter applyModulation.
    masterReference.clear();

    const juce::ScopedLock sl (writeLock);
    // A calculation that starts now sees no list; one that loaded the old list is counted in
    // activeReaders and is waited for below, before the connections it points to are released.
    publishedList.store (nullptr);

    while (activeReaders.load() != 0)
        std::this_thread::yield();

    // The cables detach as they go, after which no cable reaches this target.
    connections.clear();
}

void Matrix::ParameterTargetData::init (const juce::var& description)
{
    TargetDataBase::init (description);

    const auto parameter = description[K::Parameter];

    // The index changes only when the target module exists and the description names a parameter;
    // otherwise it keeps its earlier value, and hasValidParameter decides whether that is usable.
    if (const auto use = holdTarget(); use.get() != nullptr && parameter.isString() && parameter.toString().isNotEmpty())
        index = use.get()->getParameterIndexForIdentifier (parameter.toString());

    // Without a mode the target keeps Scale: a missing key must not switch its modulation off.
    if (description.hasProperty (K::Mode))
        mode = getValueModeFromString (description[K::Mode].toString());

    if (canWrite())
        handPopupDataToComponent();
}

bool Matrix::ParameterTargetData::hasValidParameter (const Processor* p) const { return p != nullptr && juce::isPositiveAndBelow (index, p->getNumAttributes()); }

// Writing needs both a parameter index within the module's range and a component, since the
// component supplies the base value that the connections modulate.
bool Matrix::ParameterTargetData::canWrite() const
{
    const auto use = holdTarget();
    return hasValidParameter (use.get()) && getTargetComponent() != nullptr;
}

MacroControlledObject::ModulationPopupData::Ptr Matrix::ParameterTargetData::getModulationData()
{
    auto data = TargetDataBase::getModulationData();
    juce::WeakReference<ParameterTargetData> weakThis (this);

    // The function captures a weak reference, so a call that arrives after the target is gone does
    // nothing.
    data->valueFunction = [weakThis] (double v) {
        if (auto* t = weakThis.get())
            t->setComponentValue (v);
    };

    return data;
}

// Takes the component's value in its own range and keeps it normalised as the base of each later
// calculation. A result that is not finite, as from an empty range, becomes 0 so that it can't
// spread through the sums.
void Matrix::ParameterTargetData::setComponentValue (double v)
{
    const auto n = (float) normalise (v);
    componentValue.store (std::isfinite (n) ? n : 0.0f);
    applyModulation (false);
}

// Reads the parameter as it currently stands in the module, modulation included, and not the
// stored component value. Without a valid parameter the answer is 0.
float Matrix::ParameterTargetData::getModValue() const
{
    const auto use = holdTarget();

    if (! hasValidParameter (use.get()))
        return 0.0f;

    return (float) normalise ((double) use.get()->getAttribute (index));
}

//==============================================================================
Matrix::ParameterTargetCable* Matrix::ParameterTargetData::findConnection (const juce::String& sourceId) const
{
    auto* m = getMatrix();
    auto* cable = m != nullptr ? m->getSourceCable (m->getSourceIndex (sourceId)) : nullptr;

    if (cable == nullptr)
        return nullptr;

    for (const auto& c : connections)
        if (auto* connection = dynamic_cast<ParameterTargetCable*> (c.getObject()); connection != nullptr && connection->isAttachedTo (cable))
            return connection;

    return nullptr;
}

// Swaps in a new list of the current connections. Both callers, connect and clear, hold writeLock,
// so two swaps can't overlap. Connections taken out of the array must be kept alive by the caller
// until this returns.
void Matrix::ParameterTargetData::publish()
{
    auto next = std::make_unique<ConnectionList>();

    for (const auto& c : connections)
        if (auto* connection = dynamic_cast<ParameterTargetCable*> (c.getObject()))
            next->cables.add (connection);

    publishedList.store (next.get());

    // A reader that started before the swap may still walk the old list.
    while (activeReaders.load() != 0)
        std::this_thread::yield();

    // The old list is freed by this assignment, which is why it has to come after the wait.
    ownedList = std::move (next);
}

bool Matrix::ParameterTargetData::canConnect (const juce::String& sourceId) const { return findConnection (sourceId) == nullptr; }

// Adds or removes one connection. Adding an id that is already connected succeeds without a second
// entry or a message; removing one that isn't connected also returns true. Only a missing matrix,
// or an added source without a cable, gives false.
bool Matrix::ParameterTargetData::connect (const juce::String& sourceId, bool add)
{
    auto* m = getMatrix();

    if (m == nullptr)
        return false;

    if (add)
    {
        juce::var created;

        {
            const juce::ScopedLock sl (writeLock);

            for (const auto& c : connections)
                if (auto* connection = dynamic_cast<ParameterTargetCable*> (c.getObject()); connection != nullptr && connection->sourceId == sourceId)
                    return true;

            auto* cable = m->getSourceCable (m->getSourceIndex (sourceId));

            if (cable == nullptr)
                return false;

            auto* connection = new ParameterTargetCable (*this, sourceId);
            // The var takes shared ownership of the new object before it is attached and added to
            // the array.
            created = juce::var (connection);
            connection->attachTo (cable);
            connections.add (created);
            publish();
        }

        // Messages and the recalculation come after the lock is released, so listeners don't run
        // while writeLock is held.
        m->sendConnectionChange (sourceId, targetId, AddConnection);
        applyModulation (true);
        return true;
    }

    // Declared outside the locked block so that it holds the last reference past publish;
    // otherwise taking the entry out of the array could delete a connection that a reader still
    // uses.
    juce::var removed;

    {
        const juce::ScopedLock sl (writeLock);

        if (auto* connection = findConnection (sourceId))
        {
            removed = juce::var (connection);
            connections.removeFirstMatchingValue (removed);
            publish();
        }
    }

    if (removed.isObject())
    {
        // The last reference goes here, which detaches the cable target.
        removed = juce::var();
        repaintComponent();
        m->sendConnectionChange (sourceId, targetId, DeleteConnection);
    }

    applyModulation (true);
    return true;
}

void Matrix::ParameterTargetData::clear()
{
    {
        const juce::ScopedLock sl (writeLock);
        // This copy keeps the connections alive while the empty list is published; they are
        // released when the block ends, after the last reader has left.
        auto taken = connections;
        connections.clearQuick();
        connections.minimiseStorageOverheads();
        publish();
    }

    repaintComponent();
}

bool Matrix::ParameterTargetData::updateIntensity (const juce::String& sourceId, float value)
{
    auto* connection = findConnection (sourceId);

    if (connection == nullptr)
        return false;

    connection->intensity.store ((double) value);
    applyModulation (true);
    return true;
}

// Returns true only if the mode really changed. Choosing the mode a connection already has gives
// false and no recalculation.
bool Matrix::ParameterTargetData::updateValueMode (const juce::String& sourceId, ValueMode newMode)
{
    auto* m = getMatrix();
    auto* cable = m != nullptr ? m->getSourceCable (m->getSourceIndex (sourceId)) : nullptr;

    for (const auto& c : connections)
    {
        auto* connection = dynamic_cast<ParameterTargetCable*> (c.getObject());

        if (connection != nullptr && connection->isAttachedTo (cable) && connection->valueMode.load() != (int) newMode)
        {
            connection->valueMode.store ((int) newMode);
            applyModulation (true);
            return true;
        }
    }

    return false;
}

// Without askConnected every source index is accepted; with it, only a source that is connected to
// this target.
bool Matrix::ParameterTargetData::queryFunction (int sourceIndex, bool askConnected) const
{
    if (! askConnected)
        return true;

    auto* m = getMatrix();
    return m != nullptr && findConnection (m->getSourceId (sourceIndex)) != nullptr;
}

bool Matrix::ParameterTargetData::checkActiveConnections (const juce::String& sourceId) { return findConnection (sourceId) != nullptr; }

juce::var Matrix::ParameterTargetData::getIntensitySliderData (juce::String sourceId) const
{
    auto* connection = findConnection (sourceId);
    // A connection's slider follows its effective mode. Unipolar and Bipolar run from -1 to 1,
    // since a negative intensity subtracts there; Scale runs from 0 to 1.
    const int shownMode = connection != nullptr ? connection->getEffectiveMode (mode) : mode;
    const bool bipolarRange = connection != nullptr ? (shownMode == Unipolar || shownMode == Bipolar) : mode == Bipolar;

    juce::var data (new juce::DynamicObject());
    patchgraph::writeRangeToVar (data, patchgraph::ParameterRange (bipolarRange ? -1.0 : 0.0, 1.0, 0.0, 1.0), patchgraph::RangeKeySet::NetworkKeys);
    data.getDynamicObject()->setProperty (K::Value, connection != nullptr ? connection->intensity.load() : 0.0);
    data.getDynamicObject()->setProperty (K::defaultValue, 0.0);
    return data;
}

juce::var Matrix::ParameterTargetData::getValueModeData (const juce::String& sourceId) const
{
    juce::var data (new juce::DynamicObject());
    data.getDynamicObject()->setProperty (K::items, juce::Array<juce::var> { "Default", "Scale", "Unipolar", "Bipolar" });

    if (auto* connection = findConnection (sourceId))
        data.getDynamicObject()->setProperty (K::Value, getValueModeName (connection->valueMode.load()));

    return data;
}

// Changes an existing connection and never creates one. Keys that are left out reset their
// setting: no inversion and the Default mode, rather than the current state.
void Matrix::ParameterTargetData::updateConnectionData (const juce::var& data)
{
    auto* connection = findConnection (data[K::Source].toString());

    if (connection == nullptr)
        return;

    connection->intensity.store ((double) readIntensity (data));
    connection->inverted.store ((bool) data.getProperty (K::Inverted, false));
    connection->valueMode.store ((int) getValueModeFromString (data.getProperty (K::Mode, "Default").toString()));
    applyModulation (true);
}

juce::var Matrix::ParameterTargetData::getConnectionData() const
{
    juce::Array<juce::var> result;

    for (const auto& c : connections)
    {
        auto* connection = dynamic_cast<ParameterTargetCable*> (c.getObject());

        if (connection == nullptr)
            continue;

        auto* o = new juce::DynamicObject();
        o->setProperty (K::Source, connection->sourceId);
        o->setProperty (K::Target, targetId);
        o->setProperty (K::Intensity, connection->intensity.load());
        o->setProperty (K::Inverted, connection->inverted.load());
        // Writes the effective mode, so a connection on Default is exported under the target's
        // mode and holds that mode explicitly once the data is read back.
        o->setProperty (K::Mode, getValueModeName (connection->getEffectiveMode (mode)));
        result.add (juce::var (o));
    }

    return result;
}

//==============================================================================
void Matrix::ParameterTargetData::applyModulation (bool repaint)
{
    double c = (double) componentValue.load();

    // The count must rise before the list is loaded: publish swaps first and then waits for zero,
    // so a reader either sees the new list or is waited for.
    activeReaders.fetch_add (1);

    if (const auto* list = publishedList.load())
    {
        for (const auto* connection : list->cables)
        {
            const double v = connection->value.load();
            const double m = connection->inverted.load() ? 1.0 - v : v;
            const double i = connection->intensity.load();

            switch (connection->getEffectiveMode (mode))
            {
                // Intensity blends between no effect and full scaling. With c 0.8, m 0.4 and i 0.5
                // the factor is 0.5 * 0.4 + 0.5 = 0.7, giving 0.56. At i 0 the factor is 1.
                case Scale: c = c * (i * m + (1.0 - i)); break;
                case Unipolar: c = juce::jlimit (0.0, 1.0, c + i * m); break;
                // Moves c around the source's centre: m 0.5 changes nothing. With c 0.6, m 0.25
                // and i 0.5 the offset is -0.25, giving 0.35.
                case Bipolar: c = juce::jlimit (0.0, 1.0, c + (m - 0.5) * 2.0 * i); break;
                default: break;
            }
        }
    }

    // The list is not touched after this point, so a waiting publish needn't wait for the
    // parameter write.
    activeReaders.fetch_sub (1);

    const auto use = holdTarget();
    auto* processor = use.get();

    if (! hasValidParameter (processor) || getTargetComponent() == nullptr)
        return;

    // A scaled result may leave 0..1 (an intensity above 1); outside it the range maps nothing.
    c = std::isfinite (c) ? juce::jlimit (0.0, 1.0, c) : 0.0;

    double p;

    if (range.skew != 1.0)
    {
        // With start 0, end 100, skew 0.5 and c 0.5 this gives 100 * 0.25 = 25. For c 0 the
        // logarithm is minus infinity and, with a positive skew, exp returns 0, so p is the start.
        p = range.start + (range.end - range.start) * std::exp (std::log (c) / range.skew);
    }
    else
    {
        p = range.start + c * (range.end - range.start);

        // Cuts down to a multiple of the interval instead of rounding: 5.7 with an interval of 1
        // becomes 5.
        if (range.interval > 0.0)
            p -= std::fmod (p, range.interval);
    }

    // A result equal to the last one written ends here, without an attribute change, a message or
    // a repaint.
    if (! std::isfinite (p) || p == (double) lastOutput.load())
        return;

    lastOutput.store ((float) p);

    processor->setInternalAttribute (index, (float) p);
    processor->sendAttributeChangeMessage (index, dispatch::DispatchType::sendNotification);

    if (repaint)
        repaintComponent();
}
} // namespace norvo::ScriptingObjects
