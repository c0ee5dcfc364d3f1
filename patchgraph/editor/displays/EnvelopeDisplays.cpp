/*
 * Shows a node's envelope beside drag handles for its two outputs. A timer tick first tries to
 * read-lock the slot's ring buffer and skips the frame if that fails; otherwise the visualiser's
 * own tick runs, and rebuildPath turns the samples into a path. The marker needs the envelope's
 * current level, which is reached through the buffer's writer link while that lock is held. The
 * AHDSR display instead hosts a slot editor and only lays it out.
 */
#include "patchgraph/editor/displays/EnvelopeDisplays.h"

#include "engine/data/EditorRegistry.h"
#include "engine/data/RingBufferWriterLink.h"

namespace patchgraph::parameter::ui
{
OutputDragHandle::OutputDragHandle (int outputIndex, LabelFunction label, norvo::PooledUIUpdater* uiUpdater)
    : ModulationSourceBaseComponent (uiUpdater),
      index (outputIndex),
      labelFunction (std::move (label))
{
}

WrapperNode* OutputDragHandle::getNode() const
{
    return getSourceNodeFromParent();
}

juce::var OutputDragHandle::createDragDescription() const
{
    auto* source = getSourceNodeFromParent();

    if (source == nullptr)
        return {};

    auto* obj = new juce::DynamicObject();
    obj->setProperty (NetworkKeys::ID, source->getId());
    obj->setProperty (NetworkKeys::ParameterId, juce::String (index));
    return juce::var (obj);
}
} // namespace patchgraph::parameter::ui

