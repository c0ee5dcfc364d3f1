/*
 * Runs small scripts on a hosted engine and checks the look-and-feel object they share, both
 * through script calls and through the C++ object behind them. Each test compiles a script that
 * makes the global object, fetches that object as a raw pointer, then changes it from the script
 * and reads the result in C++. The style-sheet parser is set for the whole class, so the fixture
 * clears it after each test. Two tests go further: one changes the object on a second thread while
 * reading under its render lock, the other releases it after the engine instance is gone.
 */
#include "scripting/api/tests/HostedScriptSupport.h"

#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/api/ScriptedLookAndFeel.h"

#include <atomic>
#include <thread>

namespace norvo::test
{
namespace
{
using Laf = ScriptingObjects::ScriptedLookAndFeel;

class ScriptedLookAndFeelTest : public HostedScriptTest
{
protected:
    // The parser is static state and would outlive the test that installed it, so an empty one is
    // put back here even for tests that set none.
    ~ScriptedLookAndFeelTest() override { Laf::setStyleSheetParser ({}); }

    // A script whose onInit makes the global object "laf".
    JavascriptMidiProcessor& script (const juce::String& more = {})
    {
        // The extra code runs in the same onInit, after the constant exists, so it can use laf
        // directly.
        return addScript ("const laf = Engine.createGlobalScriptLookAndFeel();\n" + more);
    }

    // Gives null when laf holds another type, which is why callers assert first. The pointer is
    // borrowed: the script's constant keeps the object alive.
    Laf* object (JavascriptMidiProcessor& p) { return dynamic_cast<Laf*> (eval (p, "laf").getObject()); }

    // A PNG in the project's image folder, as a script names it.
    juce::String writeImage (const juce::String& fileName, juce::Colour colour)
    {
        // The pixels start uninitialised, so the clear below has to fill the whole image before it
        // is written.
        juce::Image image (juce::Image::ARGB, 4, 4, false);
        image.clear (image.getBounds(), colour);
        const auto file = mc.project.getSubDirectory (FileHandlerBase::Images).getChildFile (fileName);
        // A JUCE file stream appends to an existing file, so a leftover image must go first or the
        // new one would land behind it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        // The quotes make the path a script string literal. C++ callers strip them again with
        // unquoted().
        return "\"" + file.getFullPathName() + "\"";
    }

