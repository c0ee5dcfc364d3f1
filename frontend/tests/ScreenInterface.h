#pragma once

#include "tests/support/WindowCapture.h"
#include "tests/support/WindowInput.h"

#include <functional>
#include <optional>
#include <set>

namespace brindle::test
{
/** The product's interface where the display shows it, worked by a hand at the screen: for an
    editor the test reaches only through the server (a hosted plug-in's, the Standalone's). The
    places are the interface script's, at 100% zoom. */
class ScreenInterface
{
public:
    /** Waits until the predicate holds or the time (ms) passes, keeping whatever the editor needs
        running meanwhile. */
    using Wait = std::function<bool (const std::function<bool()>&, int)>;

    /** Where the interface's top left is on the screen now (a window's content can move as the
        program lays it out). */
    using Locate = std::function<juce::Point<int>()>;

    ScreenInterface (Wait waitFunction, Locate locateFunction) : waitFor (std::move (waitFunction)), origin (std::move (locateFunction)) {}

    ~ScreenInterface() { hand.park(); }

    ScreenInterface (const ScreenInterface&) = delete;
    ScreenInterface& operator= (const ScreenInterface&) = delete;

    static constexpr int width = 720, height = 504;

    juce::Point<int> at (int x, int y) const { return origin() + juce::Point<int> (x, y); }

    /** Whether the pixel at the interface's point shows the colour, give or take the tolerance. */
    bool shows (juce::Point<int> interfacePoint, juce::Colour colour, int tolerance = 10) const
    {
        const auto image = captureScreen ({ at (interfacePoint.x, interfacePoint.y), at (interfacePoint.x + 1, interfacePoint.y + 1) });

        if (! image.isValid())
            return false;

        const auto p = image.getPixelAt (0, 0);
        return std::abs (p.getRed() - colour.getRed()) <= tolerance && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
               && std::abs (p.getBlue() - colour.getBlue()) <= tolerance;
    }

    /** The logo's plate and the background picture round it, which the interface draws once
        its script has run. */
    bool isDrawn() const { return shows ({ 100, 22 }, juce::Colour (0xFF231F1B)) && shows ({ 8, 8 }, juce::Colour (0xFF25201D)); }

    bool click (int x, int y) { return hand.click (at (x, y)); }
    bool wheel (int x, int y, bool up) { return hand.wheel (at (x, y), up); }

    /** Moves the pointer onto a switch or button of the interface's own look until its face
        shows it is pointed at: a move that comes before the window is shown under the pointer
        goes to whatever lay there, and a lost move costs nothing where a lost click would be
        taken for a fault. */
    bool pointAt (juce::Point<int> target, juce::Point<int> facePatch)
    {
        const juce::Rectangle<int> whole (width, height), tooltips (0, 480, width, 24);
        const auto before = capture (whole);

        for (int attempt = 0; attempt < 20; ++attempt)
        {
            if (! hand.move (at (target.x, target.y + (attempt % 2))))
                return false;

            if (wait ([&] { return shows (facePatch, pointedAtFace, 4); }, 1000))
                return true;
        }

        const auto face = captureScreen ({ at (facePatch.x, facePatch.y), at (facePatch.x + 1, facePatch.y + 1) });
        // Whether the interface drew anything while the pointer was on it: the tooltip bar names
        // what the pointer is over, so a face that stays dark under a changed bar is drawn in
        // another colour, and an interface that never changed heard nothing or drew nothing.
        const auto after = capture (whole);
        const auto changed = [&] (juce::Rectangle<int> area) {
            return juce::String (shareOfDifferentPixels (after.getClippedImage (area), before.getClippedImage (area), 2), 3);
        };
        lastMiss = "the face shows " + (face.isValid() ? face.getPixelAt (0, 0).toDisplayString (false) : juce::String ("nothing")) + " at "
                   + at (facePatch.x, facePatch.y).toString() + "; of the interface " + changed (whole) + " and of the tooltip bar "
                   + changed (tooltips) + " changed while the pointer was on it; " + describePointer();
        return false;
    }

    /** What the face and the server's pointer showed when pointAt last gave up, for a failure's
        message. */
    juce::String lastMiss;

    bool takesThePointer() { return pointAt (cabinetSwitch, cabinetSwitchFace); }

    /** Opens the preset bar's menu with a click and waits for its window; nothing where no
        menu shows. */
    std::optional<ShownWindow> openPresetMenu()
    {
        std::set<unsigned long> before;

        for (const auto& w : shownTopLevelWindows())
            before.insert (w.id);

        std::optional<ShownWindow> menu;
        const auto shown = [&] {
            for (const auto& w : shownTopLevelWindows())
                if (w.overrideRedirect && before.count (w.id) == 0 && w.screenBounds.getWidth() >= presetBar.getWidth()
                    && std::abs (w.screenBounds.getY() - at (0, presetBar.getBottom()).y) < 40)
                    menu = w;

            return menu.has_value();
        };

        // A click can go to a window that lay over the bar a moment before (see pointAt): with
        // no menu shown, the bar is clicked again.
        for (int attempt = 0; attempt < 3 && ! menu.has_value(); ++attempt)
            if (! hand.click (at (presetBar.getCentreX(), presetBar.getCentreY())) || wait (shown, 5000))
                break;

        return menu;
    }

