// One frame of 100 buttons and 100 sliders painted into one image by the style-sheet
// look-and-feel (rules with fills, borders, radii, a cached shadow and text), against the same
// widgets under the global look-and-feel. And one animator tick over 100 running transitions
// with their values read back, against 100 plain linear interpolations of the same values.
#include "ui/css/Length.h"
#include "ui/css/StyleSheetLookAndFeel.h"

#include "bench/StyleSheetBenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using namespace norvo::simple_css;
using norvo::simple_css::bench::Root;
using norvo::simple_css::bench::rule;

// Ten columns make ten rows of each kind of widget: the buttons end at y = 9 * 32 + 28 = 316 and
// the sliders, which start at 320, end at 636, inside the 640 of the root.
constexpr int numEach = 100;
constexpr int columns = 10;

// The root is declared before the widgets, so it is destroyed after them and each child can still
// detach from a living parent.
struct Panel
{
    // The caller may pass null and set the look-and-feel later. paintFrames does so because
    // StyleSheetLookAndFeel is built from a root that must already exist.
    explicit Panel (juce::LookAndFeel* laf)
    {
        // The values go straight to setPropertyValue without the CSS parser, so they must be in
        // the stored form, as the box-shadow text shows. Buttons are matched by element type,
        // sliders by the class "knob".
        root.setStyleSheets (
            { rule (Selector (ElementType::Button),
                    { { "background-color", "0xFF303030" }, { "border-width", "1px" }, { "border-color", "0xFF808080" }, { "border-top-left-radius", "4px" }, { "border-top-right-radius", "4px" }, { "border-bottom-left-radius", "4px" }, { "border-bottom-right-radius", "4px" }, { "color", "0xFFEEEEEE" }, { "box-shadow", "t:outer;c:80000000;p:[ 0px 2px 4px 0px ]|" } }),
              rule ({ SelectorType::Class, "knob" },
                    { { "background", "linear-gradient(to right, #ff5080ff, #ff202020)" }, { "padding-left", "4px" }, { "color", "0xFFFFFFFF" }, { "font-size", "12px" } }) });

        for (int i = 0; i < numEach; ++i)
        {
            // Widget 37 lands in column 7, row 3: its button sits at (896, 96) and its slider at
            // (896, 416).
            auto* b = buttons.emplace_back (std::make_unique<juce::TextButton> ("Button " + juce::String (i))).get();
            b->setBounds ((i % columns) * 128, (i / columns) * 32, 120, 28);
            root.addAndMakeVisible (*b);

            auto* s = sliders.emplace_back (std::make_unique<juce::Slider>()).get();
            // This property carries the class that the "knob" selector above names; without it the
            // rule would not apply to the slider.
            s->getProperties().set ("class", "knob");
            s->setSliderStyle (juce::Slider::LinearHorizontal);
            s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            s->setRange (0.0, 1.0);
            // Seventeen steps cover the range with both ends: i = 0 gives 0.0, i = 8 gives 0.5, i
            // = 16 gives 1.0, then it starts again.
            s->setValue ((double) (i % 17) / 16.0, juce::dontSendNotification);
            s->setBounds ((i % columns) * 128, 320 + (i / columns) * 32, 120, 28);
            root.addAndMakeVisible (*s);
        }

        root.setSize (columns * 128, 640);
        root.setLookAndFeel (laf);
    }

    // Clears the root's look-and-feel before the members are destroyed, so the root doesn't refer
    // to it while the widgets detach.
    ~Panel() { root.setLookAndFeel (nullptr); }

    Root root;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    std::vector<std::unique_ptr<juce::Slider>> sliders;
};

