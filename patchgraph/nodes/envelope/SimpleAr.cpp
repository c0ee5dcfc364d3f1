/*
 * Computes an attack-release envelope from two movements run side by side, a straight line and a
 * one-pole smoother, which the curve value blends into one output. Time and rate changes are
 * turned into coefficients and steps up front, so tick() only has to load them. The same State
 * also draws the display: the ring buffer's property object finds the envelope through the writer
 * link and lets it simulate a full attack and release. That link holds a plain pointer, so the
 * envelope leaves it before it changes buffers or dies.
 */
#include "patchgraph/nodes/envelope/SimpleAr.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/data/RingBufferWriterLink.h"

#include <cmath>

namespace patchgraph::envelope::pimpl
{
namespace
{
using RB = norvo::SimpleRingBuffer;

// ln (0.01): after the time the one-pole part has covered 99 % of its way.
constexpr double logOnePercent = -4.605170185988091;

// The factor that leaves 1 % of the distance after the given time: 10 ms at 44100 Hz are 441
// samples, the factor is about 0.9896, and its 441st power is 0.01. A time of 0 gives 0, which
// jumps to the target in one tick.
double coefficientFor (double ms, double rate) noexcept
{
    return ms > 0.0 ? std::exp (logOnePercent / (rate * ms * 0.001)) : 0.0;
}

// One channel of 1024 points whatever is asked; the picture is the simulated curve.
class CurveDisplayObject : public RB::PropertyObject
{
public:
    CurveDisplayObject()
    {
        PropertyObject::setProperty (norvo::RingBufferKeys::BufferLength, simple_ar_base::displayLength);
        PropertyObject::setProperty (norvo::RingBufferKeys::NumChannels, 1);
    }

    int getClassIndex() const override { return simple_ar_base::displayClass; }

    // A wrong size is corrected in place and reported with false; other properties pass unchanged.
    bool validateInt (const juce::Identifier& id, int& value) const override
    {
        if (id != norvo::RingBufferKeys::NumChannels && id != norvo::RingBufferKeys::BufferLength)
            return true;

        const int wanted = id == norvo::RingBufferKeys::NumChannels ? 1 : simple_ar_base::displayLength;
        const bool ok = value == wanted;
        value = wanted;
        return ok;
    }

