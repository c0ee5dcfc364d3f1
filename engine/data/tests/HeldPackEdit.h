#pragma once

#include "engine/data/SliderPackData.h"
#include "tests/support/HeldElsewhere.h"

#include <vector>

namespace norvo::test
{
/** An edit of a slider pack that another thread holds open until release() or destruction:
    half its sliders written, or its buffer swapped for one of another size, without an event.
    Once it ends the pack holds what after() gives. */
class HeldPackEdit
{
public:
    enum class Kind
    {
        halfWritten,
        shrunk,
        grown
    };

    static const char* nameOf (Kind k)
    {
        return k == Kind::halfWritten ? "half written" : (k == Kind::shrunk ? "shrunk" : "grown");
    }

    static constexpr Kind allKinds[] = { Kind::halfWritten, Kind::shrunk, Kind::grown };

    // The values the pack holds once an edit of this kind on values before it ends.
    static std::vector<float> after (Kind k, const std::vector<float>& before, float newValue)
    {
        if (k == Kind::halfWritten)
        {
            auto v = before;

            for (size_t i = 0; i < v.size() / 2; ++i)
                v[i] = newValue;

            return v;
        }

        return std::vector<float> (k == Kind::shrunk ? juce::jmax ((size_t) 1, before.size() / 2) : before.size() * 2, newValue);
    }

    HeldPackEdit (SliderPackData& pack, Kind k, float newValue)
        : held ([&pack, k, newValue] (const brindle::test::HeldElsewhere::Hold& hold) {
              const auto before = valuesOf (pack);
              const auto target = after (k, before, newValue);

              if (k == Kind::halfWritten)
              {
                  const SliderPackData::ValueWriteScope scope (pack);
                  auto* live = pack.getDataBuffer()->getWritePointer();

                  for (size_t i = 0; i < before.size() / 2; ++i)
                      live[i] = newValue;

                  hold();
                  return;
              }

              // A resize takes the data lock before the edit.
              const SpinReadWriteLock::WriteScope lock (pack.getDataLock());
              const SliderPackData::ValueWriteScope scope (pack);
              VariantBuffer::Ptr replacement = new VariantBuffer ((int) target.size());
              std::copy (target.begin(), target.end(), replacement->getWritePointer());
              pack.swapData (replacement, juce::dontSendNotification);
              hold();
          })
    {
    }

    void release() { held.release(); }

    static std::vector<float> valuesOf (const SliderPackData& pack)
    {
        std::vector<float> v ((size_t) pack.getNumSliders());

        for (size_t i = 0; i < v.size(); ++i)
            v[i] = pack.getValue ((int) i);

        return v;
    }

private:
    brindle::test::HeldElsewhere held;
};
} // namespace norvo::test