void paintFrames (benchmark::State& state, bool styled)
{
    // Declared first so that JUCE is shut down last, after the image, the look-and-feel and the
    // components are gone.
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<Panel> panel;
    // Declared after the panel and therefore destroyed before it, so a style-sheet look-and-feel
    // never outlives the root it was built from.
    std::unique_ptr<juce::LookAndFeel> laf;

    if (styled)
    {
        panel = std::make_unique<Panel> (nullptr);
        laf = std::make_unique<StyleSheetLookAndFeel> (panel->root);
    }
    else
    {
        laf = std::make_unique<norvo::GlobalNorvoLookAndFeel>();
        panel = std::make_unique<Panel> (nullptr);
    }

    panel->root.setLookAndFeel (laf.get());
    // A software image keeps the drawing on the CPU. It is cleared only when made; later frames
    // paint over the earlier ones, so no clearing is timed.
    juce::Image image (juce::Image::ARGB, panel->root.getWidth(), panel->root.getHeight(), true, juce::SoftwareImageType());

    // The first frame fills the caches (merged sheets, blurred shadows); the timed frames are steady ones.
    {
        juce::Graphics g (image);
        // Paints the root and its children directly into the image, so no window or message loop
        // is needed.
        panel->root.paintEntireComponent (g, false);
    }

    for (auto _ : state)
    {
        juce::Graphics g (image);
        panel->root.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }

    // The look-and-feel is destroyed before the panel, and JUCE asserts in debug builds if a
    // component still uses one that is being deleted.
    panel->root.setLookAndFeel (nullptr);
    state.SetLabel ("us per frame of 200 widgets");
}

void BM_StyleSheetLookAndFeelFrame (benchmark::State& state)
{
    paintFrames (state, true);
}

void BM_StyleSheetBaselineGlobalFrame (benchmark::State& state)
{
    paintFrames (state, false);
}

constexpr int numItems = 100;

void BM_AnimatorTickOf100Transitions (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // The animator's clock holds a reference to this variable, so it must be declared before the
    // animator and advanced by hand.
    double now = 0.0;
    Animator animator ([&now] { return now; });
    // With the timer stopped, only the explicit tick in the loop moves the transitions.
    animator.stopTimer();

    std::vector<std::unique_ptr<juce::Component>> components;
    std::vector<StyleSheet::Ptr> sheets;

    for (int i = 0; i < numItems; ++i)
    {
        auto& c = components.emplace_back (std::make_unique<juce::Component>());
        auto sheet = StyleSheet::forSelector ({ SelectorType::Class, "x" });
        // Two widths under different state keys, which the item below names as its two ends: sheet
        // 5 holds 5px and 105px.
        sheet->setPropertyValue ({ "width", { 0 } }, juce::String (i) + "px");
        sheet->setPropertyValue ({ "width", { 8 } }, juce::String (i + 100) + "px");
        sheet->animator = &animator;
        sheets.push_back (sheet);
        // Long enough never to finish while timed.
        animator.items.add (new Animator::Item (c.get(), -1, sheet, { true, 1.0e9, 0.0, {} }, { "width", { 0 } },
                                                { "width", { 8 } }));
    }

    const juce::Rectangle<float> area (200.0f, 100.0f);
    float sum = 0.0f;

    for (auto _ : state)
    {
        now += 15.0;
        animator.tick();

        for (int i = 0; i < numItems; ++i)
        {
            // getPixelValue takes no component, so the animator has to be told whose value is read
            // next. The component and the index -1 are the pair the item was created with.
            animator.currentComponent = components[(size_t) i].get();
            animator.currentIndex = -1;
            sum += sheets[(size_t) i]->getPixelValue (area, { "width" }, 0.0f);
        }
    }

    benchmark::DoNotOptimize (sum);
    state.SetLabel ("us per tick with 100 values read");
}

void BM_PlainInterpolationOf100Values (benchmark::State& state)
{
    std::vector<float> from, to;

    for (int i = 0; i < numItems; ++i)
    {
        from.push_back ((float) i);
        to.push_back ((float) (i + 100));
    }

    double progress = 0.0;
    float sum = 0.0f;

    for (auto _ : state)
    {
        // The tiny step keeps progress close to 0 for the whole run: a million steps reach only
        // 0.000015.
        progress += 15.0e-12;

        for (int i = 0; i < numItems; ++i)
            sum += interpolateLinear (from[(size_t) i], to[(size_t) i], (float) progress);

        // Done in every step, since the compiler could otherwise merge or drop such plain
        // arithmetic.
        benchmark::DoNotOptimize (sum);
    }
}
} // namespace

// The labels set above say "us", so the unit here has to stay microseconds.
BENCHMARK (BM_StyleSheetLookAndFeelFrame)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StyleSheetBaselineGlobalFrame)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_AnimatorTickOf100Transitions)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PlainInterpolationOf100Values)->Unit (benchmark::kMicrosecond);
