/*
 * Exercises CSSImage from decoding through download and caching to painting, with a local HTTP
 * server in place of the network. Loads finish while the message loop runs, so the tests pump it
 * until a condition holds or a time limit passes. The image cache is shared and lives only as long
 * as something holds it, which decides where tests acquire it and how long images stay in scope.
 * Tests that delete an image during a load follow its thread through WorkerReaper's count.
 */
#include "ui/css/CSSImage.h"
#include "ui/css/tests/CssTestSupport.h"
#include "engine/core/threading/WorkerReaper.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <thread>

namespace norvo::simple_css::test
{
namespace
{
juce::MemoryBlock makeJpeg (int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    image.clear (image.getBounds(), juce::Colours::blue);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// A 1 by 1 GIF of one white pixel; cut short, a damaged one.
juce::MemoryBlock makeGif (bool damaged = false)
{
    static const unsigned char bytes[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0,
                                           ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';' };
    return { bytes, damaged ? (size_t) 24 : sizeof (bytes) };
}

// Serves the test images on the loopback address; "/held.png" answers only once released.
struct ImageServer
{
    ImageServer()
    {
        http.addFile ("/photo.png", makeJpeg (8, 6));
        http.addFile ("/held.png", makeJpeg (4, 4), true);
        http.addFile ("/cut.gif", makeGif (true));
    }

    juce::URL url (const juce::String& path) const { return juce::URL (http.url (path)); }

    brindle::test::TestHttpServer http { false };
};

// True means only that loading has ended, with or without an image, so callers check getImage() as
// well. False means 8 seconds went by.
bool loaded (const CSSImage& image)
{
    return brindle::test::runMessageLoopUntil ([&] { return ! image.isLoading(); }, 8000);
}
} // namespace

TEST (CSSImageTest, DecodesPngJpegAndGifByTheDataNotTheName)
{
    const auto file = juce::File::createTempFile ("photo.png");
    const auto jpeg = makeJpeg (8, 6);
    ASSERT_TRUE (file.replaceWithData (jpeg.getData(), jpeg.getSize()));

    juce::MemoryBlock fromFile;
    ASSERT_TRUE (file.loadFileAsData (fromFile));
    // decode() is handed nothing but the bytes, so the file's .png name cannot steer the choice of
    // format.
    const auto decoded = CSSImage::LoadThread::decode (fromFile);
    EXPECT_EQ (decoded.getWidth(), 8);
    EXPECT_EQ (decoded.getHeight(), 6);
    file.deleteFile();

    const auto gif = CSSImage::LoadThread::decode (makeGif());
    ASSERT_TRUE (gif.isValid());
    EXPECT_EQ (gif.getPixelAt (0, 0).getARGB(), 0xffffffffu);
    EXPECT_FALSE (CSSImage::LoadThread::decode (makeGif (true)).isValid());
    EXPECT_FALSE (CSSImage::LoadThread::decode (juce::MemoryBlock ("not an image", 12)).isValid());
}

TEST (CSSImageTest, ADownloadedImageIsCachedAndShownAgainWithoutAThread)
{
    ImageServer server;
    // Must stay in scope during the second load: the test itself holds no cache until its last
    // line, and a cache without holders is gone.
    CSSImage first;
    first.load (server.url ("/photo.png"));
    EXPECT_TRUE (first.isLoading());
    ASSERT_TRUE (loaded (first));
    EXPECT_EQ (first.getImage().getWidth(), 8) << "a JPEG served as .png decodes";

    CSSImage again;
    again.load (server.url ("/photo.png"));
    // The message loop has not run since load(), so the image must already have come from the
    // cache.
    EXPECT_FALSE (again.isLoading());
    EXPECT_EQ (again.getImage().getWidth(), 8);
    EXPECT_EQ (CSSImage::ImageCache::acquire()->getNumEntries(), 1);
}

TEST (CSSImageTest, FailedLoadsGiveANullImageAndLeaveNoEntry)
{
    ImageServer server;
    juce::StreamingSocket closed;
    // Port 0 lets the system choose a free port. Closing the listener afterwards leaves an address
    // where nothing answers.
    ASSERT_TRUE (closed.createListener (0, "127.0.0.1"));
    const auto unreachable = juce::URL ("http://127.0.0.1:" + juce::String (closed.getBoundPort()) + "/x.png");
    closed.close();

    for (const auto& url : { server.url ("/cut.gif"), server.url ("/missing.png"), unreachable })
    {
        CSSImage image;
        // Starts from a valid image, so the null one found below must be the work of the failed
        // load and not the initial state.
        image.setImage (juce::Image (juce::Image::ARGB, 2, 2, true));
        image.load (url);
        ASSERT_TRUE (loaded (image)) << url.toString (false);
        EXPECT_FALSE (image.getImage().isValid()) << url.toString (false);
        // Counted while the image is still in scope; once the last holder is gone, a new cache
        // would show 0 whatever had been stored.
        EXPECT_EQ (CSSImage::ImageCache::acquire()->getNumEntries(), 0) << url.toString (false);
    }
}

TEST (CSSImageTest, AComponentDeletedMidLoadReceivesNothingAndItsThreadEndsLater)
{
    ImageServer server;
    // Holds one cache across the image's deletion, so the final count would reveal a late
    // delivery. A cache acquired only at the end could be a new, empty one.
    auto keep = CSSImage::ImageCache::acquire();

    {
        CSSImage image;
        image.load (server.url ("/held.png"));
        // Waits until the server has the request, so the thread is surely blocked in its fetch
        // when the image is deleted.
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return server.http.heldRequests.load() == 1; }, 8000));
    }

    EXPECT_EQ (WorkerReaper::getNumWaiting(), 1) << "the blocked fetch outlives its component";
    // Released only after the count above, since the thread may end at any moment from here.
    server.http.releaseHeld.signal();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([] { return WorkerReaper::getNumWaiting() == 0; }, 8000));
    // Gives a late callback time to arrive before the cache is checked.
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (keep->getNumEntries(), 0) << "nothing was delivered";
}

