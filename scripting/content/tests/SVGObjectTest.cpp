/*
 * Checks how a zstd-compressed, base-64 SVG text becomes a drawing, or is refused with a console
 * report. Objects are made with no drawing, and the message loop has to run before one can appear,
 * so the tests build an object, pump the loop and then look at getDrawable() and the console.
 * Refusal cases pump for a fixed short time, because an absent drawing gives no event to wait for;
 * successes wait on a condition. The rest covers numbers, scales and references that multiply past
 * the limits, mutated documents, oversized text, and objects released before or during the work on
 * the message thread.
 */
#include "codec/zstd/ZCompressor.h"
#include "base/Base64Text.h"
#include "scripting/content/SVGObject.h"
#include "scripting/content/tests/GraphicsTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Mutator.h"

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

namespace norvo::test
{
namespace
{
using ScriptingObjects::SVGObject;
using SVGObjectTest = GraphicsTest;

const juce::String circle ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\" viewBox=\"0 0 20 20\">"
                           "<circle cx=\"10\" cy=\"10\" r=\"10\" fill=\"#FF0000\"/></svg>");

// Builds the form createSVG takes: the text is compressed first, then encoded. A failed
// compression is recorded by EXPECT_TRUE but doesn't stop the caller, which would go on with
// whatever bytes are there.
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
    // The object is made through the script call here, while most later tests construct it
    // directly from the processor's content.
    const auto made = evaluateWith (*processor, juce::var (&content (*processor)), "h.createSVG(\"" + compressed (circle) + "\")");
    auto* svg = dynamic_cast<SVGObject*> (made.getObject());
    ASSERT_NE (svg, nullptr);
    EXPECT_EQ (svg->getObjectName().toString(), "SVG");
    // Nothing has pumped the message loop since the object was made, so this has to come before
    // the wait below.
    EXPECT_EQ (svg->getDrawable(), nullptr) << "parsed later, on the message thread";

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return svg->getDrawable() != nullptr; }));

    // Drawn by a panel: fitted into the area, red at its centre.
    const auto image = paintAndRender ("g.drawSVG(svg, [10, 10, 40, 40], 1.0);", 60, 60, 1.0f,
                                       "const var svg = Content.createSVG(\"" + compressed (circle) + "\");");
    // The panel's script makes its own object, so the drawing that was waited for above doesn't
    // help it: its first paint finds none and leaves the pixel transparent.
    EXPECT_EQ (image.getPixelAt (30, 30).getAlpha(), 0) << "no drawing before the message loop ran";
    brindle::test::runMessageLoopFor (50);
    // The panel has to be painted again, since its first paint ran without a drawing. The 20 by 20
    // view box is then fitted into the 40 by 40 area at (10, 10), which puts the circle's centre
    // at 10 + 20 = 30 on both axes, while (5, 5) lies outside the area.
    paint (*processor);
    const auto later = render (*panel (*processor));
    EXPECT_EQ (later.getPixelAt (30, 30), juce::Colour (0xFFFF0000));
    EXPECT_EQ (later.getPixelAt (5, 5).getAlpha(), 0);
}