    // A parser that fails on texts holding "broken" and otherwise gives an empty sheet.
    static void installTestParser()
    {
        // A failure is told through the result alone: a sheet object comes back in both cases, so
        // the caller must look at the result before it takes the sheet.
        Laf::setStyleSheetParser ([] (const juce::String& code, juce::Result& result) {
            if (code.contains ("broken"))
                result = juce::Result::fail ("Line 1, column 3: expected '{'");

            return std::make_unique<Laf::ParsedStyleSheet>();
        });
    }
};
} // namespace

TEST_F (ScriptedLookAndFeelTest, TheGlobalObjectIsTheInstancesAndKeepsOnlyCallables)
{
    // The number under drawA must leave no entry, and the two functions under drawB share one, so
    // the count expected below is 1 after three calls.
    auto& p = script ("laf.registerFunction(\"drawA\", 5);\n"
                      "laf.registerFunction(\"drawB\", function(g, obj) { return 1; });\n"
                      "laf.registerFunction(\"drawB\", function(g, obj) { return 2; });\n");
    auto* laf = object (p);
    ASSERT_NE (laf, nullptr);

    // Asking the engine for the global object again has to give the same instance, not an equal
    // copy, hence the comparison of pointers.
    EXPECT_EQ (eval (p, "laf").getObject(), eval (p, "Engine.createGlobalScriptLookAndFeel()").getObject());
    EXPECT_EQ (mc.getScriptLookAndFeel(), laf);
    EXPECT_TRUE (laf->isGlobal());
    EXPECT_EQ (laf->getObjectName().toString(), "ScriptLookAndFeel");

    EXPECT_TRUE (laf->getFunction ("drawA").isVoid()) << "a number is no function";
    EXPECT_EQ (laf->getNumFunctions(), 1);
    EXPECT_EQ (laf->getNumChildElements(), 1);
    EXPECT_EQ ((int) p.getScriptEngine()->callFunctionWithErrorHandling (laf->getFunction ("drawB"), juce::var::NativeFunctionArgs ({}, nullptr, 0)), 2)
        << "the second function replaces the first";

    // No font was set, so these are the values a fresh object starts with.
    EXPECT_EQ (laf->getGlobalFont().getHeight(), 14.0f);
    EXPECT_TRUE (laf->getGlobalFont().isBold());
}

// For "ab" the steps are 97 * 101 + 98 = 9895. For "a{}" they are 97 * 101 + 123 = 9920, then 9920
// * 101 + 125 = 1002045.
TEST_F (ScriptedLookAndFeelTest, NamesInlineSheetsByTheHashOfTheirCode)
{
    // h = h * 101 + code point, worked out by hand.
    const struct
    {
        const char* code;
        const char* name;
    } cases[] = { { "", "inline_0" }, { "ab", "inline_9895" }, { "a{}", "inline_1002045" } };

    auto& p = script();
    auto* laf = object (p);
    ASSERT_NE (laf, nullptr);

    for (const auto& c : cases)
    {
        run (p, "laf.setInlineStyleSheet(\"" + juce::String (c.code) + "\");");
        EXPECT_EQ (laf->getStyleSheetName(), c.name) << c.code;
        EXPECT_EQ (laf->getStyleSheetCode(), c.code);

        // Setting the same code again shows that the name depends on the text alone and not on how
        // many sheets were set before.
        run (p, "laf.setInlineStyleSheet(\"" + juce::String (c.code) + "\");");
        EXPECT_EQ (laf->getStyleSheetName(), c.name) << "equal code, equal name";
    }

    // Hashing the two UTF-8 bytes would give 195 * 101 + 169 = 19864 instead of the code point
    // 233.
    EXPECT_EQ (Laf::getInlineStyleSheetName (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"))), "inline_233") << "one code point, not two bytes";
}

TEST_F (ScriptedLookAndFeelTest, RefusesSheetFilesWithoutTheLowerCaseCssExtension)
{
    // A valid inline sheet comes first, so that the refused call has something to leave in place.
    // The file name is wrong only in the case of its extension.
    auto& p = script ("laf.setInlineStyleSheet(\"ab\");\nlaf.setStyleSheet(\"a.CSS\");\n");
    auto* laf = object (p);
    ASSERT_NE (laf, nullptr);

    EXPECT_TRUE (consoleHas ("the file must have the .css extension."));
    EXPECT_EQ (laf->getStyleSheetName(), "inline_9895");
    EXPECT_EQ (laf->getStyleSheetCode(), "ab");

    // This name passes the extension check, so unlike the refused one it does replace the inline
    // sheet, although no code is found for it.
    run (p, "laf.setStyleSheet(\"missing.css\");");
    EXPECT_EQ (laf->getStyleSheetName(), "missing.css");
    EXPECT_EQ (laf->getStyleSheetCode(), "") << "a file that is not embedded gives an empty sheet";
}

TEST_F (ScriptedLookAndFeelTest, ReportsASyntaxErrorAndKeepsThePreviousSheet)
{
    // The parser has to be in place before the script compiles, because onInit already sets a
    // sheet.
    installTestParser();
    auto& p = script ("laf.setInlineStyleSheet(\"good\");\n");
    auto* laf = object (p);
    ASSERT_NE (laf, nullptr);

    // The test parser makes a new object on each call, so finding this same pointer later proves
    // that the failed parse replaced nothing.
    auto* good = laf->getParsedStyleSheet();
    ASSERT_NE (good, nullptr);

    run (p, "laf.setInlineStyleSheet(\"broken\");");
    // The message carries the name of the refused sheet, while the object goes on reporting the
    // name of the one it kept.
    EXPECT_TRUE (consoleHas (Laf::getInlineStyleSheetName ("broken") + ": Line 1, column 3: expected '{'"));
    EXPECT_EQ (laf->getParsedStyleSheet(), good);
    EXPECT_EQ (laf->getStyleSheetCode(), "good");
    EXPECT_EQ (laf->getStyleSheetName(), Laf::getInlineStyleSheetName ("good"));
}

TEST_F (ScriptedLookAndFeelTest, StoresSheetVariablesInTheirStoredForm)
{
    const struct
    {
        // This is script source, so a string value brings its own quotes. Colours end up as # and
        // eight hex digits, alpha first: 255 is 0x000000FF and becomes #000000FF.
        const char* value;
        const char* type;
        juce::var expected;
    } cases[] = {
        { "0xFFFF0000", "color", "#FFFF0000" },
        { "\"0x80FF0000\"", "color", "#80FF0000" },
        { "255", "color", "#000000FF" },
        { "12", "number", 12 },
        { "\"text\"", "path", "text" },
        { "\"M 0 0\"", "", "M 0 0" },
    };

    auto& p = script();
    auto* laf = object (p);
    ASSERT_NE (laf, nullptr);

    for (const auto& c : cases)
    {
        // All rows write the same property, so each one also shows that a later value replaces the
        // earlier one, whatever its type.
        run (p, "laf.setStyleSheetProperty(\"v\", " + juce::String (c.value) + ", \"" + c.type + "\");");
        EXPECT_EQ (laf->getAdditionalProperties().getProperty ("v"), c.expected) << c.value << " as " << c.type;
    }

    EXPECT_EQ (laf->getAdditionalProperties().getType().toString(), "additionalProperties");
}

TEST_F (ScriptedLookAndFeelTest, KeepsOneImageEntryPerName)
{
    const auto red = writeImage ("red.png", juce::Colours::red);
    const auto blue = writeImage ("blue.png", juce::Colours::blue);
    auto& p = script ("laf.loadImage(" + red + ", \"a\");\nlaf.loadImage(" + red + ", \"a\");\n");
    auto* laf = object (p);
    ASSERT_NE (laf, nullptr);

    EXPECT_TRUE ((bool) eval (p, "laf.isImageLoaded(\"a\")"));
    // Image names are case-sensitive: "A" does not find the entry "a".
    EXPECT_FALSE ((bool) eval (p, "laf.isImageLoaded(\"A\")"));
    EXPECT_EQ (laf->getLoadedImage ("a").getPixelAt (1, 1).getARGB(), 0xFFFF0000u);

    run (p, "laf.loadImage(" + blue + ", \"a\");");
    EXPECT_EQ (laf->getLoadedImage ("a").getPixelAt (1, 1).getARGB(), 0xFF0000FFu) << "the entry's image is replaced";

    run (p, "laf.loadImage(" + red + ", \"b\");");
    run (p, "laf.unloadAllImages();");
    EXPECT_FALSE ((bool) eval (p, "laf.isImageLoaded(\"a\")"));
    EXPECT_FALSE ((bool) eval (p, "laf.isImageLoaded(\"b\")"));

    // A failed load is reported on the console and must not leave an empty entry behind under its
    // name.
    run (p, "laf.loadImage(\"{PROJECT_FOLDER}none.png\", \"c\");");
    EXPECT_TRUE (consoleHas ("Image {PROJECT_FOLDER}none.png not found. "));
    EXPECT_FALSE ((bool) eval (p, "laf.isImageLoaded(\"c\")"));
}

// The scripting side registers functions, fonts and images while this thread reads them the way
// a paint does; the last of each arrives.
TEST_F (ScriptedLookAndFeelTest, RegistersWhileTheMessageThreadReads)
{
    const auto red = writeImage ("red.png", juce::Colours::red);
    const auto blue = writeImage ("blue.png", juce::Colours::blue);
    auto& p = script ("const f = function(g, obj) { return obj; };\n");
    auto* laf = object (p);
    ASSERT_NE (laf, nullptr);

    // The function is fetched before the writer starts, so the thread calls the object directly
    // and evaluates no script.
    const auto function = eval (p, "f");
    const auto redRef = red.unquoted(), blueRef = blue.unquoted();
    constexpr int numRounds = 200;
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        for (int i = 0; i < numRounds; ++i)
        {
            // The index runs from 0 to 6, so 200 rounds register seven names over and over, which
            // gives the count of 7 at the end.
            laf->registerFunction ("draw" + juce::String (i % 7), function);
            laf->setGlobalFont ("Lato", (float) (10 + i % 5));
            laf->loadImage (i % 2 == 0 ? redRef : blueRef, "img");
        }

        // The loop uses heights from 10 to 14, so 21 can only come from this last call. The flag
        // is set after it, once all writes are finished.
        laf->setGlobalFont ("Lato", 21.0f);
        done = true;
    });

    int reads = 0;

    // The second condition forces at least one successful read even when the writer finishes
    // before this loop gets the lock.
    while (! done.load() || reads == 0)
    {
        // The lock is only tried: when the writer holds it, this round reads nothing and the loop
        // goes round again.
        const SpinReadWriteLock::TryReadScope sl (laf->getRenderLock());

        if (sl.hasReadAccess())
        {
            juce::ignoreUnused (laf->getFunction ("draw3"), laf->getGlobalFont().getHeight(), laf->getLoadedImage ("img").getWidth());
            ++reads;
        }
    }

    writer.join();

    EXPECT_EQ (laf->getNumFunctions(), 7);
    EXPECT_EQ (laf->getFunction ("draw6"), function);
    EXPECT_EQ (laf->getGlobalFont().getHeight(), 21.0f);
    EXPECT_EQ (laf->getLoadedImage ("img").getPixelAt (0, 0).getARGB(), 0xFF0000FFu) << "round 199 loads blue";
}
} // namespace norvo::test

