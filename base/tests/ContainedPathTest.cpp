#include "base/ContainedPath.h"
#include "base/TextValidation.h"
#include "tests/support/Mutator.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace norvo::test
{
namespace
{
struct Folders
{
    Folders()
    {
        folder.getChildFile ("sub").createDirectory();
        outside.createDirectory();
        link ("out", outside.getFullPathName());
        link ("in", folder.getChildFile ("sub").getFullPathName());
        link ("dangling", outside.getChildFile ("missing").getFullPathName());
    }

    ~Folders()
    {
        folder.deleteRecursively();
        outside.deleteRecursively();
    }

    void link (const char* name, const juce::String& target) const
    {
        EXPECT_EQ (::symlink (target.toRawUTF8(), folder.getChildFile (name).getFullPathName().toRawUTF8()), 0);
    }

    const juce::File folder { juce::File::createTempFile ("contained") };
    const juce::File outside { juce::File::createTempFile ("elsewhere") };
};
} // namespace

// Every form of outside text that JUCE's getChildFile would take out of the folder, and the forms
// that stay inside; "~" is a plain name here, never the home folder. A write is refused through a
// link standing in the folder that leads out; a read follows the user's own links.
TEST (ContainedPath, ResolvesInsideTheFolderOrRefuses)
{
    const Folders f;
    f.folder.createDirectory();

    struct Case
    {
        const char* text;
        const char* writeTarget; // relative to the folder; null when refused
        bool readable;
    };

    const Case cases[] = {
        { "~", "~", true },
        { "~/x", "~/x", true },
        { "~x", "~x", true },
        { "~root/x", "~root/x", true },
        { "a/b.txt", "a/b.txt", true },
        { "a\\b.txt", "a/b.txt", true },
        { "./a//b/./c", "a/b/c", true },
        { "a/../b", "b", true },
        { "in/x", "in/x", true },
        { "..", nullptr, false },
        { "../x", nullptr, false },
        { "a/../..", nullptr, false },
        { "a//..//..", nullptr, false },
        { "..\\x", nullptr, false },
        { "a\\..\\..\\x", nullptr, false },
        { "/etc/passwd", nullptr, false },
        { "\\\\server\\share", nullptr, false },
        { "C:/x", nullptr, false },
        { "C:", nullptr, false },
        { "c:\\x", nullptr, false },
        { "", nullptr, false },
        { " ", nullptr, false },
        { ".", nullptr, false },
        { "a/..", nullptr, false },
        { "out/x", nullptr, true },
        { "out", nullptr, true },
        { "out/../x", "x", true },
        { "dangling", nullptr, true },
    };

    for (const auto& c : cases)
    {
        juce::File written, read;
        const auto w = ContainedPath::resolve (f.folder, c.text, written, ContainedPath::Access::write);
        const auto r = ContainedPath::resolve (f.folder, c.text, read, ContainedPath::Access::read);

        if (c.writeTarget != nullptr)
        {
            ASSERT_TRUE (w.wasOk()) << c.text << ": " << w.getErrorMessage();
            EXPECT_EQ (written.getFullPathName(), f.folder.getFullPathName() + "/" + c.writeTarget) << c.text;
            EXPECT_TRUE (written.isAChildOf (f.folder)) << c.text;
        }
        else
        {
            EXPECT_TRUE (w.failed()) << c.text << " resolved to " << written.getFullPathName();
            EXPECT_EQ (written, juce::File()) << c.text;
            EXPECT_TRUE (w.getErrorMessage().isNotEmpty()) << c.text;
        }

        EXPECT_EQ (r.wasOk(), c.readable) << c.text << ": " << r.getErrorMessage();

        if (r.wasOk())
        {
            EXPECT_TRUE (read.isAChildOf (f.folder)) << c.text;
        }
    }
}

// A folder that is itself a link (a sample folder moved to another drive) still takes writes.
TEST (ContainedPath, AFolderThatIsALinkTakesWrites)
{
    const Folders f;
    const auto alias = f.folder.getSiblingFile (f.folder.getFileName() + "-alias");
    ASSERT_EQ (::symlink (f.folder.getFullPathName().toRawUTF8(), alias.getFullPathName().toRawUTF8()), 0);

    juce::File target;
    const auto r = ContainedPath::resolve (alias, "sub/new.txt", target);
    alias.deleteFile();

    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    EXPECT_EQ (target, alias.getChildFile ("sub/new.txt"));
}

TEST (ContainedPath, AnEmptyFolderResolvesNothing)
{
    juce::File target { "/tmp" };
    EXPECT_TRUE (ContainedPath::resolve (juce::File(), "x", target).failed());
    EXPECT_EQ (target, juce::File());
}
} // namespace norvo::test

namespace norvo::test
{
// Mutated entry names (any bytes, separators, "~", "..", drive marks) either fail or name a
// file below the folder, never the folder itself or anything beside it.
TEST (ContainedPath, MutatedNamesFailOrStayInside)
{
    const juce::File folder { juce::File::createTempFile ("contained-fuzz") };
    brindle::test::Mutator mutator (95);
    const char* seeds[] = { "a/b.txt", "~/x", "..\\x", "C:/x", "dir//./inner.txt", "a/../b" };

    for (int i = brindle::test::fuzzIterations (3000); --i >= 0;)
    {
        const auto bytes = mutator.mutate (juce::String (seeds[i % 6]));

        if (! isValidUtf8 (bytes.getData(), bytes.getSize()))
            continue;

        const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
        juce::File target;

        if (ContainedPath::resolve (folder, text, target).wasOk())
        {
            ASSERT_TRUE (target.isAChildOf (folder)) << text << " -> " << target.getFullPathName();
        }
        else
        {
            ASSERT_EQ (target, juce::File()) << text;
        }
    }
}
} // namespace norvo::test