TEST_F (SVGObjectTest, TextsThatHoldNoSvgGiveNoDrawingAndOneReport)
{
    init ("");

    juce::MemoryBlock raw;
    // The count covers the 21 characters without the terminating zero. The bytes become valid base
    // 64 below, so that case gets past the decoding and fails at the decompression.
    raw.append ("not compressed at all", 21);

    struct Case
    {
        juce::String text;
        const char* report;
    };

    // The cases are ordered by how far a text gets: empty, not base 64, not zstd, not SVG, and
    // last two documents with SVG markup that the XML reading itself turns down. The nesting case
    // has 100000 levels against a limit of 256.
    const Case cases[] = {
        { "", "createSVG: the text is empty" },
        { "no base 64", "createSVG: the text is no base-64 data" },
        { Base64Text::encode (raw.getData(), raw.getSize()), "createSVG: the data is no zstd-compressed document" },
        { compressed ("<html><body/></html>"), "createSVG: the document is no SVG" },
        { compressed ("plain text, no markup"), "createSVG: the document is no SVG" },
        // The reader calls itself for each level and for each entity it expands.
        { compressed ("<svg>" + juce::String::repeatedString ("<g>", 100000) + "</svg>"), "createSVG: the document is no SVG: the XML text nests deeper than 256 levels" },
        { compressed ("<!DOCTYPE svg [ <!ENTITY x \"&x;x;x;x;x;x;x;x;x;x;x;x;\"> ]><svg>&x;</svg>"), "createSVG: the document is no SVG: the XML text declares a document type, which is not read" },
    };

    for (const auto& c : cases)
    {
        // The Ptr keeps the object alive while the loop runs; without it there would be nothing
        // left to parse or to ask for a drawing.
        SVGObject::Ptr svg = new SVGObject (content (*processor), c.text);
        brindle::test::runMessageLoopFor (20);
        EXPECT_EQ (svg->getDrawable(), nullptr) << c.report;
        EXPECT_TRUE (consoleShows (c.report)) << c.report;
    }
}

// The drawing's parts are placed in whole pixels: a number past a million in a shape, its
// style or its style sheet is refused before the document is drawn.
TEST_F (SVGObjectTest, NumbersPastAMillionAreRefusedBeforeTheDrawingIsMade)
{
    init ("");
    const juce::String open ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">");

    // Each entry puts its large number in another place: path data, an attribute, a negative
    // coordinate (the size counts, not the sign), an inline style and a style sheet. 1e309 is also
    // past the largest double, so it can't be read as a finite value.
    const char* const shapes[] = {
        "<path d=\"M 1 192233720368547758085 5 C 1 2 3 4 5 6 Z\"/>",
        "<rect x=\"1\" y=\"1\" width=\"1e309\" height=\"5\"/>",
        "<circle cx=\"-3000000000\" cy=\"10\" r=\"10\"/>",
        "<path d=\"M1,1L2,2\" style=\"stroke-width:1e20\"/>",
        "<style>.a { stroke-width: 5e12; }</style><path class=\"a\" d=\"M1,1L2,2\"/>",
    };

    for (const auto* shape : shapes)
    {
        SVGObject::Ptr svg = new SVGObject (content (*processor), compressed (open + shape + "</svg>"));
        brindle::test::runMessageLoopFor (20);
        EXPECT_EQ (svg->getDrawable(), nullptr) << shape;
    }

    // Checked once after the loop, so it shows that the report was made, not that each shape made
    // its own; the loop checks each shape's missing drawing.
    EXPECT_TRUE (consoleShows ("createSVG: the document holds a number past a million")) << "the report";

    // A million itself is drawn, and names and colours hold no numbers.
    SVGObject::Ptr fine = new SVGObject (content (*processor), compressed (open + "<linearGradient id=\"g12345678901\"/><rect id=\"r99999999999\" x=\"-1000000\" y=\"0\" "
                                                                                  "width=\"1e6\" height=\"5\" fill=\"#12345678\" stroke=\"url(#g12345678901)\"/></svg>"));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return fine->getDrawable() != nullptr; }));
}