namespace norvo::test
{
namespace
{
// Keeps a look-and-feel past the instance: its base is destroyed after the fixture's controller.
struct KeptPastTheInstance
{
    ~KeptPastTheInstance()
    {
        // This must drop the last reference, so that the object's destructor runs here, with the
        // controller already destroyed. The handle's null object below confirms it.
        kept = juce::var();
        EXPECT_NE (handle, nullptr);

        if (handle != nullptr)
        {
            // The lock is reached through the handle, which is still counted here, and not through
            // the object that has just gone.
            const SpinReadWriteLock::WriteScope sl (*handle->lock);
            EXPECT_EQ (handle->object.load(), nullptr);
        }
    }

    juce::var kept;
    ScriptingObjects::ScriptedLookAndFeel::Handle::Ptr handle;
};

// Bases are destroyed in reverse order, so the fixture and its controller go first and the kept
// reference after them. Swapping the two bases would release the object while the instance still
// lives.
class LookAndFeelPastItsInstanceTest : public KeptPastTheInstance,
                                       public ScriptedLookAndFeelTest
{
};
} // namespace

// A global look-and-feel dropped after its instance still has its lock to release under.
TEST_F (LookAndFeelPastItsInstanceTest, KeepsItsLockAfterTheInstanceIsGone)
{
    auto& p = script();
    kept = eval (p, "laf");
    auto* laf = dynamic_cast<ScriptingObjects::ScriptedLookAndFeel*> (kept.getObject());
    ASSERT_NE (laf, nullptr);
    // The handle has to be taken while the object exists. The rest of the check runs in the base's
    // destructor, after this body has ended.
    handle = laf->getHandle();
    EXPECT_EQ (&laf->getRenderLock(), &JavascriptThreadPool::getOrCreate (mc).getLookAndFeelRenderLock());
}
} // namespace norvo::test
