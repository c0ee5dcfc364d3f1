#include "codec/zstd/ZCompressor.h"
#include "base/Base64Text.h"
#include "scripting/content/SVGObject.h"
#include "scripting/content/tests/GraphicsTestSupport.h"
#include "tests/support/MessageLoop.h"

namespace norvo::test
{
namespace
{
using ScriptingObjects::SVGObject;
using SVGObjectTest = GraphicsTest;

const juce::String circle ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\" viewBox=\"0 0 20 20\">"
                           "<circle cx=\"10\" cy=\"10\" r=\"10\" fill=\"#FF0000\"/></svg>");

juce::String compressed (const juce::String& text)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (zstd::DefaultCompressor().compress (text, bytes).wasOk());
    return Base64Text::encode (bytes.getData(), bytes.getSize());
}
} // namespace

TEST_F (SVGObjectTest, ACompressedDocumentHasItsDrawingOnlyOnceTheMessageLoopRan)
{
    init ("");
    const auto made = evaluateWith (*processor, juce::var (&content (*processor)), "h.createSVG(\"" + compressed (circle) + "\")");
    auto* svg = dynamic_cast<SVGObject*> (made.getObject());
    ASSERT_NE (svg, nullptr);
    EXPECT_EQ (svg->getObjectName().toString(), "SVG");
    EXPECT_EQ (svg->getDrawable(), nullptr) << "parsed later, on the message thread";

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return svg->getDrawable() != nullptr; }));

    // Drawn by a panel: fitted into the area, red at its centre.
    const auto image = paintAndRender ("g.drawSVG(svg, [10, 10, 40, 40], 1.0);", 60, 60, 1.0f,
                                       "const var svg = Content.createSVG(\"" + compressed (circle) + "\");");
    EXPECT_EQ (image.getPixelAt (30, 30).getAlpha(), 0) << "no drawing before the message loop ran";
    brindle::test::runMessageLoopFor (50);
    paint (*processor);
    const auto later = render (*panel (*processor));
    EXPECT_EQ (later.getPixelAt (30, 30), juce::Colour (0xFFFF0000));
    EXPECT_EQ (later.getPixelAt (5, 5).getAlpha(), 0);
}

TEST_F (SVGObjectTest, TextsThatHoldNoSvgGiveNoDrawingAndOneReport)
{
    init ("");

    juce::MemoryBlock raw;
    raw.append ("not compressed at all", 21);

    struct Case
    {
        juce::String text;
        const char* report;
    };

    const Case cases[] = {
        { "", "createSVG: the text is empty" },
        { "no base 64", "createSVG: the text is no base-64 data" },
        { Base64Text::encode (raw.getData(), raw.getSize()), "createSVG: the data is no zstd-compressed document" },
        { compressed ("<html><body/></html>"), "createSVG: the document is no SVG" },
        { compressed ("plain text, no markup"), "createSVG: the document is no SVG" },
    };

    for (const auto& c : cases)
    {
        SVGObject::Ptr svg = new SVGObject (content (*processor), c.text);
        brindle::test::runMessageLoopFor (20);
        EXPECT_EQ (svg->getDrawable(), nullptr) << c.report;
        EXPECT_TRUE (consoleShows (c.report)) << c.report;
    }
}

TEST_F (SVGObjectTest, ADocumentThatExpandsPastTheLimitIsRefusedBeforeItIsExpanded)
{
    init ("");

    // Small compressed, 17 MB expanded.
    juce::String big = "<svg xmlns=\"http://www.w3.org/2000/svg\"><!--";
    big += juce::String::repeatedString ("x", 17 * 1024 * 1024);
    big += "--></svg>";

    juce::String text;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (zstd::DefaultCompressor().compress (big, bytes).wasOk());
    EXPECT_LT (bytes.getSize(), (size_t) 100000);
    EXPECT_TRUE (SVGObject::expandDocument (bytes, text).failed());
    EXPECT_TRUE (text.isEmpty());

    SVGObject::Ptr svg = new SVGObject (content (*processor), Base64Text::encode (bytes.getData(), bytes.getSize()));
    brindle::test::runMessageLoopFor (20);
    EXPECT_EQ (svg->getDrawable(), nullptr);
    EXPECT_TRUE (consoleShows ("createSVG: the document is larger than 16 MB"));
}

TEST_F (SVGObjectTest, AnObjectReleasedBeforeTheMessageLoopRanIsNeverParsed)
{
    init ("");
    SVGObject::Ptr svg = new SVGObject (content (*processor), compressed (circle));
    juce::WeakReference<SVGObject> weak (svg.get());
    svg = nullptr;
    EXPECT_EQ (weak.get(), nullptr);
    brindle::test::runMessageLoopFor (50);
}
} // namespace norvo::test