    void transformReadBuffer (juce::AudioSampleBuffer& b) override
    {
        if (auto* rb = getRingBuffer(); rb != nullptr && b.getNumChannels() > 0)
            norvo::RingBufferWriterLink::withWriter<simple_ar_base> (*rb, simple_ar_base::displayClass, [&b] (simple_ar_base& e) {
                e.fillDisplay (b.getWritePointer (0), b.getNumSamples());
            });
    }
};
} // namespace

//==============================================================================
void simple_ar_base::State::setSampleRate (double rate) noexcept
{
    // The rate is stored first because both updates load it.
    sampleRate.store (rate);
    updateCoefficients();
    updateSteps();
}

void simple_ar_base::State::setAttack (float ms) noexcept
{
    attackTime.store (ms);

    // Handled apart because updateCoefficients() does nothing while the rate is -1, and an attack
    // of 0 needs no rate.
    if (ms == 0.0f)
        attackCoefficient.store (0.0);
    else
        updateCoefficients();

    updateSteps();
}

void simple_ar_base::State::setRelease (float ms) noexcept
{
    releaseTime.store (ms);
    updateCoefficients();
    updateSteps();
}

void simple_ar_base::State::updateCoefficients() noexcept
{
    const auto rate = sampleRate.load();

    if (rate == -1.0)
        return;

    attackCoefficient.store (coefficientFor ((double) attackTime.load(), rate));
    releaseCoefficient.store (coefficientFor ((double) releaseTime.load(), rate));
}

void simple_ar_base::State::updateSteps() noexcept
{
    const auto rate = sampleRate.load();
    const auto attackSamples = (double) attackTime.load() * 0.001 * rate;
    const auto releaseSamples = (double) releaseTime.load() * 0.001 * rate;

    // The straight part falls 0.9 over the release time.
    attackStep.store (rate > 0.0 && attackSamples > 0.0 ? 1.0 / attackSamples : 1.0);
    // 20 ms at 44100 Hz are 882 samples, so a fall from 1 stands at 0.1 after 882 ticks and
    // reaches 0 after 980. Without a usable rate or time the step is 1, a jump in one tick.
    releaseStep.store (rate > 0.0 && releaseSamples > 0.0 ? 0.9 / releaseSamples : 1.0);
}

void simple_ar_base::State::applyGate (bool open) noexcept
{
    // A repeated gate changes nothing. A real change keeps both positions, so the new movement
    // starts from where the old one stands.
    if (open != (target == 1.0f))
    {
        target = open ? 1.0f : 0.0f;
        moving = true;
    }
}

void simple_ar_base::State::takePendingGate() noexcept
{
    // The plain load spares the exchange on the usual call with nothing waiting.
    if (pendingGate.load() >= 0)
        if (const auto g = pendingGate.exchange (-1); g >= 0)
            applyGate (g == 1);
}

void simple_ar_base::State::clear() noexcept
{
    pendingGate.store (-1);
    smoothed = position = 0.0;
    target = output = 0.0f;
    active = moving = false;
}

float simple_ar_base::State::tick() noexcept
{
    // Once settled, the output is exactly the target, without the small rest the last moving tick
    // left.
    if (! moving)
        return output = target;

    const auto t = (double) target;

    if (target == 1.0f)
        position = juce::jmin (position + attackStep.load(), 1.0);
    else
        position = juce::jmax (position - releaseStep.load(), 0.0);

    // The direction is judged by the smoother's own position. The limit on the factor keeps it
    // from overshooting the target.
    const auto c = t > smoothed ? attackCoefficient.load() : releaseCoefficient.load();
    smoothed = (smoothed - t) * juce::jlimit (0.0, 1.0, c) + t;

    const auto k = curve.load();
    const auto p = (float) position;
    float out;

    // 0.5 is the straight line alone. At 0.25 line and smoother count half each, at 0 only the
    // smoother is heard, and above 0.5 the line fades into its own power, which starts slower.
    if (k == 0.5f)
        out = p;
    else if (k < 0.5f)
        out = p * 2.0f * k + (1.0f - 2.0f * k) * (float) smoothed;
    else
    {
        const auto g = (k - 0.5f) * 2.0f;
        out = (1.0f - g) * p + g * std::pow (p, 3.1415927f);
    }

    output = out;
    moving = std::abs ((double) target - (double) out) > 0.0001;
    // A voice held at 1 stays active though it no longer moves; a released one ends once it is
    // within 0.0001 of 0.
    active = moving || target == 1.0f;
    return out;
}

//==============================================================================
simple_ar_base::~simple_ar_base()
{
    leaveDisplayBuffer();
}

void simple_ar_base::leaveDisplayBuffer()
{
    if (displayBuffer != nullptr)
        norvo::RingBufferWriterLink::leave (*displayBuffer, this);
}

void simple_ar_base::registerDisplayObject()
{
    RB::registerPropertyObjectClass (displayClass, [] { return new CurveDisplayObject(); });
}

void simple_ar_base::setExternalData (const plexo::ExternalData& d, int)
{
    // Must come before the pointer changes, since it leaves whichever buffer displayBuffer names.
    leaveDisplayBuffer();

    displayBuffer = dynamic_cast<RB*> (d.obj);

    if (displayBuffer == nullptr)
        return;

    norvo::RingBufferWriterLink::claim (*displayBuffer, this);
    displayBuffer->setRequestedClassIndex (displayClass);
    displayBuffer->refreshPropertyObject();
}

void simple_ar_base::setDisplayValue (int index, double value) noexcept
{
    using Event = norvo::ComplexDataUIUpdaterBase::EventType;

    // Slots 0 to 2 are attack, release and curve as fillDisplay() reads them. Index 3 is the
    // running position, which is sent on but not stored.
    if (juce::isPositiveAndBelow (index, 3))
        displayValues[(size_t) index].store (value);

    if (auto* b = displayBuffer.get())
    {
        if (index == 3)
            b->sendComplexDataEvent (Event::DisplayPosition, value, juce::sendNotificationAsync);
        else
            b->sendComplexDataEvent (Event::ContentEdited, index, juce::sendNotificationAsync);
    }
}

void simple_ar_base::fillDisplay (float* out, int numSamples) const
{
    const auto a = (float) getDisplayValue (0), r = (float) getDisplayValue (1);

    // The whole curve fits the picture whatever the times are.
    State s;
    s.curve.store ((float) getDisplayValue (2));
    s.attackTime.store (a);
    s.releaseTime.store (r);
    // Set last, because it derives the steps from the times above. For 10 and 20 ms the rate is
    // 512 / 0.13, about 3938 Hz, so the attack's straight part takes about 39 points. The added
    // 0.1 keeps the division valid when both times are 0.
    s.setSampleRate (512.0 / (((double) a + (double) r) * 0.001 + 0.1));
    s.applyGate (true);

    int i = 0;

    for (; i < numSamples; ++i)
    {
        out[i] = s.tick();

        if (! s.moving)
        {
            ++i;
            break;
        }
    }

    // The attack stops just short of its target; this extra tick draws the exact 1 before the
    // release begins.
    if (i < numSamples)
        out[i++] = s.tick();

    s.applyGate (false);

    // After the release has ended, the ticks return 0 and fill the rest of the picture.
    for (; i < numSamples; ++i)
        out[i] = s.tick();
}
} // namespace patchgraph::envelope::pimpl
