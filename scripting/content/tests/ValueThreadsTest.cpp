#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"

#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

class ValueThreadsTest : public ContentTest
{
};
} // namespace

// What a MIDI callback does on the audio thread, setting a plain value and asking for the
// control callback, allocates nothing once the thread has sent its first message.
TEST_F (ValueThreadsTest, AudioThreadValueChangesAllocateNothing)
{
    auto& p = addScript ({ { CB::onInit, "const k = Content.addKnob(\"K\");\nconst l = Content.addKnob(\"L\");\nl.set(\"linkedTo\", \"K\");" } });
    auto* k = component (p, "K");
    renderHostBlock();
    audio.run ([&] { k->setValue (0.1); k->changed(); });

    int allocations = -1;
    audio.run ([&] { allocations = countAllocations ([&] { k->setValue (0.5); k->changed(); k->setValue (0.75); }); });
    EXPECT_EQ (allocations, 0);
    EXPECT_DOUBLE_EQ ((double) component (p, "L")->getValue(), 0.75);
    brindle::test::runMessageLoopFor (100);
}

// Object and plain values replace each other from several threads while others copy them: a
// reader sees a whole old or new value, never a torn or released one (run under TSan too).
TEST_F (ValueThreadsTest, ValueSwapsAcrossThreads)
{
    auto& p = addScript ({ { CB::onInit, "Content.addKnob(\"K\");" } });
    auto* k = component (p, "K");
    std::atomic<bool> stop { false };
    std::atomic<int> badReads { 0 };

    auto makeArray = [] (int n) {
        juce::Array<juce::var> a;

        for (int i = 0; i < n; ++i)
            a.add (n);

        return juce::var (a);
    };

    std::vector<std::thread> threads;

    for (int w = 0; w < 2; ++w)
        threads.emplace_back ([&, w] {
            for (int i = 0; i < 2000; ++i)
                k->setValue (i % 3 == 0 ? juce::var ((double) i) : makeArray (1 + (i + w) % 7));
        });

    for (int r = 0; r < 2; ++r)
        threads.emplace_back ([&] {
            while (! stop.load())
            {
                const auto v = k->getValue();

                // Every array holds its own length in each slot.
                if (const auto* a = v.getArray())
                    for (const auto& e : *a)
                        if ((int) e != a->size())
                            ++badReads;
            }
        });

    threads[0].join();
    threads[1].join();
    stop = true;
    threads[2].join();
    threads[3].join();

    EXPECT_EQ (badReads.load(), 0);
    brindle::test::runMessageLoopFor (50);
}
} // namespace norvo::test
