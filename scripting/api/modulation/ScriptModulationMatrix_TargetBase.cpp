/*
 * Ties one modulation target to its module, its interface component and the component's value
 * range. init() resolves both ids from the description and copies the range, which normalise()
 * uses to bring values to the 0..1 scale. On each timer tick the derived class's display value is
 * compared with the last one shown, and a change repaints the component. The pop-up data built
 * here carries callbacks that reach the matrix and the target through weak references, so the data
 * may outlive both.
 */
#include "scripting/api/modulation/ScriptModulationMatrix_TargetBase.h"

#include "engine/core/processors/HeldModules.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/core/util/RangeSkew.h"
#include "scripting/api/modulation/ModulationMatrixKeys.h"

#include <cmath>

namespace norvo::ScriptingObjects
{
namespace K = ModulationMatrixKeys;

namespace
{
PooledUIUpdater* updaterOf (ScriptModulationMatrix& m)
{
    auto* mc = m.getMainController();
    return mc != nullptr ? mc->getGlobalUIUpdater() : nullptr;
}
} // namespace

ScriptModulationMatrix::TargetDataBase::TargetDataBase (ScriptModulationMatrix& matrix) : SimpleTimer (updaterOf (matrix), false), parent (&matrix)
{
    range.start = 0.0;
    range.end = 1.0;
    range.interval = 0.0;
    range.skew = 1.0;
    range.symmetricSkew = false;
}

// A component whose target has gone hands its value to its own callback again.
ScriptModulationMatrix::TargetDataBase::~TargetDataBase()
{
    leave();
    // From here on weak references to this target read null, so pop-up callbacks that a component
    // still holds do nothing.
    masterReference.clear();

    if (auto* c = getTargetComponent(); c != nullptr && handedData != nullptr && c->getModulationPopupData() == handedData)
        c->setModulationPopupData (nullptr);
}

void ScriptModulationMatrix::TargetDataBase::init (const juce::var& description)
{
    targetId = description[K::ID].toString();

    const auto moduleId = description[K::Target].toString();

    if (auto* m = getMatrix(); m != nullptr && m->getMainController() != nullptr && moduleId.isNotEmpty())
    {
        const auto held = holdModuleWithId (m->getMainController()->getMainSynthChain(), moduleId);
        targetModule.set (held.getModule());
    }

    componentId = description[K::Component].toString();
    component = getMatrix() != nullptr ? getMatrix()->findComponent (componentId) : juce::var();

    targetComponent = MatrixTargetComponent::fromVar (component);
    auto* c = targetComponent;

    if (c == nullptr)
    {
        // An object without the interface is dropped, so component and targetComponent are either
        // both set or both empty. The range keeps the values it had.
        component = juce::var();
        return;
    }

    const auto p = c->getMatrixRangeProperties();
    range.start = p.min;
    range.end = p.max;

    range.skew = 1.0;

    if (p.middlePosition.has_value())
    {
        range.symmetricSkew = false;
        range.skew = norvo::skewForCentre (range.start, range.end, *p.middlePosition);
    }

    if (p.stepSize.has_value())
        range.interval = *p.stepSize;

    // A list of items moves by whole items, whatever step size was read above.
    if (p.stepsByItems)
        range.interval = 1.0;
}

bool ScriptModulationMatrix::TargetDataBase::onAudioThread() const
{
    auto* m = getMatrix();
    return m != nullptr && m->isOnAudioThread();
}

double ScriptModulationMatrix::TargetDataBase::normalise (double x, bool useInterval) const noexcept
{
    const double span = range.end - range.start;

    if (! std::isfinite (x) || ! std::isfinite (span) || span == 0.0)
        return 0.0;

    if (range.skew != 1.0)
    {
        // With a range of 0..100 and a skew of 0.5, x = 25 gives 0.25 ^ 0.5 = 0.5. Below the start
        // the base is negative and a fractional power of it is NaN, which the next line turns into
        // 0.
        const double n = std::pow ((x - range.start) / span, range.skew);
        return std::isfinite (n) ? n : 0.0;
    }

    // fmod takes off the part past the last whole step: in 0..10 with a step of 0.5, x = 3.7
    // becomes 3.5 and gives 0.35. A skewed range has returned by now, so its step plays no part.
    if (useInterval && range.interval > 0.0)
        return (x - std::fmod (x, range.interval) - range.start) / span;

    return (x - range.start) / span;
}

float ScriptModulationMatrix::TargetDataBase::readIntensity (const juce::var& data)
{
    auto v = data[K::Intensity];

    if (v.isObject())
        v = v.hasProperty (K::Value) ? v[K::Value] : juce::var (0.0);

    const auto f = (float) (double) v;
    return std::isnormal (f) ? f : 0.0f;
}

void ScriptModulationMatrix::TargetDataBase::timerCallback()
{
    const float v = getModValue();

    if (v == lastValue)
        return;

    lastValue = v;
    repaintComponent();
}

void ScriptModulationMatrix::TargetDataBase::repaintComponent()
{
    if (auto* c = getTargetComponent())
        c->repaintForMatrix();
}

void ScriptModulationMatrix::TargetDataBase::handPopupDataToComponent()
{
    if (auto* c = getTargetComponent())
    {
        handedData = getModulationData();
        c->setModulationPopupData (handedData);
    }
}

MacroControlledObject::ModulationPopupData::Ptr ScriptModulationMatrix::TargetDataBase::getModulationData()
{
    MacroControlledObject::ModulationPopupData::Ptr data (new MacroControlledObject::ModulationPopupData());
    data->targetId = targetId;

    auto* m = getMatrix();

    if (m == nullptr)
        return data;

    // The position in this list is the sourceIndex the query and toggle functions receive, so it
    // has to follow the matrix's own numbering.
    for (int i = 0; i < m->getNumSources(); ++i)
        data->sourceIds.add (m->getSourceId (i));

    if (m->hasEditCallback())
    {
        juce::WeakReference<ScriptModulationMatrix> weakMatrix (m);

        data->editFunction = [weakMatrix] (const juce::String& text) {
            if (auto* matrix = weakMatrix.get())
                matrix->callEditCallback (text);
        };
    }

    juce::WeakReference<TargetDataBase> weakThis (this);

    data->queryFunction = [weakThis] (int sourceIndex, bool askConnected) {
        auto* t = weakThis.get();
        return t != nullptr && t->queryFunction (sourceIndex, askConnected);
    };

    data->toggleFunction = [weakThis] (int sourceIndex, bool add) {
        auto* t = weakThis.get();
        auto* matrix = t != nullptr ? t->getMatrix() : nullptr;

        // The index is turned into an id when the entry is toggled, not when the pop-up is built;
        // an empty id changes no connection.
        if (matrix != nullptr)
            if (const auto sourceId = matrix->getSourceId (sourceIndex); sourceId.isNotEmpty())
                matrix->connect (sourceId, t->getTargetId(), add);
    };

    return data;
}
} // namespace norvo::ScriptingObjects
