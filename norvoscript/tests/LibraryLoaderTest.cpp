/*
 * Checks how a loader turns a script's library name into a factory, caches it and lists it. Each
 * test gets a fresh fixture, and those that need a real library copy the prebuilt one into the
 * library folder before they load it. Order matters there, because a failed opening is cached too:
 * a name loaded before its file exists stays missing until the factory is unloaded and reloaded.
 */
#include "norvoscript/dsp/DspFactoryHandler.h"
#include "norvoscript/dsp/DynamicDspFactory.h"

#include "tests/support/Mutator.h"
#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace
{
using norvo::DspFactory;
using norvo::DynamicDspFactory;

class LibraryLoaderTest : public ::testing::Test
{
protected:
    juce::File libraryFile (const juce::String& name) const
    {
        return DspFactory::Handler::getLibraryFolder().getChildFile (name + DynamicDspFactory::fileExtension);
    }

    void installTestLibrary (const juce::String& name) const
    {
        DspFactory::Handler::getLibraryFolder().createDirectory();
        // ASSERT_TRUE leaves only this helper, so after a failed copy the calling test runs on and
        // its later expectations fail as well.
        ASSERT_TRUE (juce::File (NORVO_TEST_DSP_LIBRARY).copyFileTo (libraryFile (name)));
    }

    // Declared before the loader, so it is constructed first and outlives it.
    brindle::test::ScratchHome home;
    juce::ReferenceCountedObjectPtr<DspFactory::LibraryLoader> loader { new DspFactory::LibraryLoader (nullptr) };
};

TEST_F (LibraryLoaderTest, TheCoreFactoryIsListedBeforeAnyLoadAndMakesNoDynamicOne)
{
    EXPECT_EQ (loader->list(), "Available static libraries: \ncore\nAvailable dynamic libraries: \n");

    auto core = loader->load ("core", "");
    EXPECT_EQ (core->getId().toString(), "core");
    // A different second argument still gives the same core factory, and neither load adds a line
    // to the dynamic list.
    EXPECT_EQ (loader->load ("core", "x"), core);
    EXPECT_EQ (loader->list(), "Available static libraries: \ncore\nAvailable dynamic libraries: \n");
}

TEST_F (LibraryLoaderTest, AMissingLibraryStaysCachedUntilItIsReloaded)
{
    auto missing = loader->load ("TestModules", "1.0.0");
    EXPECT_EQ ((int) missing->getErrorCode(), (int) missing->getProperty ("MissingLibrary"));
    EXPECT_EQ ((int) missing->getErrorCode(), DynamicDspFactory::MissingLibrary);

    installTestLibrary ("TestModules");
    EXPECT_EQ (loader->load ("TestModules", "1.0.0"), missing) << "a failed opening is not tried again";
    EXPECT_EQ ((int) missing->getErrorCode(), DynamicDspFactory::MissingLibrary);

    auto* dynamic = dynamic_cast<DynamicDspFactory*> (missing.get());
    ASSERT_NE (dynamic, nullptr);
    dynamic->reloadAfterRecompile();
    EXPECT_EQ ((int) missing->getErrorCode(), DynamicDspFactory::MissingLibrary) << "reload without an unload does nothing";

    // The unload must come first: the same reload call changed nothing above, and now it finds the
    // file copied in meanwhile. The factory object stays the same, so a holder of the old pointer
    // sees the new state.
    dynamic->unloadToRecompile();
    dynamic->reloadAfterRecompile();
    EXPECT_EQ ((int) missing->getErrorCode(), DynamicDspFactory::LoadingSuccessful);
    EXPECT_EQ (loader->list(), "Available static libraries: \ncore\nAvailable dynamic libraries: \nTestModules");
}

TEST_F (LibraryLoaderTest, NamesStayInsideTheLibraryFolder)
{
    installTestLibrary ("TestModules");

    for (const char* name : { "../lib/TestModules", "/tmp/TestModules", "..", "" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ ((int) loader->load (name, "1.0.0")->getErrorCode(), DynamicDspFactory::MissingLibrary);
    }

    // Shows that the names above failed for what they are, not because the library could not be
    // opened.
    EXPECT_EQ ((int) loader->load ("TestModules", "1.0.0")->getErrorCode(), DynamicDspFactory::LoadingSuccessful);
}

TEST_F (LibraryLoaderTest, MutatedNamesOpenNothingButTheLibraryOfTheirName)
{
    installTestLibrary ("TestModules");
    brindle::test::Mutator mutator (41);

    for (int i = brindle::test::fuzzIterations (300); --i >= 0;)
    {
        for (const char* seed : { "TestModules", "../lib/TestModules", "..\\lib\\TestModules", "/tmp/../TestModules" })
        {
            const auto bytes = mutator.mutate (juce::String (seed));
            // Script text ends at a zero byte, as the name a script passes does.
            // An empty block has no buffer at all, which strnlen must not be handed.
            const auto* text = static_cast<const char*> (bytes.getData());
            // The length is capped by the block's size, as mutated bytes need not end in a zero.
            // Eight bytes holding "Test", a zero and "Mod" give the name "Test".
            const auto name = bytes.isEmpty() ? juce::String() : juce::String::fromUTF8 (text, (int) strnlen (text, bytes.getSize()));

            SCOPED_TRACE (name);
            const auto code = (int) loader->load (name, "1.0.0")->getErrorCode();

            // Any error code is accepted; a mutation may also leave or cut the name to exactly
            // TestModules, which may then open.
            if (code == DynamicDspFactory::LoadingSuccessful)
            {
                EXPECT_EQ (name, "TestModules");
            }
        }
    }
}

TEST_F (LibraryLoaderTest, EveryLoaderOfTheProcessSharesTheFactories)
{
    installTestLibrary ("TestModules");
    auto first = loader->load ("TestModules", "1.0.0");

    juce::ReferenceCountedObjectPtr<DspFactory::LibraryLoader> secondInstance (new DspFactory::LibraryLoader (nullptr));
    EXPECT_EQ (secondInstance->load ("TestModules", "1.0.0"), first);

    // Scripts of several instances load at once: each name still makes one factory.
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own slot without a lock; the slots are
    // read only after the joins.
    std::vector<DspFactory::Ptr> found (8);

    for (size_t t = 0; t < found.size(); ++t)
        threads.emplace_back ([&, t] {
            for (int i = 0; i < 20; ++i)
                loader->load ("Missing" + juce::String (i), "");

            found[t] = loader->load ("Shared", "");
        });

    for (auto& t : threads)
        t.join();

    for (auto& f : found)
        EXPECT_EQ (f, found.front());

    // Two heading lines, core, TestModules, the 20 Missing names and Shared make 25. The eight
    // threads ask for the Missing names 160 times in all, so a duplicate factory would raise the
    // count.
    EXPECT_EQ (juce::StringArray::fromLines (loader->list()).size(), 2 + 1 + 1 + 20 + 1);
}
} // namespace