TEST_F (SVGObjectTest, ScalesThatMultiplyAlongAPartsGroupsPastAMillionAreRefused)
{
    init ("");
    const juce::String open ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">");

    // The parser reads a step's numbers from the next bracket on, so each "scale5)" is scale(2 3).
    const auto chained = "<rect x=\"1\" y=\"1\" width=\"5\" height=\"5\" transform=\"rotate(45)" + juce::String::repeatedString (" scale5)", 1000) + " scale(2 3)\"/>";

    // No number here is past a million by itself, so a check of single numbers would let them all
    // through. The products are what count: the nested groups give 1000 * 1000 * 1e6 = 1e12, the
    // translated circle 3000 * 1e6 = 3e9, and the inner svg stretches a 1 by 1 view box to 1e6,
    // which takes its rect's width to 1e12. The chained steps reach about 3 to the power of 1000
    // in height.
    const juce::String shapes[] = {
        chained,
        "<g transform=\"scale(1000)\"><g transform=\"scale(1000)\"><rect x=\"0\" y=\"0\" width=\"1e6\" height=\"5\"/></g></g>",
        "<path transform=\"matrix(1e6 0 0 1e6 0 0)\" d=\"M 0 0 L 1e6 1e6\"/>",
        "<g transform=\"translate(1e6 0) scale(3000)\"><circle cx=\"1e6\" cy=\"0\" r=\"1\"/></g>",
        "<g style=\"stroke-width:1e6\" transform=\"scale(1e6)\"><path d=\"M1,1L2,2\"/></g>",
        "<svg width=\"1e6\" height=\"1e6\" viewBox=\"0 0 1 1\" preserveAspectRatio=\"none\"><rect x=\"0\" y=\"0\" width=\"1e6\" height=\"5\"/></svg>",
    };

    for (const auto& shape : shapes)
    {
        SVGObject::Ptr svg = new SVGObject (content (*processor), compressed (open + shape + "</svg>"));
        brindle::test::runMessageLoopFor (20);
        // The text is cut to 120 characters because the chained shape runs to thousands.
        EXPECT_EQ (svg->getDrawable(), nullptr) << shape.substring (0, 120) << " drawn in " << (svg->getDrawable() != nullptr ? svg->getDrawable()->getDrawableBounds().toString() : juce::String());
    }

    EXPECT_TRUE (consoleShows ("createSVG: the document holds a number past a million")) << "the report";

    // A moved, turned and scaled part is drawn where it belongs.
    SVGObject::Ptr fine = new SVGObject (content (*processor), compressed (open + "<g transform=\"translate(500 500)\"><rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" "
                                                                                  "transform=\"rotate(45) scale(2)\"/></g></svg>"));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return fine->getDrawable() != nullptr; }));
    const auto bounds = fine->getDrawable()->getDrawableBounds();
    // The 10 by 10 square is scaled to 20, turned by 45 degrees about its corner and moved to
    // (500, 500). Its corners then span about 485.9 to 514.1 across and 500 to 528.3 down, inside
    // the 470 to 530 by 490 to 530 allowed here.
    EXPECT_TRUE (juce::Rectangle<float> (470.0f, 490.0f, 60.0f, 40.0f).contains (bounds)) << bounds.toString();
}

