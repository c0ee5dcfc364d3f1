/*
 * Opens module libraries from a temporary folder and checks what the factory answers for good,
 * missing, broken and closed ones. Each test builds its own LibraryFolder, takes factories from it
 * through open, and compares error codes, lists, error texts or processed samples. Errors reach a
 * C++ caller as a thrown juce::String, which errorOf turns into a value; a script gets the same
 * text in its failed Result. The last two tests set a module's life against its library's: an
 * unload empties a living instance, while an instance alone keeps the library usable.
 */
#include "norvoscript/NorvoJavascriptEngine.h"
#include "norvoscript/dsp/DspInstance.h"
#include "norvoscript/dsp/DynamicDspFactory.h"

#include "engine/data/VariantBuffer.h"

#include <gtest/gtest.h>

namespace
{
using norvo::DynamicDspFactory;

// A folder of module libraries: the test library under two names, the library that only
// initialises, a text file and a folder that pretend to be libraries.
struct LibraryFolder
{
    LibraryFolder()
    {
        folder.createDirectory();
        copy (NORVO_TEST_DSP_LIBRARY, "TestModules");
        copy (NORVO_TEST_DSP_LIBRARY, "Second");
        copy (NORVO_TEST_DSP_INITIALISE_ONLY_LIBRARY, "InitOnly");
        copy (NORVO_TEST_DSP_LIBRARY, "~Tilde");
        file ("Broken").replaceWithText ("not a library");
        // file() adds the library extension, so only being a directory sets this apart from a
        // library. It is expected to count as missing, while the text file above gets as far as
        // being an invalid library.
        file ("Folder").createDirectory();
    }

    // Tests declare their LibraryFolder first, so engines, factories and modules, destroyed in
    // reverse order, are gone before the files are deleted.
    ~LibraryFolder() { folder.deleteRecursively(); }

    // from the path text: JUCE's getChildFile reads a name starting with "~" as a home folder
    juce::File file (const juce::String& name) const { return juce::File (folder.getFullPathName() + "/" + name + DynamicDspFactory::fileExtension); }

    // A failed copy is reported with its source path but does not stop the test, so failures
    // further down may follow from it.
    void copy (const char* path, const juce::String& name) const { EXPECT_TRUE (juce::File (path).copyFileTo (file (name))) << path; }

    // Makes a new factory per call. A failed opening still gives an object, and shows only in its
    // getErrorCode.
    DynamicDspFactory::Ptr open (const juce::String& name, const juce::String& args = "1.0.0") const
    {
        return new DynamicDspFactory (folder, name, args);
    }

    // A name of its own: test processes run side by side, and a shared name let one delete
    // another's folder.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("dsp-libraries-" + juce::Uuid().toString());
};

// Runs f and returns the juce::String it threw, or "no error". Exceptions of other types pass
// through and fail the test.
juce::String errorOf (const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const juce::String& text)
    {
        return text;
    }

    return "no error";
}
} // namespace

TEST (DynamicDspFactory, ErrorCodesOfOpening)
{
    LibraryFolder libraries;

    // The "../" name leads back to a file that exists, yet MissingLibrary is expected: the name
    // itself is refused, not the file it reaches.
    const std::tuple<juce::String, const char*, int> cases[] = {
        { "TestModules", "1.0.0", DynamicDspFactory::LoadingSuccessful },
        { "TestModules", "2.0.0", DynamicDspFactory::NoVersionMatch },
        { "InitOnly", "", DynamicDspFactory::LoadingSuccessful },
        { "~Tilde", "1.0.0", DynamicDspFactory::LoadingSuccessful },
        { "Missing", "1.0.0", DynamicDspFactory::MissingLibrary },
        { "Folder", "1.0.0", DynamicDspFactory::MissingLibrary },
        { "../" + libraries.folder.getFileName() + "/TestModules", "1.0.0", DynamicDspFactory::MissingLibrary },
        { "", "1.0.0", DynamicDspFactory::MissingLibrary },
        { "Broken", "1.0.0", DynamicDspFactory::NoValidLibrary },
    };

    for (auto& [name, args, expected] : cases)
        EXPECT_EQ ((int) libraries.open (name, args)->getErrorCode(), expected) << name << " " << args;

    DynamicDspFactory noFolder (libraries.folder.getChildFile ("absent"), "TestModules", "1.0.0");
    EXPECT_EQ ((int) noFolder.getErrorCode(), DynamicDspFactory::MissingLibrary);

    // Both names are copies of one binary, so the id has to come from the name given at opening.
    EXPECT_EQ (libraries.open ("TestModules")->getId().toString(), "TestModules");
    EXPECT_EQ (libraries.open ("Second")->getId().toString(), "Second");
}

