#pragma once

#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/DynamicList.h"
#include "patchgraph/nodes/control/ControlNodeIds.h"
#include "patchgraph/nodes/control/ControlParameters.h"
#include "patchgraph/nodes/control/DataView.h"

#include <atomic>

namespace patchgraph::control
{
/** "cable_table": sends its input looked up in the slot's 512-point table, with linear
    interpolation. Inputs above 1 give the last point, inputs below 0 the first. Any thread
    sets the input; while the table is rebound the lookup is skipped, and the rebinding sends
    the last input's lookup. While another thread edits the table, the curve from before is read. */
class cable_table : public data::base,
                    public mothernode,
                    public pimpl::parameter_node_base<parameter::dynamic_base_holder>
{
public:
    static constexpr bool isNormalisedModulation = false;
    static juce::String getDescription() { return "Modify a modulation signal using a lookup table"; }

    /** The lookup of x in a table of 512 points, the index limited to the table: in its whole
        curve as it stands (any thread, no lock). */
    static double lookup (const norvo::Table& table, double x) noexcept;

    cable_table();

    void initialise (NodeBase* node) { slot.initialise (node); }
    void createParameters (ParameterSpecList& list);
    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }
    void bindExternalData (const plexo::ExternalData& d, int index) override;

    void setValue (double x);

    data::dynamic::table& getSlot() noexcept { return slot; }

private:
    std::atomic<double> lastInput { 0.0 };
    DataView table;

    // Last: building its embedded table hands it to this node.
    data::dynamic::table slot { *this, 0 };
};

/** "cable_pack": sends the slider of its slot's pack that the input picks (each slider covers
    1 / n of 0 to 1; inputs outside pick the first or last). The pack is read through its
    current buffer without waiting; while another thread resizes or rebinds it the send is
    skipped, and the rebinding sends the slider for the last input. */
class cable_pack : public data::base,
                   public mothernode,
                   public pimpl::parameter_node_base<parameter::dynamic_base_holder>
{
public:
    static constexpr bool isNormalisedModulation = false;
    static juce::String getDescription() { return "Uses a slider pack to modify a modulation signal"; }

    /** The slider of n that x picks. */
    static int sliderIndexOf (double x, int n) noexcept;

    cable_pack();

    void initialise (NodeBase* node) { slot.initialise (node); }
    void createParameters (ParameterSpecList& list);
    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }
    void bindExternalData (const plexo::ExternalData& d, int index) override;

    void setValue (double x);

    data::dynamic::sliderpack& getSlot() noexcept { return slot; }

private:
    std::atomic<double> lastInput { 0.0 };
    DataView sliders;

    data::dynamic::sliderpack slot { *this, 0 };
};

/** "sliderbank": output k of its list receives slider k of its pack times "Value" (the first
    eight outputs). Its slot keeps the pack's size at the number of outputs. Reads of the pack
    never wait, as for "cable_pack". */
class sliderbank : public data::base,
                   public mothernode,
                   public pimpl::parameter_node_base<parameter::dynamic_list>,
                   public norvo::ComplexDataUIUpdaterBase::EventListener
{
public:
    static constexpr bool isNormalisedModulation = true;
    static constexpr int maxDrivenOutputs = 8;
    static juce::String getDescription() { return "Scale a value with a slider pack and send it to multiple targets"; }

    /** The slider-pack slot whose pack has as many sliders as the list has outputs; a list
        without outputs leaves the pack as it is. */
    class sliderbank_pack : public data::dynamic::sliderpack
    {
    public:
        sliderbank_pack (sliderbank& owner, int slotIndex) : sliderpack (owner, slotIndex), bank (owner) {}
        ~sliderbank_pack() override { stopUpdates(); }

        void initialise (NodeBase* node) override;

    private:
        void updateSliderCount (int numOutputs);

        sliderbank& bank;
    };

    sliderbank();
    ~sliderbank() override;

    void initialise (NodeBase* node);
    void prepare (const ProcessSpecs&) { getParameter().reportProblems(); }
    void createParameters (ParameterSpecList& list);
    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }
    void bindExternalData (const plexo::ExternalData& d, int index) override;
    void onComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType t, juce::var data) override;

    void setValue (double x);

    sliderbank_pack& getSlot() noexcept { return slot; }

