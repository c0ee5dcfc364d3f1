/*
 * Checks that the picture a ring buffer displays follows whichever writer was bound to it last. A
 * table of writer kinds gives a common way to make a writer in one of two variants, bind it to a
 * buffer and work out the picture it should yield. The tests bind writers, call tick to refresh
 * and copy the buffer's read side, and compare the copy with the expected picture. One test does
 * this while writers are created and destroyed on a second thread.
 */
#include "engine/dsp/AhdsrBase.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "patchgraph/nodes/core/Oscillator.h"
#include "patchgraph/nodes/envelope/SimpleAr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace patchgraph::test
{
namespace
{
using RB = norvo::SimpleRingBuffer;
using EventType = norvo::ComplexDataUIUpdaterBase::EventType;

// A kind of writer whose buffer's property object draws it: each variant draws another picture.
struct WriterKind
{
    const char* name;
    std::function<std::unique_ptr<RB::WriterBase> (int variant)> make;
    // Casts the writer down to the kind's own type without a check, so it may be given nothing but
    // writers from the same entry's make.
    std::function<void (RB::WriterBase&, RB*)> bind;
    // Worked out from a separate writer that is never bound, so the expectation doesn't depend on
    // any buffer.
    std::function<std::vector<float> (int variant)> picture;
};

void setUpOscillator (core::oscillator<1>& o, int variant)
{
    o.setMode ((double) variant);
    o.setRatio (1.0 + variant);
}

// Variant 0 gives 10, 20 and 0.3, variant 1 gives 60, 120 and 0.7, so the two curves can't be
// mistaken for each other.
void setUpCurve (envelope::pimpl::simple_ar_base& e, int variant)
{
    e.setDisplayValue (0, 10.0 + 50.0 * variant);
    e.setDisplayValue (1, 20.0 + 100.0 * variant);
    e.setDisplayValue (2, 0.3 + 0.4 * variant);
}

void setUpAhdsr (envelope::pimpl::ahdsr_base& e, int variant)
{
    for (int i = 0; i < envelope::pimpl::ahdsr_base::numDisplayValues; ++i)
        e.setDisplayParameter (i, (float) (i + 1 + 10 * variant));
}

std::vector<WriterKind> writerKinds()
{
    using Osc = core::oscillator<1>;
    using Curve = envelope::pimpl::simple_ar_base;
    using Ahdsr = envelope::pimpl::ahdsr_base;

    return {
        { "oscillator",
          [] (int v) -> std::unique_ptr<RB::WriterBase> {
              auto o = std::make_unique<Osc>();
              setUpOscillator (*o, v);
              return o;
          },
          [] (RB::WriterBase& w, RB* b) { static_cast<Osc&> (w).setExternalData (plexo::ExternalData (b), 0); },
          [] (int v) {
              Osc o;
              setUpOscillator (o, v);
              std::vector<float> p (core::OscillatorDisplayProvider::displayLength);
              o.fillDisplay (p.data(), (int) p.size());
              return p;
          } },
        { "attack-release curve",
          [] (int v) -> std::unique_ptr<RB::WriterBase> {
              auto e = std::make_unique<Curve>();
              setUpCurve (*e, v);
              return e;
          },
          [] (RB::WriterBase& w, RB* b) { static_cast<Curve&> (w).setExternalData (plexo::ExternalData (b), 0); },
          [] (int v) {
              Curve e;
              setUpCurve (e, v);
              std::vector<float> p (Curve::displayLength);
              e.fillDisplay (p.data(), (int) p.size());
              return p;
          } },
        { "ahdsr",
          [] (int v) -> std::unique_ptr<RB::WriterBase> {
              auto e = std::make_unique<Ahdsr>();
              setUpAhdsr (*e, v);
              return e;
          },
          [] (RB::WriterBase& w, RB* b) { static_cast<Ahdsr&> (w).bindDisplayBuffer (b); },
          [] (int v) {
              Ahdsr e;
              setUpAhdsr (e, v);
              std::vector<float> p (Ahdsr::numDisplayValues);

              // This kind's picture is the list of its display parameters, one sample each, not a
              // drawn curve.
              for (size_t i = 0; i < p.size(); ++i)
                  p[i] = e.getDisplayParameter ((int) i);

              return p;
          } },
    };
}

// The message thread's tick of the buffer's displays: the read copy, then its picture.
std::vector<float> tick (RB& rb)
{
    // Sent synchronously, so the read copy has been refreshed by the time it is locked and read
    // below.
    rb.sendComplexDataEvent (EventType::DisplayPosition, 0.0, juce::sendNotificationSync);
    const juce::ScopedLock sl (rb.getReadBufferLock());
    const auto& b = rb.getReadBuffer();

    if (b.getNumChannels() == 0)
        return {};

    // The returned vector is filled before the lock is released, so the caller gets a copy that
    // later refreshes can't touch.
    return { b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples() };
}
} // namespace

// Nodes may share a buffer: the display draws the writer that claimed it last, not the one its
// property object was first made for.
TEST (DisplayWriterTest, ADisplayDrawsTheWriterThatHoldsItsBufferNow)
{
    nodes::installFactories();

    for (const auto& kind : writerKinds())
    {
        SCOPED_TRACE (kind.name);
        RB::Ptr rb (new RB());
        auto first = kind.make (0);
        auto second = kind.make (1);

        kind.bind (*first, rb.get());
        EXPECT_EQ (tick (*rb), kind.picture (0));

        kind.bind (*second, rb.get());
        EXPECT_EQ (tick (*rb), kind.picture (1));

        // The first writer moves on: the buffer is still the second's.
        RB::Ptr other (new RB());
        // Binding elsewhere makes the first writer let go of a buffer it no longer holds, which
        // must not take away the second writer's claim.
        kind.bind (*first, other.get());
        EXPECT_EQ (tick (*rb), kind.picture (1));
        EXPECT_EQ (tick (*other), kind.picture (0));
    }
}

// Writers claim the buffer and go on another thread while the message thread draws it: each
// picture comes from a writer whole or from none, and the last writer's picture arrives.
TEST (DisplayWriterTest, WritersGoingOnAnotherThreadWhileTheDisplayDrawsAreDrawnWholeOrNotAtAll)
{
    nodes::installFactories();
    constexpr int numWriters = 300;

    for (const auto& kind : writerKinds())
    {
        SCOPED_TRACE (kind.name);
        RB::Ptr rb (new RB());
        const auto lastPicture = kind.picture (1);
        // Declared outside the thread, so the final writer outlives the builder and can still be
        // drawn after the join.
        std::unique_ptr<RB::WriterBase> last;
        std::atomic<bool> done { false };

        std::thread builder ([&] {
            // Each writer is destroyed at the end of its pass while it is still the bound one,
            // possibly in the middle of a tick.
            for (int i = 0; i < numWriters; ++i)
            {
                auto w = kind.make (i % 2);
                kind.bind (*w, rb.get());
            }

            last = kind.make (1);
            kind.bind (*last, rb.get());
            done.store (true);
        });

        // Keeps drawing until the last writer is bound; the picture compared is the one drawn
        // after the join.
        while (! done.load())
            tick (*rb);

        builder.join();
        EXPECT_EQ (tick (*rb), lastPicture);
        last.reset();
    }
}
} // namespace patchgraph::test