// A part drawn through a reference is placed where it is used: the scales of the using part's
// groups, its own and those of each part along a chain of uses multiply its numbers, wherever the
// part itself stands (its own definitions, a symbol, a pattern, a clip). A chain that comes back
// to where it started never ends.
TEST_F (SVGObjectTest, PartsDrawnThroughReferencesArePlacedWhereTheyAreUsed)
{
    init ("");
    const juce::String open ("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"20\" height=\"20\">");
    const juce::String wide ("<rect id=\"r\" x=\"0\" y=\"0\" width=\"1e6\" height=\"5\"/>");

    struct Case
    {
        juce::String shape;
        const char* report;
    };

    // The parser calls itself for each use of a use.
    juce::MemoryOutputStream chain;
    // u0 is a real rect and each later use points at the one before it, so drawing u100000 would
    // follow 100000 references, far past the limit of 256.
    chain << "<defs><rect id=\"u0\" width=\"1\" height=\"1\"/>";

    for (int i = 1; i <= 100000; ++i)
        chain << "<use id=\"u" << i << "\" xlink:href=\"#u" << (i - 1) << "\"/>";

    chain << "</defs><use xlink:href=\"#u100000\"/>";

    // Each clipped part has the clip's parts made anew.
    juce::MemoryOutputStream clipped;
    // The document holds about 1200 rects, but 200 clipped parts times 1000 clip parts make
    // 200000, twice the limit of 100000.
    clipped << "<clipPath id=\"c\">";

    for (int i = 0; i < 1000; ++i)
        clipped << "<rect x=\"" << (i % 20) << "\" y=\"0\" width=\"1\" height=\"1\"/>";

    clipped << "</clipPath>";

    for (int i = 0; i < 200; ++i)
        clipped << "<rect width=\"20\" height=\"20\" clip-path=\"url(#c)\"/>";

    // The rect is 1e6 wide, which is allowed where it is defined; the scales at the place of use
    // push it over. Two chained uses give 100 * 100 * 1e6 = 1e10, and the symbol and pattern cases
    // 1e4 * 1e6 = 1e10. The self-reference is tried both directly and as a pair of uses that point
    // at each other.
    const Case cases[] = {
        { "<defs>" + wide + "</defs><g transform=\"scale(1000)\"><use xlink:href=\"#r\"/></g>", "holds a number past a million" },
        { "<defs>" + wide + "</defs><use transform=\"scale(1e6)\" xlink:href=\"#r\"/>", "holds a number past a million" },
        { "<defs>" + wide + "<use id=\"u1\" transform=\"scale(100)\" xlink:href=\"#r\"/><use id=\"u2\" transform=\"scale(100)\" xlink:href=\"#u1\"/></defs><use xlink:href=\"#u2\"/>", "holds a number past a million" },
        { "<defs>" + wide + "</defs><symbol id=\"s\"><use id=\"in\" xlink:href=\"#r\"/></symbol><use transform=\"scale(1e4)\" xlink:href=\"#in\"/>", "holds a number past a million" },
        { "<defs>" + wide + "<pattern id=\"p\" width=\"1\" height=\"1\"><use id=\"in\" xlink:href=\"#r\"/></pattern></defs><g transform=\"scale(1e4)\"><use xlink:href=\"#in\"/></g>", "holds a number past a million" },
        { "<defs><text id=\"t\" x=\"1e6\" y=\"1\">a</text></defs><g transform=\"scale(1000)\"><use xlink:href=\"#t\"/></g>", "holds a number past a million" },
        { "<use id=\"a\" xlink:href=\"#a\"/>", "holds a part that uses itself" },
        { "<defs><use id=\"a\" xlink:href=\"#b\"/><use id=\"b\" xlink:href=\"#a\"/></defs><use xlink:href=\"#a\"/>", "holds a part that uses itself" },
        { chain.toString(), "draws a part through a chain of more than 256 references" },
        { clipped.toString(), "draws more than 100000 parts through its references" },
    };

    for (const auto& c : cases)
    {
        SVGObject::Ptr svg = new SVGObject (content (*processor), compressed (open + c.shape + "</svg>"));
        brindle::test::runMessageLoopFor (20);
        EXPECT_EQ (svg->getDrawable(), nullptr) << c.shape.substring (0, 300) << " drawn in " << (svg->getDrawable() != nullptr ? svg->getDrawable()->getDrawableBounds().toString() : juce::String());
        EXPECT_TRUE (consoleShows (juce::String ("createSVG: the document ") + c.report)) << c.shape.substring (0, 300);
    }

    // A used part is drawn where its use places it, and a group that uses itself draws once.
    SVGObject::Ptr fine = new SVGObject (content (*processor), compressed (open + "<defs><rect id=\"r\" x=\"0\" y=\"0\" width=\"10\" height=\"10\"/></defs>"
                                                                                  "<g id=\"g\"><use transform=\"translate(100 200) scale(2)\" xlink:href=\"#r\"/><use xlink:href=\"#g\"/></g></svg>"));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return fine->getDrawable() != nullptr; }));
    // The 10 by 10 rect doubles to 20 by 20 and lands at (100, 200). Equal bounds also show that
    // the group's use of itself added nothing beyond that.
    EXPECT_EQ (fine->getDrawable()->getDrawableBounds(), juce::Rectangle<float> (100.0f, 200.0f, 20.0f, 20.0f));
}