private:
    void sendOutputs (int from, int to, double x);

    std::atomic<double> lastInput { 0.0 };
    DataView sliders;

    sliderbank_pack slot { *this, 0 };
};

/** The part of the pack writers that sizes the bound pack: every writer bound to a pack claims
    its number of sliders, and the pack gets the largest claim, so that every writer's sliders
    exist. A resize from elsewhere is undone at the next hand-over; since all writers of a pack
    ask for the same size, the hand-overs that a resize causes come to rest at once, without
    recursing further. A claim holds its pack until it ends. Message thread (or the thread of a
    synchronous hand-over). */
class pack_size_claim
{
public:
    explicit pack_size_claim (int numSliders) : size (numSliders) {}
    ~pack_size_claim();

    /** Claims the pack (none for null) and gives it the largest claim. */
    void claim (norvo::SliderPackData* pack);

private:
    const int size;
};

/** "pack2_writer" to "pack8_writer": parameter k writes slider k - 1 of the slot's pack (a
    value that is not finite, or a denormal, as 0). Any thread writes; the pack's own lock is
    the only one it waits for. */
template <int N>
class pack_writer : public data::base,
                    public mothernode
{
public:
    static juce::String getDescription() { return "Writes the values from the parameter sliders into a slider pack"; }

    pack_writer() = default;

    void initialise (NodeBase* node) { slot.initialise (node); }
    void createParameters (ParameterSpecList& list) { addParameters (list, std::make_integer_sequence<int, N>()); }
    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }

    void bindExternalData (const plexo::ExternalData& d, int index) override
    {
        data::base::bindExternalData (d, index);
        auto* pack = dynamic_cast<norvo::SliderPackData*> (d.obj);
        view.bind (d, false);
        sizeClaim.claim (pack);
    }

    template <int I>
    void setSlider (double v)
    {
        view.withPack ([v] (norvo::SliderPackData& p) { p.setValue (I, (float) v, juce::sendNotificationAsync, false); });
    }

    data::dynamic::sliderpack& getSlot() noexcept { return slot; }

private:
    template <int... I>
    void addParameters (ParameterSpecList& list, std::integer_sequence<int, I...>)
    {
        (list.add (makeControlParameter<pack_writer, &pack_writer::template setSlider<I>> (*this, I, parameterIds[I], 0.0, 1.0, 0.0, 0.0)), ...);
    }

    static constexpr const char* parameterIds[] = { "Value1", "Value2", "Value3", "Value4", "Value5", "Value6", "Value7", "Value8" };

    pack_size_claim sizeClaim { N };
    DataView view;

    data::dynamic::sliderpack slot { *this, 0 };
};

/** "pack_resizer": "NumSliders" (rounded half to even, limited to 1 to 128) sets the number of
    sliders of the slot's pack. A value set on another thread than the message thread, the
    audio thread above all, is only recorded there: the resize, with its allocation and its
    notifications, runs on the message thread. */
class pack_resizer : public data::base,
                     public mothernode,
                     private norvo::LockfreeAsyncUpdater
{
public:
    static juce::String getDescription() { return "Dynamically resizes a slider pack"; }

    /** The number of sliders a value asks for. */
    static int numSlidersOf (double v) noexcept;

    pack_resizer() = default;
    ~pack_resizer() override;

    void initialise (NodeBase* node);
    void createParameters (ParameterSpecList& list);
    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }
    void bindExternalData (const plexo::ExternalData& d, int index) override;

    void setNumSliders (double v);

    data::dynamic::sliderpack& getSlot() noexcept { return slot; }

private:
    void handleAsyncUpdate() override;

    std::atomic<int> requested { 0 };
    DataView view;

    data::dynamic::sliderpack slot { *this, 0 };
};
} // namespace patchgraph::control
