#pragma once

#include "engine/modules/control/MacroControlledObject.h"

#include <optional>

namespace norvo
{
/** What a modulation-matrix target needs of the interface component bound to it: the range it
    takes over, the value it shows, the repaint it asks for and the pop-up data it hands over. The
    script components implement it; the matrix sits below them and reaches them only through it.
    Called on the thread that calls the matrix, and the normalised value from the message thread.
*/
class MatrixTargetComponent
{
public:
    virtual ~MatrixTargetComponent() = default;

    /** The properties a target reads to build its range; empty optionals for properties the
        component does not have. */
    struct RangeProperties
    {
        double min = 0.0;
        double max = 1.0;
        std::optional<double> middlePosition;
        std::optional<double> stepSize;
        bool stepsByItems = false;
    };

    virtual RangeProperties getMatrixRangeProperties() const = 0;

    /** The component's value on its own 0..1 scale. */
    virtual double getMatrixValueNormalised() const = 0;

    /** The widget repaints, to show a new modulation value. Any thread. */
    virtual void repaintForMatrix() = 0;

    /** Replaces the pop-up data (none clears it); the widget takes it when it is built. */
    virtual void setModulationPopupData (MacroControlledObject::ModulationPopupData::Ptr data) = 0;
    virtual MacroControlledObject::ModulationPopupData::Ptr getModulationPopupData() const = 0;

    /** The interface content that finds its components by id for the matrix. */
    class Finder
    {
    public:
        virtual ~Finder() = default;

        /** The first component of that id as the script value that holds it; void when none. */
        virtual juce::var findMatrixTargetComponent (const juce::String& id) const = 0;
    };

    /** The interface of a component held in a script value; null for anything else. */
    static MatrixTargetComponent* fromVar (const juce::var& v) { return dynamic_cast<MatrixTargetComponent*> (v.getObject()); }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (MatrixTargetComponent)
};
} // namespace norvo
