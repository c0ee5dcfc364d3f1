// Replaying a recorded paint of 1,000 fills and paths into a 500 × 300 panel at scale 1 and 2,
// plain and inside one blending layer. Baseline: the same calls drawn straight onto the
// graphics, as a paint routine without recording would.
#include "ui/toolkit/views/ImageBlendModes.h"
#include "ui/toolkit/widgets/DrawActions.h"

#include <benchmark/benchmark.h>

namespace
{
using norvo::DrawActions;

constexpr int numActions = 1000, width = 500, height = 300;

struct Shape
{
    juce::Colour colour;
    juce::Rectangle<float> area;
    bool asPath;
    juce::Path path;
};

// The fixed seed makes the replay and the baseline draw exactly the same shapes.
std::vector<Shape> makeShapes()
{
    juce::Random r (42);
    std::vector<Shape> shapes;

    for (int i = 0; i < numActions; ++i)
    {
        // The fixed alpha of 0.6 replaces the random one, so every shape has to be blended with
        // what lies under it. Corners fall inside the panel and sides measure 10 to 50, so some
        // shapes are clipped at the right or bottom edge. Odd indices are paths: 500 fills and 500
        // ellipses.
        Shape s { juce::Colour (r.nextInt()).withAlpha (0.6f),
                  { r.nextFloat() * width, r.nextFloat() * height, 10.0f + r.nextFloat() * 40.0f, 10.0f + r.nextFloat() * 40.0f },
                  i % 2 == 1,
                  {} };
        s.path.addEllipse (s.area);
        shapes.push_back (std::move (s));
    }

    return shapes;
}

// Used by both the recorded action and the baseline, so the difference between their times comes
// from recording and replaying.
void drawShape (juce::Graphics& g, const Shape& s)
{
    g.setColour (s.colour);

    if (s.asPath)
        g.fillPath (s.path);
    else
        g.fillRect (s.area);
}

struct ShapeAction : public DrawActions::ActionBase
{
    explicit ShapeAction (const Shape& s) : shape (s) {}
    void draw (juce::Graphics& g) override { drawShape (g, shape); }
    juce::Identifier getName() const override { return "fillShape"; }
    // A copy, not a reference: the vector handed to record is a temporary that is gone before the
    // first replay.
    Shape shape;
};

void record (DrawActions::Handler& h, const std::vector<Shape>& shapes, bool inBlendLayer)
{
    if (inBlendLayer)
        h.beginLayer (new DrawActions::BlendingLayer (norvo::ImageBlendModes::Multiply, 1.0f));

    for (const auto& s : shapes)
        h.addDrawAction (new ShapeAction (s));

    h.endLayer();
    // Comes after the last action and before any iterator is made on the handler.
    h.flush();
}

void BM_DrawActionsReplay (benchmark::State& state)
{
    const auto scale = (float) state.range (0);
    const bool inBlendLayer = state.range (1) != 0;
    DrawActions::Handler h;
    // Recording happens once, outside the loop, so the passes measure the replay alone.
    record (h, makeShapes(), inBlendLayer);
    juce::Component panel;
    panel.setBounds (0, 0, width, height);
    // A software image keeps the pixels in main memory on every platform. Scale 2 gives 1000 ×
    // 600, four times the pixels of scale 1.
    juce::Image target (juce::Image::ARGB, (int) (width * scale), (int) (height * scale), true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (target);
        // Shapes are recorded in panel coordinates; the transform stretches them over the larger
        // target.
        g.addTransform (juce::AffineTransform::scale (scale));
        // Made anew in each pass, so that every replay starts at the first action.
        DrawActions::Handler::Iterator it (&h);
        it.render (g, panel);
        benchmark::DoNotOptimize (target.getPixelData());
    }

    state.SetLabel (inBlendLayer ? "blend layer" : "plain");
}
// Each pair is the scale followed by the layer flag, so { 2, 1 } replays at double size inside the
// blending layer.
BENCHMARK (BM_DrawActionsReplay)->Args ({ 1, 0 })->Args ({ 2, 0 })->Args ({ 1, 1 })->Args ({ 2, 1 })->Unit (benchmark::kMicrosecond);

// Has no layer variant, so its times compare with the runs labelled "plain" at the same scale.
void BM_DirectDrawingBaseline (benchmark::State& state)
{
    const auto scale = (float) state.range (0);
    const auto shapes = makeShapes();
    juce::Image target (juce::Image::ARGB, (int) (width * scale), (int) (height * scale), true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));

        for (const auto& s : shapes)
            drawShape (g, s);

        benchmark::DoNotOptimize (target.getPixelData());
    }
}
BENCHMARK (BM_DirectDrawingBaseline)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
} // namespace