TEST (DynamicDspFactory, ModuleList)
{
    LibraryFolder libraries;

    auto list = libraries.open ("TestModules")->getModuleList();
    ASSERT_TRUE (list.isArray());
    EXPECT_EQ (list, juce::var (juce::Array<juce::var> { "gain", "many" }));

    // A library that did not open answers undefined, while one that opened but offers no list
    // throws.
    EXPECT_TRUE (libraries.open ("Missing")->getModuleList().isUndefined());
    EXPECT_EQ (errorOf ([&] { libraries.open ("InitOnly")->getModuleList(); }), "getModuleList not implemented in Dynamic Library InitOnly");
}

// A library that failed to open, or has no such module, makes no instance.
TEST (DynamicDspFactory, CreateModuleErrors)
{
    LibraryFolder libraries;

    // InitOnly opens successfully even with an empty version, so it fails one step later than the
    // first three, at the module lookup.
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        { "TestModules", "2.0.0", "gain", "Library is not correctly loaded. Error code: 4" },
        { "Broken", "", "gain", "Library is not correctly loaded. Error code: 3" },
        { "Missing", "", "gain", "Library is not correctly loaded. Error code: 2" },
        { "TestModules", "1.0.0", "nope", "The module nope wasn't found in the Library." },
        { "InitOnly", "", "gain", "The module gain wasn't found in the Library." },
    };

    for (auto& [library, args, module, expected] : cases)
    {
        auto factory = libraries.open (library, args);
        EXPECT_EQ (errorOf ([&] { factory->createModule (module); }), expected) << library;
    }
}

// A script loads a module from the library and runs it on its buffers.
TEST (DynamicDspFactory, ScriptRunsALibraryModule)
{
    LibraryFolder libraries;
    norvo::NorvoJavascriptEngine engine;
    engine.registerNativeObject ("Buffer", new norvo::VariantBuffer::Factory());
    // The Ptr from open dies at the end of this statement; from then on the engine's reference
    // keeps the factory alive.
    engine.registerNativeObject ("lib", libraries.open ("TestModules").get());

    auto r = engine.execute ("var code = lib.getErrorCode(); var names = lib.getModuleList();\n"
                             "const dsp = lib.createModule('gain'); dsp.prepareToPlay(44100, 4); dsp.setParameter(0, 2);\n"
                             "var l = Buffer.create(4); l << 1; var r = Buffer.create(4); r << 3;\n"
                             "dsp << [l, r]; var info = dsp.getInfo();");
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();

    EXPECT_EQ (engine.evaluate ("code"), juce::var (0));
    EXPECT_EQ (engine.evaluate ("names.length"), juce::var (2));
    // The module works in place on both channels with parameter 0 at 2: l held 1 and becomes 2, r
    // held 3 and becomes 6.
    EXPECT_EQ ((double) engine.evaluate ("l[3]"), 2.0);
    EXPECT_EQ ((double) engine.evaluate ("r[0]"), 6.0);
    EXPECT_TRUE (engine.evaluate ("info").toString().startsWith ("Name: gain\nParameters: 1\nParameter #0: current value: 2\n"))
        << engine.evaluate ("info").toString();

    // the factory methods answer undefined when called on another object
    ASSERT_TRUE (engine.execute ("var other = { f: lib.getErrorCode, g: lib.createModule }; var a = other.f(); var b = other.g('gain');").wasOk());
    EXPECT_TRUE (engine.evaluate ("a").isUndefined());
    EXPECT_TRUE (engine.evaluate ("b").isUndefined());

    auto failed = engine.execute ("var d = lib.createModule('nope');");
    // Column 25 is the call's opening parenthesis: "var d = " takes 8 characters, "lib." 4 and
    // "createModule" 12.
    EXPECT_TRUE (failed.getErrorMessage().contains ("Line 1, column 25: The module nope wasn't found in the Library.")) << failed.getErrorMessage();
}

