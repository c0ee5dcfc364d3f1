#include "ui/toolkit/views/StackBlur.h"

#include <cstdlib>
#include <vector>

namespace norvo
{
namespace
{
// One line of one channel, through the sum of a stack that gains the incoming pixel and loses
// the pixel leaving each side of the triangle, so the cost per pixel does not grow with radius.
void blurLine (juce::uint8* line, int length, int stride, int radius, std::vector<juce::uint32>& copy)
{
    copy.resize ((size_t) length);

    for (int i = 0; i < length; ++i)
        copy[(size_t) i] = line[i * stride];

    const auto at = [&] (int i) { return copy[(size_t) juce::jlimit (0, length - 1, i)]; };
    const auto divisor = (juce::uint64) ((radius + 1) * (radius + 1));

    // The stack around pixel 0: weights radius + 1 - |offset|.
    juce::uint64 sum = 0, incoming = 0, outgoing = 0;

    for (int k = -radius; k <= radius; ++k)
    {
        const auto v = at (k);
        sum += v * (juce::uint64) (radius + 1 - std::abs (k));

        if (k > 0)
            incoming += v;
        else
            outgoing += v;
    }

    for (int i = 0; i < length; ++i)
    {
        line[i * stride] = (juce::uint8) ((sum + divisor / 2) / divisor);

        // Moving the centre on by one: the right half gains the next pixel, the left half drops the oldest.
        incoming += at (i + radius + 1);
        sum += incoming;
        sum -= outgoing;
        outgoing -= at (i - radius);
        outgoing += at (i + 1);
        incoming -= at (i + 1);
    }
}
} // namespace

void StackBlur::apply (juce::Image& image, int radius)
{
    if (! image.isValid() || radius < 1)
        return;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const int channels = data.pixelStride;
    std::vector<juce::uint32> copy;

    for (int y = 0; y < data.height; ++y)
        for (int c = 0; c < channels; ++c)
            blurLine (data.getLinePointer (y) + c, data.width, data.pixelStride, radius, copy);

    for (int x = 0; x < data.width; ++x)
        for (int c = 0; c < channels; ++c)
            blurLine (data.getPixelPointer (x, 0) + c, data.height, data.lineStride, radius, copy);
}
} // namespace norvo
