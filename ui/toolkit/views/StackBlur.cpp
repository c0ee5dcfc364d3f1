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

    const auto last = (juce::int64) length - 1;
    const auto at = [&] (juce::int64 i) { return (juce::uint64) copy[(size_t) juce::jlimit ((juce::int64) 0, last, i)]; };
    const auto r = (juce::uint64) radius;
    const auto divisor = (r + 1) * (r + 1);

    // The stack around pixel 0: weights radius + 1 - |offset|. Past either end the edge pixel
    // repeats, so those parts are summed at once and a radius far past the line costs no more.
    const auto first = at (0);
    juce::uint64 sum = first * (r * (r + 1) / 2 + r + 1), outgoing = first * (r + 1), incoming = 0;
    const auto inside = juce::jmin ((juce::int64) radius, last);

    for (juce::int64 k = 1; k <= inside; ++k)
    {
        sum += at (k) * (r + 1 - (juce::uint64) k);
        incoming += at (k);
    }

    if (const auto beyond = (juce::uint64) ((juce::int64) radius - inside); beyond > 0)
    {
        sum += at (last) * (beyond * (beyond + 1) / 2);
        incoming += at (last) * beyond;
    }

    for (juce::int64 i = 0; i < length; ++i)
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

    // Past this the sums would no longer fit; no image comes near it.
    radius = juce::jmin (radius, 1 << 24);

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