// An answer that keeps coming is read no further once the component goes, so its thread ends
// instead of filling the memory without end.
TEST (CSSImageTest, AnEndlessAnswerEndsItsThreadOnceTheComponentGoes)
{
    ImageServer server;

    {
        CSSImage image;
        image.load (server.url ("/endless"));
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! server.http.getRequests().empty(); }, 8000));
    }

    // Nothing is released on the server here, so the thread has to stop by itself while data is
    // still coming.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([] { return WorkerReaper::getNumWaiting() == 0; }, 8000));
}

TEST (CSSImageTest, TheCacheKeepsImagesWithinItsBudgetAndEndsWithItsLastHolder)
{
    auto cache = CSSImage::ImageCache::acquire();
    // Room for exactly two images of 10 by 10 pixels at 4 bytes each, 800 bytes in all.
    cache->maxBytes = 2 * 10 * 10 * 4;

    auto image = [] (int size) { return juce::Image (juce::Image::ARGB, size, size, true); };
    cache->add (juce::URL ("http://a/1.png"), image (10));
    cache->add (juce::URL ("http://a/2.png"), image (10));
    // Neither the repeated URL nor the null image below may add an entry or push one out, so the
    // count stays 2.
    cache->add (juce::URL ("http://a/2.png"), image (3));
    cache->add (juce::URL ("http://a/null.png"), {});
    EXPECT_EQ (cache->getNumEntries(), 2);
    EXPECT_EQ (cache->find (juce::URL ("http://a/2.png")).getWidth(), 10) << "the first image of a URL stays";

    // A third image would bring the total to 1200 bytes, so one of 400 has to go.
    cache->add (juce::URL ("http://a/3.png"), image (10));
    EXPECT_EQ (cache->getNumEntries(), 2);
    EXPECT_FALSE (cache->find (juce::URL ("http://a/1.png")).isValid()) << "the oldest goes first";
    EXPECT_TRUE (cache->find (juce::URL ("http://a/3.png")).isValid());

    // The last holder has to let go first, or acquire() would return the same cache with its two
    // entries.
    cache = nullptr;
    EXPECT_EQ (CSSImage::ImageCache::acquire()->getNumEntries(), 0) << "a new holder starts empty";
}

// The image's box is painted once, by the image drawing: a translucent border keeps its alpha
// once the image is there, and the box shows without an image while none has loaded.
TEST (CSSImageTest, PaintsItsBoxOnceWithOrWithoutTheImage)
{
    TestRoot root;
    CSSImage image;
    root.addAndMakeVisible (image);
    image.setBounds (0, 0, 20, 20);
    root.setStyleSheets ({ rule ("img", { { "border-width", "2px" }, { "border-color", "0x80FF0000" }, { "object-fit", "fill" } }) });

    // Paints on a new, cleared canvas, so a second call does not blend over the first one's
    // result.
    auto paint = [&] {
        juce::Image canvas (juce::Image::ARGB, 20, 20, true);
        juce::Graphics g (canvas);
        image.paintEntireComponent (g, true);
        return canvas;
    };

    auto canvas = paint();
    // The point (0, 10) lies in the 2 pixel left border and (10, 10) in the middle of the box. The
    // shift leaves the alpha alone.
    EXPECT_EQ (argbAt (canvas, 0, 10) >> 24, 0x80u) << "the border without an image";
    EXPECT_EQ (argbAt (canvas, 10, 10), 0u);

    juce::Image blue (juce::Image::ARGB, 4, 4, true);
    blue.clear (blue.getBounds(), juce::Colours::blue);
    image.setImage (blue);
    canvas = paint();
    EXPECT_EQ (argbAt (canvas, 10, 10), 0xff0000ffu);
    // A border painted twice would show here: alpha 0x80 over 0x80 comes to about 0xC0.
    EXPECT_EQ (argbAt (canvas, 0, 10) >> 24, 0x80u) << "the border is drawn once over the image's box";
}
} // namespace norvo::simple_css::test