// Mutated documents are drawn inside the pixel range or refused: a number, a transform or a view
// box the mutations make huge never reaches the drawing's whole-pixel bounds.
TEST_F (SVGObjectTest, MutatedDocumentsAreDrawnInsideThePixelRangeOrRefused)
{
    init ("");
    const juce::String seeds[] = {
        circle,
        "<svg width=\"20\" height=\"20\"><g transform=\"translate(5 5) scale(2)\"><rect x=\"1\" y=\"1\" width=\"5\" height=\"5\" transform=\"rotate(45)\"/></g></svg>",
        "<svg width=\"20\" height=\"20\"><path d=\"M 1 1 C 2 3 4 5 6 7 L 10 10 Z\" style=\"stroke-width:2\"/></svg>",
        "<svg width=\"100\" height=\"100\"><svg width=\"50\" height=\"50\" viewBox=\"0 0 5 5\" preserveAspectRatio=\"none\"><circle cx=\"2\" cy=\"2\" r=\"1\"/></svg></svg>",
        "<svg width=\"20\" height=\"20\"><style>.a { stroke-width: 3; }</style><g transform=\"matrix(2 0 0 2 1 1)\"><path class=\"a\" d=\"M1,1L2,2\"/></g></svg>",
        // Parts drawn through uses and clips, chains of them, and groups that use themselves.
        "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"20\" height=\"20\"><defs><rect id=\"r\" x=\"1\" y=\"1\" width=\"5\" height=\"5\"/>"
        "<use id=\"u\" transform=\"scale(2)\" xlink:href=\"#r\"/></defs><g transform=\"scale(3)\"><use xlink:href=\"#u\"/></g></svg>",
        "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"20\" height=\"20\"><symbol id=\"s\"><use id=\"a\" xlink:href=\"#b\"/></symbol>"
        "<use id=\"b\" transform=\"translate(2 2)\" xlink:href=\"#c\"/><circle id=\"c\" cx=\"3\" cy=\"3\" r=\"2\" clip-path=\"url(#k)\"/>"
        "<clipPath id=\"k\"><use xlink:href=\"#a\" transform=\"scale(4)\"/></clipPath><g id=\"g\"><use xlink:href=\"#g\"/><text id=\"t\" x=\"2\" y=\"9\">a</text></g>"
        "<pattern id=\"p\" width=\"4\" height=\"4\"><use id=\"v\" xlink:href=\"#t\" x=\"3\"/></pattern><use transform=\"scale(2)\" xlink:href=\"#v\"/></svg>",
    };

    brindle::test::Mutator mutator (3141);
    // 2 to the power of 30, which a float holds exactly. With both edges of a drawing below it in
    // size, the distance between them stays below 2 to the power of 31.
    constexpr float pixelRange = 1 << 30;

    for (int i = brindle::test::fuzzIterations (300); --i >= 0;)
    {
        // Counting down, the index still cycles through the seeds, so each gets nearly the same
        // share of the iterations.
        const auto& seed = seeds[(size_t) i % std::size (seeds)];
        const auto text = brindle::test::Mutator::textOf (mutator.mutate (seed));
        SVGObject::Ptr svg = new SVGObject (content (*processor), compressed (text));
        brindle::test::runMessageLoopFor (2);

        // No drawing counts as a pass, since a mutated document may be refused or no longer be
        // SVG.
        if (auto* d = svg->getDrawable())
        {
            const auto b = d->getDrawableBounds();
            // An edge that is infinite or not a number would fail the comparisons below too;
            // testing it first tells that failure apart from a merely large one. The mutated text
            // is printed so the document can be tried again.
            ASSERT_TRUE (std::isfinite (b.getX()) && std::isfinite (b.getY()) && std::isfinite (b.getRight()) && std::isfinite (b.getBottom())) << text;
            ASSERT_LT (std::abs (b.getX()), pixelRange) << text;
            ASSERT_LT (std::abs (b.getRight()), pixelRange) << text;
            ASSERT_LT (std::abs (b.getY()), pixelRange) << text;
            ASSERT_LT (std::abs (b.getBottom()), pixelRange) << text;
        }
    }
}

