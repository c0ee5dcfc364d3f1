/*
 * Switches LC_NUMERIC to a locale with a decimal comma and puts the old one back on destruction.
 * The constructor tries the installed locales first, and only if none fits does it use the folder
 * MadeLocale builds, pointing LOCPATH there and trying the same names again. Locale and
 * environment belong to the whole process, so other threads see the change too.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace brindle::test
{
/** Sets the C library's number format to one that writes "1,5" while it lives, as a host started
    under such a locale does. Where the machine has none installed, one is made once per process
    with localedef in a temporary folder. isActive() says whether one could be set. */
class DecimalCommaLocale
{
public:
    // Copied into a String, since a later setlocale call may overwrite the text it returned.
    DecimalCommaLocale() : previous (std::setlocale (LC_NUMERIC, nullptr))
    {
        if (setFirstInstalled())
            return;

        const auto& made = MadeLocale::get();

        if (! made.folder.isDirectory())
            return;

        const auto* oldPath = std::getenv ("LOCPATH");
        hadLocPath = oldPath != nullptr;
        oldLocPath = oldPath != nullptr ? oldPath : "";
        setenv ("LOCPATH", made.folder.getFullPathName().toRawUTF8(), 1);
        changedLocPath = true;
        setFirstInstalled();
    }

    ~DecimalCommaLocale()
    {
        std::setlocale (LC_NUMERIC, previous.toRawUTF8());

        if (changedLocPath)
        {
            // A LOCPATH that was set but empty differs from one that was not set, hence the
            // separate flag.
            if (hadLocPath)
                setenv ("LOCPATH", oldLocPath.toRawUTF8(), 1);
            else
                unsetenv ("LOCPATH");
        }
    }

    bool isActive() const { return std::strcmp (std::localeconv()->decimal_point, ",") == 0; }

    DecimalCommaLocale (const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator= (const DecimalCommaLocale&) = delete;

private:
    static constexpr const char* names[] = { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "de_DE" };

    bool setFirstInstalled() const
    {
        // A name counts only if its separator really is a comma, so a locale that loads without
        // one is passed over.
        for (const auto* name : names)
            if (std::setlocale (LC_NUMERIC, name) != nullptr && isActive())
                return true;

        // A rejected candidate may have been left set by the loop, so the old locale is restored
        // before reporting failure.
        std::setlocale (LC_NUMERIC, previous.toRawUTF8());
        return false;
    }

    struct MadeLocale
    {
        MadeLocale()
        {
            if (! folder.createDirectory())
                return;

            juce::ChildProcess localedef;
            const auto target = folder.getChildFile ("de_DE.UTF-8").getFullPathName();

            // Success is judged by the directory localedef writes, within two minutes. On failure
            // the folder is removed, and its absence is what tells the constructor to give up.
            if (! localedef.start (juce::StringArray { "localedef", "-i", "de_DE", "-f", "UTF-8", target }, 0)
                || ! localedef.waitForProcessToFinish (120000) || ! folder.getChildFile ("de_DE.UTF-8").isDirectory())
                folder.deleteRecursively();
        }

        ~MadeLocale() { folder.deleteRecursively(); }

        static const MadeLocale& get()
        {
            // Built on the first call that needs it, then shared by later instances and deleted at
            // process exit.
            static const MadeLocale made;
            return made;
        }

        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("brindle-locale", "");
    };

    juce::String previous, oldLocPath;
    bool hadLocPath = false, changedLocPath = false;
};
} // namespace brindle::test