    /** The height of the preset bar's menu, opened and closed again with Escape; 0 where no
        menu shows or it stays. */
    int presetMenuHeight()
    {
        const auto menu = openPresetMenu();

        if (! menu.has_value() || ! hand.key ("Escape") || ! wait ([&] { return ! isShown (*menu); }))
            return 0;

        return menu->screenBounds.getHeight();
    }

    /** Points at the item in the row (1 for the first) of the preset bar's open menu, whose
        items are the given height, waits for it to be lit and clicks it; waits for the menu to
        go. The pointer picks the item, not the arrow keys: which item those start from depends
        on the preset the bar names, and keys reach the menu only while the pointer is over the
        editor's window. */
    bool choosePresetMenuRow (ShownWindow menu, int row, int rowHeight)
    {
        // In JUCE's LV2 host the plug-in's menu at times closes by itself as it opens, when the
        // keyboard moves between the host's window and the plug-in's: it is opened again.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (attempt > 0)
            {
                if (auto again = openPresetMenu())
                    menu = *again;
                else
                    return false;
            }

            if (const auto taken = clickMenuRow (menu, row, rowHeight); taken || isShown (menu))
                return taken;
        }

        return false;
    }

    /** Chooses "Save..." with the keys (Up reaches the last item the menu lets one take, Save...
        while the current preset is a factory one, whose Delete is off; the keys reach the menu as
        the pointer stays over the bar), waits for the name field over the preset's name, types
        the name and presses Enter. */
    bool saveAs (const juce::String& name)
    {
        const auto menu = openPresetMenu();

        if (! menu.has_value() || ! hand.key ("Up") || ! hand.key ("Return") || ! wait ([&] { return ! isShown (*menu); }))
            return false;

        // The field's own background, darker than the bar's.
        if (! wait ([&] { return shows ({ presetBar.getX() + 8, presetBar.getCentreY() }, nameField); }))
            return false;

        return hand.type (name) && hand.key ("Return");
    }

    static bool isShown (const ShownWindow& w)
    {
        for (const auto& shown : shownTopLevelWindows())
            if (shown.id == w.id)
                return true;

        return false;
    }

    /** The preset bar's menu, and the colour of the name field that opens over it. */
    static inline const juce::Rectangle<int> presetBar { 432, 26, 154, 28 };
    static inline const juce::Colour nameField { 0xFF14110F };

    /** The cabinet's switch and its lamp, lit while the cabinet is in the sound; the peak's gain
        knob and its dial; the button to the next preset. */
    static inline const juce::Rectangle<int> peakGainKnob { 288, 168, 128, 48 };
    static inline const juce::Point<int> cabinetSwitch { 244, 40 }, cabinetLamp { 213, 40 }, peakGainDial { 312, 192 }, nextPreset { 607, 40 };
    static inline const juce::Colour lampLit { 0xFFE0A05A };

    /** Patches of the cabinet switch's and the next-preset button's faces clear of their texts
        and lamps, and the colour of a face the pointer is over. */
    static inline const juce::Point<int> cabinetSwitchFace { 281, 32 }, nextPresetFace { 597, 31 };
    static inline const juce::Colour pointedAtFace { 0xFF3A332B };

    bool click (juce::Point<int> p) { return click (p.x, p.y); }
    bool wheel (juce::Point<int> p, bool up) { return wheel (p.x, p.y, up); }
    bool cabinetIsLit() const { return shows (cabinetLamp, lampLit); }

    /** What the display shows of an area of the interface. */
    juce::Image capture (juce::Rectangle<int> area) const { return captureScreen (area + origin()); }

    ScreenHand hand;

private:
    // Whether the click on the row was taken; false also where the menu went before it was.
    bool clickMenuRow (const ShownWindow& menu, int row, int rowHeight)
    {
        const auto& m = menu.screenBounds;
        const juce::Point<int> item (m.getCentreX(), m.getY() + rowHeight * (row - 1) + rowHeight / 2);

        // A patch at the row's right end, clear of texts and arrows, against the same patch of
        // the last item (inside the menu's frame of a few pixels), which the pointer never lights.
        const auto patchAt = [&] (int y) { return captureScreen ({ m.getRight() - 40, y - rowHeight / 4, 12, rowHeight / 2 }); };
        const auto lit = [&] { return isShown (menu) && shareOfDifferentPixels (patchAt (item.y), patchAt (m.getBottom() - 3 - rowHeight / 2), 8) > 0.5; };

        // The menu takes the pointer's first move as where it came from, and lights what a later
        // one reaches.
        if (! hand.move (item.translated (0, -2)) || ! hand.move (item) || ! wait ([&] { return lit() || ! isShown (menu); }) || ! lit())
            return false;

        // A menu takes no click in the first quarter second after it opens (a release then ends
        // the click that opened it): the click comes again until the menu goes.
        for (int i = 0; i < 10 && isShown (menu); ++i)
            if (! hand.click (item) || wait ([&] { return ! isShown (menu); }, 500))
                return ! isShown (menu);

        return false;
    }

    // A give-up for what must come, not a measure of it: on a machine shared with builds a
    // menu's window took longer than five seconds to show.
    bool wait (const std::function<bool()>& predicate, int timeoutMs = 30000) { return waitFor (predicate, timeoutMs); }

    Wait waitFor;
    Locate origin;
};
} // namespace brindle::test