// Closing the library for a rebuild deletes the modules made from it first; until it is
// reloaded no module can be made and the list is refused.
TEST (DynamicDspFactory, UnloadForRecompile)
{
    LibraryFolder libraries;
    auto factory = libraries.open ("TestModules");

    auto module = factory->createModule ("gain");
    // A borrowed pointer: module owns the instance and has to outlive every use of dsp.
    auto* dsp = dynamic_cast<norvo::DspInstance*> (module.getObject());
    ASSERT_NE (dsp, nullptr);
    dsp->prepareToPlay (44100.0, 4);
    auto input = dsp->getConstantAt (3);
    ASSERT_EQ (norvo::VariantBuffer::getBuffer (input)->getSize(), 4);

    factory->reloadAfterRecompile();
    EXPECT_FALSE (factory->isUnloadedForRecompile()) << "a reload without an unload does nothing";
    EXPECT_TRUE (dsp->hasModule());

    factory->unloadToRecompile();
    EXPECT_TRUE (factory->isUnloadedForRecompile());
    EXPECT_FALSE (dsp->hasModule());
    EXPECT_EQ (dsp->getInfo(), "No module loaded");
    // The buffer taken before the unload is still a valid object, but has gone from 4 samples to
    // 0.
    EXPECT_EQ (norvo::VariantBuffer::getBuffer (input)->getSize(), 0);

    norvo::VariantBuffer::Ptr b (new norvo::VariantBuffer (4));
    (*b)[0] = 1.0f;
    // Without a module the block passes through unchanged, so the 1 stays 1.
    dsp->processBlock (juce::var (b.get()));
    EXPECT_EQ ((*b)[0], 1.0f);

    EXPECT_EQ (errorOf ([&] { factory->createModule ("gain"); }), "Can't load modules for \"unloaded for recompile\" Libraries");
    EXPECT_EQ (errorOf ([&] { factory->getModuleList(); }), "getModuleList not implemented in Dynamic Library TestModules");
    // Unlike createModule, this call reports the closed library with a null pointer and throws
    // nothing.
    EXPECT_EQ (factory->createDspObject ("gain"), nullptr);

    factory->reloadAfterRecompile();
    EXPECT_FALSE (factory->isUnloadedForRecompile());
    EXPECT_EQ ((int) factory->getErrorCode(), 0);
    // The same factory object makes modules again after the reload; whether the old instance
    // regains its module is not checked.
    EXPECT_EQ (errorOf ([&] { factory->createModule ("gain"); }), "no error");

    factory->unloadLibrary();
    // After a plain unload the list is undefined, where the unload for a rebuild made it throw.
    EXPECT_TRUE (factory->getModuleList().isUndefined());
}

// An instance keeps its factory, and with it the library, alive.
TEST (DynamicDspFactory, InstanceKeepsTheLibraryOpen)
{
    LibraryFolder libraries;
    // Declared outside the block so that it outlives the test's own factory pointer, leaving the
    // instance as the one holder.
    juce::var module;
    {
        auto factory = libraries.open ("TestModules");
        module = factory->createModule ("gain");
    }

    auto* dsp = dynamic_cast<norvo::DspInstance*> (module.getObject());
    dsp->prepareToPlay (44100.0, 2);
    dsp->setParameter (0, 3.0f);

    norvo::VariantBuffer::Ptr b (new norvo::VariantBuffer (2));
    (*b)[0] = 1.0f;
    dsp->processBlock (juce::var (b.get()));
    // 1 times the gain of 3: the library's code still runs after the block let go of the factory.
    EXPECT_EQ ((*b)[0], 3.0f);
}
