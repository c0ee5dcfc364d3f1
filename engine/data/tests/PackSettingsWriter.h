#pragma once

#include "engine/data/SliderPackData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace norvo::test
{
/** A script's thread that sets a pack's range with its step, its default and its flags again and
    again, as component properties and data references do, until stopped. Setting i: the range i
    to 2i + 1 with the step i + 1, the default i + 0.5, the flash on for odd i and the value
    overlay for even i, so a read of two settings shows. It is made once the first setting is in. */
class PackSettingsWriter
{
public:
    explicit PackSettingsWriter (SliderPackData& p) : pack (p)
    {
        for (int i = 0; i < 2000000 && numSet.load() == 0; ++i)
            std::this_thread::yield();
    }

    ~PackSettingsWriter() { stop(); }

    // Ends the writes and gives the index of the last setting made, -1 for none.
    int stop()
    {
        enough = true;

        if (thread.joinable())
            thread.join();

        return numSet.load() - 1;
    }

    static bool isOneSetting (double minimum, double maximum, double step) { return maximum == 2.0 * minimum + 1.0 && step == minimum + 1.0; }

    // The pack holds setting i, read in every way it is read.
    static void expectSetting (const SliderPackData& p, int i)
    {
        const auto r = p.getValueRange();
        EXPECT_EQ (r.minimum, (double) i);
        EXPECT_TRUE (isOneSetting (r.minimum, r.maximum, r.stepSize));
        EXPECT_EQ (p.getRange(), juce::Range<double> (r.minimum, r.maximum));
        EXPECT_EQ (p.getStepSize(), r.stepSize);
        EXPECT_EQ (p.getDefaultValue(), (float) i + 0.5f);
        EXPECT_EQ (p.getValue (-1), (float) i + 0.5f);
        EXPECT_EQ (p.isFlashActive(), (i & 1) != 0);
        EXPECT_EQ (p.isValueOverlayShown(), (i & 1) == 0);
    }

private:
    void run()
    {
        for (int i = 0; ! enough.load(); ++i)
        {
            pack.setRange ((double) i, 2.0 * i + 1.0, i + 1.0);
            pack.setDefaultValue ((float) i + 0.5f);
            pack.setFlashActive ((i & 1) != 0);
            pack.setShowValueOverlay ((i & 1) == 0);
            numSet = i + 1;
        }
    }

    SliderPackData& pack;
    std::atomic<bool> enough { false };
    std::atomic<int> numSet { 0 };

    // Last: it starts once the rest is made.
    std::thread thread { [this] { run(); } };
};
} // namespace norvo::test
