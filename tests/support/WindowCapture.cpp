/*
 * Copies pixels held by the X server into JUCE images and measures how far two images differ. Both
 * captures check the display and the X entry points they need, then hand a pixel area to one
 * shared reader, which relies on those checks. A capture that cannot be made comes back as an
 * invalid image, which the comparison counts as wholly different.
 */
#include "tests/support/WindowCapture.h"

#include "tests/support/X11Functions.h"

#include <X11/Xutil.h>

namespace brindle::test
{
namespace
{
juce::Image readImage (Drawable drawable, juce::Rectangle<int> area)
{
    auto& f = X11Functions::get();
    // Lets the server finish the requests sent on this connection before the picture is read;
    // False keeps the events that are waiting.
    f.sync (f.display, False);
    auto* image = f.getImage (f.display, drawable, area.getX(), area.getY(), (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

    if (image == nullptr)
        return {};

    juce::Image result (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            result.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xFF), (juce::uint8) ((pixel >> 8) & 0xFF), (juce::uint8) (pixel & 0xFF)));
        }

    XDestroyImage (image);
    return result;
}
} // namespace

juce::Image captureWindow (juce::Component& c)
{
    auto& f = X11Functions::get();
    auto* peer = c.getPeer();

    if (f.display == nullptr || f.getImage == nullptr || peer == nullptr)
        return {};

    const auto window = (Drawable) (juce::pointer_sized_uint) peer->getNativeHandle();
    // The server counts physical pixels: a component 200 wide at scale 1.5 is read 300 wide.
    const auto w = juce::roundToInt (c.getWidth() * peer->getPlatformScaleFactor());
    const auto h = juce::roundToInt (c.getHeight() * peer->getPlatformScaleFactor());
    return readImage (window, { w, h });
}

juce::Image captureScreen (juce::Rectangle<int> area)
{
    auto& f = X11Functions::get();

    if (f.display == nullptr || f.getImage == nullptr || f.defaultRootWindow == nullptr || area.isEmpty())
        return {};

    return readImage (f.defaultRootWindow (f.display), area);
}

double shareOfDifferentPixels (const juce::Image& a, const juce::Image& b, int tolerance)
{
    if (! a.isValid() || a.getBounds() != b.getBounds())
        return 1.0;

    int different = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

            // One channel is enough, and only beyond the tolerance: with 8, a difference of 8
            // still counts as equal and 9 does not.
            if (std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance
                || std::abs (p.getBlue() - q.getBlue()) > tolerance)
                ++different;
        }

    return (double) different / (double) (a.getWidth() * a.getHeight());
}
} // namespace brindle::test