namespace patchgraph::envelope::dynamic
{
namespace
{
juce::String outputLabel (int index)
{
    return index == 0 ? "CV" : "GT";
}

// A frame in which another thread holds the buffer keeps the last picture.
void tickWhenReadable (norvo::SimpleRingBuffer* rb, simple_visualiser& v)
{
    // Without a buffer there is nothing to lock and the tick runs at once. The qualified call
    // matters: a plain v.timerCallback() would reach the override that called this function and
    // recurse without end.
    if (rb == nullptr)
    {
        v.simple_visualiser::timerCallback();
        return;
    }

    norvo::SpinReadWriteLock::TryReadScope scope (rb->getDataLock());

    if (scope.hasReadAccess())
        v.simple_visualiser::timerCallback();
}

// The curve of the read buffer and, for a level above 0, a marker from the curve where it
// meets the level down to the base line: at the first such point while the gate is open, at
// the last one after.
void addCurve (juce::Path& p, const norvo::SimpleRingBuffer& rb, double level)
{
    const auto gate = (double) rb.getLastDisplayValue();
    // A resize on a script's thread replaces the read buffer's channels under this lock.
    const juce::ScopedLock sl (rb.getReadBufferLock());
    const auto& data = rb.getReadBuffer();

    // Values are flipped, so 0 lies on the base line at y 1 and 1 at the top. An empty buffer
    // leaves just this starting point.
    p.startNewSubPath (0.0f, 1.0f);

    if (data.getNumChannels() == 0 || data.getNumSamples() == 0)
        return;

    const auto* v = data.getReadPointer (0);
    const bool held = level > 0.999;
    // With samples 0, 0.5, 1, 0.5, 0 and a level of 0.5, first becomes 1 and last 3: an open gate
    // puts the marker at 1, a released one at 3. At a level of 1 each rising sample moves both,
    // which leaves them at 2.
    int first = std::numeric_limits<int>::max(), last = 0;
    float previous = 0.0f;

    for (int i = 0; i < data.getNumSamples(); ++i)
    {
        p.lineTo ((float) i, 1.0f - v[i]);

        // While held, the marker stands where the curve stops rising.
        if (held && v[i] > previous)
        {
            first = i;
            last = i;
        }
        else if (std::abs ((double) v[i] - level) < 0.01)
        {
            first = juce::jmin (first, i);
            last = juce::jmax (last, i);
        }

        previous = v[i];
    }

    // last stays 0 when no sample after the first matched, and no marker is drawn then.
    if (level > 0.0 && last != 0)
    {
        const auto x = (float) (gate > 0.5 ? first : last);
        p.startNewSubPath (x, (float) (1.0 - level));
        p.lineTo (x, 1.0f);
    }
}
} // namespace

envelope_display_base::envelope_display_base (data::pimpl::dynamic_base* slot, norvo::PooledUIUpdater* uiUpdater)
    : PatchgraphExtraComponent<data::pimpl::dynamic_base> (slot, uiUpdater),
      cvHandle (0, outputLabel, uiUpdater),
      gtHandle (1, outputLabel, uiUpdater)
{
    addAndMakeVisible (cvHandle);
    addAndMakeVisible (gtHandle);
}

norvo::SimpleRingBuffer::Ptr envelope_display_base::getRingBuffer() const
{
    auto* slot = getObject();
    // The cast result becomes a counted pointer within this statement, so the buffer stays alive
    // after holdCurrentData's own result is gone. A buffer of another type gives null.
    return slot != nullptr ? dynamic_cast<norvo::SimpleRingBuffer*> (slot->holdCurrentData().get()) : nullptr;
}

std::optional<double> envelope_display_base::readEnvelopeLevel() const
{
    const auto rb = getRingBuffer();

    if (rb == nullptr)
        return {};

    const norvo::SpinReadWriteLock::TryReadScope scope (rb->getDataLock());
    return scope.hasReadAccess() ? envelopeLevelOf (*rb) : std::nullopt;
}

std::optional<double> envelope_display_base::envelopeLevelOf (const norvo::SimpleRingBuffer& rb)
{
    // Told by its display kind, not by a cast of its dynamic type, which a writer going on
    // another thread rewrites as its parts go.
    using Curve = pimpl::simple_ar_base;
    std::optional<double> level;
    norvo::RingBufferWriterLink::withWriter<Curve> (rb, Curve::displayClass, [&level] (const Curve& c) { level = c.getEnvelopeLevel(); });
    return level;
}

//==============================================================================
env_display::visualiser::visualiser (env_display& owner, norvo::PooledUIUpdater* uiUpdater) : simple_visualiser (nullptr, uiUpdater), parent (owner) {}

void env_display::visualiser::timerCallback()
{
    const auto rb = parent.getRingBuffer();
    // rb keeps the buffer alive for the whole tick, and the setter puts tickedBuffer back to null
    // on the way out, so the raw pointer never outlives the count.
    const juce::ScopedValueSetter<const norvo::SimpleRingBuffer*> ticking (tickedBuffer, rb.get(), nullptr);
    tickWhenReadable (rb.get(), *this);
}

void env_display::visualiser::rebuildPath (juce::Path& p)
{
    const auto addMarkedCurve = [&p] (const norvo::SimpleRingBuffer& rb) {
        if (const auto level = envelopeLevelOf (rb))
            addCurve (p, rb, *level);
    };

    // Set means tickWhenReadable already holds this buffer's read lock, so it is not taken a
    // second time.
    if (tickedBuffer != nullptr)
    {
        addMarkedCurve (*tickedBuffer);
        return;
    }

    // Outside a tick: the slot's buffer, read-locked here.
    if (const auto rb = parent.getRingBuffer())
        if (const norvo::SpinReadWriteLock::TryReadScope scope (rb->getDataLock()); scope.hasReadAccess())
            addMarkedCurve (*rb);
}

void ar_buffer_display::timerCallback()
{
    tickWhenReadable (getRingBuffer(), *this);
}

void ar_buffer_display::rebuildPath (juce::Path& p)
{
    // A level of 0 draws the curve alone, since addCurve adds a marker only above 0.
    if (auto* b = getRingBuffer())
        addCurve (p, *b, 0.0);
}

env_display::env_display (data::pimpl::dynamic_base* slot, norvo::PooledUIUpdater* uiUpdater) : envelope_display_base (slot, uiUpdater), display (*this, uiUpdater)
{
    addAndMakeVisible (display);
    setSize (300, 84);
}

void env_display::resized()
{
    // At 300 by 84, h is 74 and column 200: the curve takes 0, 0, 200, 74, and the handles stand
    // at x 210, 90 wide and 32 high, at y 0 and 42.
    const auto W = getWidth(), H = getHeight();
    const auto h = H - juce::jmin (H, 10);
    const auto column = W - juce::jmin (W, 100);
    display.setBounds (0, 0, column, h);

    const auto x = column + juce::jmin (W, 10);
    const auto w = juce::jmin (W, 100) - juce::jmin (W, 10);
    const auto c = juce::jmin (h, 32);
    cvHandle.setBounds (x, 0, w, c);
    const auto gap = juce::jmin (h - c, 10);
    gtHandle.setBounds (x, c + gap, w, juce::jmin (h - c - gap, 32));
}

//==============================================================================
namespace
{
std::unique_ptr<ahdsr_display::DisplayType> makeSlotEditor (data::pimpl::dynamic_base* slot, norvo::PooledUIUpdater* uiUpdater)
{
    auto* buffers = dynamic_cast<data::dynamic::displaybuffer*> (slot);
    return buffers != nullptr ? std::make_unique<ahdsr_display::DisplayType> (uiUpdater, buffers) : nullptr;
}
} // namespace

ahdsr_display::ahdsr_display (data::pimpl::dynamic_base* slot, norvo::PooledUIUpdater* uiUpdater)
    : envelope_display_base (slot, uiUpdater),
      slotEditor (makeSlotEditor (slot, uiUpdater))
{
    if (slotEditor != nullptr)
        addAndMakeVisible (*slotEditor);

    setSize (200, 100);
}

juce::Component* ahdsr_display::getGraph() const
{
    return slotEditor != nullptr ? slotEditor->getEditorComponent() : nullptr;
}

void ahdsr_display::DisplayType::resized()
{
    const auto W = getWidth(), H = getHeight();
    // At 90 by 90, c and d are 28: the graph gets 0, 0, 62, 90 and the button 65, 65, 22, 22.
    const auto c = juce::jmin (W, 28), d = juce::jmin (H, 28);
    placeContent ({ 0, 0, W - c, H }, { W - c + 3, H - d + 3, juce::jmax (c - 6, 0), juce::jmax (d - 6, 0) });
}

void ahdsr_display::DisplayType::paintOverChildren (juce::Graphics& g)
{
    paintExternalMark (g, juce::Justification::topRight);
}

void ahdsr_display::resized()
{
    // At 200 by 100, h is 90 and x is 100: the slot editor gets 90 by 90, the CV handle the top 32
    // pixels of the right column and the GT handle the bottom 32, from y 58.
    const auto W = getWidth(), H = getHeight();
    const auto h = H - juce::jmin (H, 10);
    const auto w = juce::jmin (W, 100);
    const auto x = W - w;

    if (slotEditor != nullptr)
        slotEditor->setBounds (0, 0, x - juce::jmin (x, 10), h);

    cvHandle.setBounds (x, 0, w, juce::jmin (h, 32));
    const auto g = juce::jmin (h - juce::jmin (h, 32), 32);
    gtHandle.setBounds (x, h - g, w, g);
}
} // namespace patchgraph::envelope::dynamic