TEST_F (SVGObjectTest, ADocumentThatExpandsPastTheLimitIsRefusedBeforeItIsExpanded)
{
    init ("");

    // Small compressed, 17 MB expanded.
    juce::String big = "<svg xmlns=\"http://www.w3.org/2000/svg\"><!--";
    // The filler sits inside an XML comment, so the document stays well formed and its size is
    // what is left to refuse. A run of one character compresses to under 100000 bytes, which shows
    // that the compressed size says little about the expanded one.
    big += juce::String::repeatedString ("x", 17 * 1024 * 1024);
    big += "--></svg>";

    juce::String text;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (zstd::DefaultCompressor().compress (big, bytes).wasOk());
    EXPECT_LT (bytes.getSize(), (size_t) 100000);
    // Called directly first, to show that a failed expansion leaves the text empty; the object
    // below takes the same bytes through the whole path to the report.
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
    // The weak reference is cleared once the last Ptr goes, so this shows that the work waiting
    // for the message loop holds no owning reference to the object.
    EXPECT_EQ (weak.get(), nullptr);
    // Lets whatever was queued for the released object run. There is nothing left to inspect, so
    // the test passes by getting through this without touching the dead object.
    brindle::test::runMessageLoopFor (50);
}

TEST_F (SVGObjectTest, AnObjectReleasedOnItsOwnThreadWhileTheMessageThreadWorksOnItIsLeftAlone)
{
    init ("");

    // Many shapes, so the message thread takes a while over the drawing.
    juce::String many ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">");

    for (int i = 0; i < 5000; ++i)
        many << "<circle cx=\"" << (i % 20) << "\" cy=\"10\" r=\"1\" fill=\"#FF0000\"/>";

    many << "</svg>";
    const auto text = compressed (many);

    // Polls about once a millisecond and gives up after 20000 rounds without saying so, so a
    // caller can't take its return as proof that the condition holds.
    const auto waitFor = [] (const std::function<bool()>& holds) {
        for (int i = 0; i < 20000 && ! holds(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };

    struct Case
    {
        const char* name;
        bool released; // else the scripting thread keeps the object
    };

    const Case cases[] = { { "kept", false }, { "released", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::atomic<bool> made { false }, done { false };
        brindle::test::PostedMarker reached;
        // Written by the scripting thread and read here after the join, which orders the two, so
        // it needs no atomic. It lives outside the thread to outlast it in the kept case.
        SVGObject::Ptr kept;

        // As a recompile does: the object is made on the scripting thread, and there its last
        // reference goes while the message thread works on its drawing.
        std::thread scripting ([&] {
            // Posted before the object is made, so the marker runs ahead of the object's own call.
            // Once it has run, the message thread is about to start on the drawing or is already
            // at it, which is when the release below should fall.
            reached.post();
            SVGObject::Ptr svg = new SVGObject (content (*processor), text);
            made = true;
            waitFor ([&] { return reached.hasRun(); });

            if (! c.released)
                kept = svg;

            // In the released case this drops the last reference, so the object is destroyed on
            // this thread. In the kept case the other Ptr still holds it.
            svg = nullptr;
            done = true;
        });

        // Both calls are queued before the loop runs, so the drawing's follows the flag's at once.
        waitFor ([&] { return made.load(); });
        // The loop must not start before the object is made: the marker could then run long before
        // the drawing's call was queued, and the release would miss the work it is meant to
        // overlap.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&done] { return done.load(); }, 20000));
        scripting.join();

        if (! c.released)
        {
            ASSERT_NE (kept, nullptr);
            // The kept object shows that the same document does get its drawing. The released case
            // has nothing left to query, and passes when the thread and the loop both end.
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&kept] { return kept->getDrawable() != nullptr; }, 20000));
        }
    }
}
} // namespace norvo::test
