/*
 * Turns strings and stored vars into resource references, and answers what a lookup mode asks of a
 * pool. The resolving constructor tries the known spellings in a fixed order, settles mode, text
 * and file together, and hashes the final text last. Two references are equal when their hashes
 * are, so the normalised text decides which pool entry is meant. A reference can travel through
 * toVar() and back, except for its embedding pool.
 */
#include "engine/resources/PoolHelpers.h"

#include "base/SaturatingCast.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/ContainedPath.h"
#include "base/TextValidation.h"
#include "engine/resources/Expansion.h"
#include "engine/resources/ExpansionKeys.h"
#include "engine/resources/PoolKeys.h"

namespace norvo
{
namespace
{
juce::String withSlashes (const juce::String& s)
{
    return s.replaceCharacter ('\\', '/');
}

// The "Name" attribute of an expansion's info file; empty when it cannot be read.
juce::String readExpansionInfoName (const juce::File& root)
{
    juce::String error;
    auto xml = parseCheckedXmlFile (root.getChildFile (ExpansionKeys::infoFileName), error);
    return xml != nullptr ? xml->getStringAttribute (ExpansionKeys::Name.toString()) : juce::String();
}
} // namespace

// The unsigned type makes the wrap on long texts well defined. "ab" gives 97 * 101 + 98 = 9895,
// and an empty text gives 0.
juce::int64 PoolHelpers::Reference::hashOf (const juce::String& text) noexcept
{
    juce::uint64 h = 0;

    for (auto c : text)
        h = h * 101u + (juce::uint64) c;

    return (juce::int64) h;
}

// The first matching form wins: audio files wildcard, absolute path, expansion wildcard, sample
// folder wildcard, then the project wildcard or any sample map name. Some forms count only for
// certain types, so the same string may resolve for one type and stay invalid for another.
PoolHelpers::Reference::Reference (ResourceHost& host, const juce::String& input,
                                   FileHandlerBase::SubDirectoryType t)
    : type (t)
{
    using FH = FileHandlerBase;

    auto projectSampleFolder = [&host] {
        auto* handler = host.getProjectFileHandler();
        return handler != nullptr ? handler->getSubDirectory (FH::Samples) : juce::File();
    };

    // Tails of stored references are outside text: one that leaves its folder names no file.
    auto inside = [] (const juce::File& folder, const juce::String& tail) {
        juce::File f;
        ContainedPath::resolve (folder, tail, f, ContainedPath::Access::read);
        return f;
    };

    // A lambda so that each form can return early and still reach the clean-up and hashing after
    // the call.
    auto resolve = [&]() {
        const auto& s = input;

        if (s.isEmpty())
            return;

        if (type == FH::AudioFiles && s.startsWith (audioFilesWildcard))
        {
            mode = AbsoluteFile;
            reference = s;
            file = inside (getGlobalAudioFilesFolder(), s.fromFirstOccurrenceOf (audioFilesWildcard, false, false));
            return;
        }

        if (FH::looksLikeAbsolutePath (s))
        {
            file = FH::fileFromAbsolutePath (s);
            const auto expansionFolder = host.getExpansionFolder();

            // An absolute path below the expansion folder is rewritten to the wildcard form. With
            // an expansion named Pack and a type folder name of "SampleMaps/", the relative path
            // "Pack/SampleMaps/Drums/Kick.xml" becomes "{EXP::Pack}Drums/Kick".
            if (host.areExpansionsEnabled() && expansionFolder != juce::File() && file.isAChildOf (expansionFolder))
            {
                mode = ExpansionFile;
                const auto relative = withSlashes (file.getRelativePathFrom (expansionFolder));
                const auto root = expansionFolder.getChildFile (relative.upToFirstOccurrenceOf ("/", false, false));
                // The name the host lists wins over the one in the info file.
                const auto name = host.getListedExpansionName (root).value_or (readExpansionInfoName (root));

                // Searched below the expansion's own folder, whose name may end like a type folder's.
                const auto folderName = FH::getSubDirectoryName (type);
                const auto belowRoot = relative.fromFirstOccurrenceOf ("/", false, false);
                auto tail = belowRoot.contains (folderName) ? belowRoot.fromFirstOccurrenceOf (folderName, false, false)
                                                            : juce::String();

                if (type == FH::SampleMaps && tail.contains (".xml"))
                    tail = tail.upToLastOccurrenceOf (".xml", false, false);

                reference = expansionWildcardStart + name + "}" + tail;
                return;
            }

            const auto sampleFolder = projectSampleFolder();

            // Audio files below the project's sample folder are stored relative to it, so
            // "a/b.wav" there becomes "{SAMPLE_FOLDER}a/b.wav". The forward slashes keep the text,
            // and so the hash, the same on each platform.
            if (type == FH::AudioFiles && sampleFolder != juce::File() && file.isAChildOf (sampleFolder))
            {
                mode = ProjectSampleFile;
                reference = sampleFolderWildcard + withSlashes (file.getRelativePathFrom (sampleFolder));
                return;
            }

            mode = AbsoluteFile;
            reference = s;
            return;
        }

        if (auto* expansion = host.getExpansionForWildcardReference (s))
        {
            // The file follows the expansion's whole wildcard: its name may hold "}".
            auto* named = dynamic_cast<Expansion*> (expansion);
            const auto wildcard = named != nullptr ? named->getWildcard() : juce::String();

            mode = ExpansionFile;
            reference = s;
            file = inside (expansion->getSubDirectory (type), wildcard.isNotEmpty() && s.startsWith (wildcard)
                                                                  ? s.substring (wildcard.length())
                                                                  : s.fromFirstOccurrenceOf ("}", false, false));
            return;
        }

        if (s.startsWith (sampleFolderWildcard) && type == FH::AudioFiles)
        {
            mode = ProjectSampleFile;
            reference = s;
            file = inside (projectSampleFolder(), withSlashes (s).replace (sampleFolderWildcard, ""));
            return;
        }

        // Has to come last: for sample maps it accepts any remaining text, which would otherwise
        // swallow absolute paths and expansion references.
        if (s.startsWith (projectFolderWildcard) || type == FH::SampleMaps)
        {
            reference = s;

            if (type == FH::Samples)
            {
                mode = ProjectSampleFile;
                file = inside (projectSampleFolder(), withSlashes (s).replace (projectFolderWildcard, ""));
            }
            else
            {
                // An embedded item has no file on disk, so only the text identifies it.
                mode = Embedded;
            }
        }
    };

    resolve();

    // No form matched. Text and file are emptied, so all such references share the hash 0 and
    // compare equal.
    if (mode == Invalid)
    {
        reference = {};
        file = juce::File();
    }

    hashCode = hashOf (reference);
}

PoolHelpers::Reference::Reference (const juce::var& v)
{
    if (auto* obj = v.getDynamicObject())
    {
        // The stored hash is taken as it is and not computed again from the text.
        hashCode = saturatingInt64 (obj->getProperty (PoolKeys::HashCode));
        mode = (Mode) saturatingInt (obj->getProperty (PoolKeys::Mode));
        reference = obj->getProperty (PoolKeys::Reference).toString();
        type = (FileHandlerBase::SubDirectoryType) saturatingInt (obj->getProperty (PoolKeys::Type));

        const auto path = obj->getProperty (PoolKeys::File).toString();

        // A juce::File must be built from an absolute path, so an empty or relative one leaves the
        // file unset.
        if (juce::File::isAbsolutePath (path))
            file = juce::File (path);
    }
}

PoolHelpers::Reference PoolHelpers::Reference::makeEmbedded (const juce::String& referenceString, PoolBase* pool,
                                                             FileHandlerBase::SubDirectoryType t)
{
    Reference r;
    r.reference = referenceString;
    r.mode = Embedded;
    r.hashCode = hashOf (referenceString);
    r.embeddingPool = pool;
    r.type = t;
    return r;
}

juce::var PoolHelpers::Reference::toVar() const
{
    // The returned var holds a counted reference to the object and so owns it.
    auto* obj = new juce::DynamicObject();
    obj->setProperty (PoolKeys::HashCode, hashCode);
    obj->setProperty (PoolKeys::Mode, (int) mode);
    obj->setProperty (PoolKeys::Reference, reference);
    obj->setProperty (PoolKeys::Type, (int) type);
    obj->setProperty (PoolKeys::File, file == juce::File() ? juce::String() : file.getFullPathName());
    return juce::var (obj);
}

bool PoolHelpers::Reference::isValid() const
{
    if (mode == Invalid)
        return false;

    if (mode == AbsoluteFile)
        return file.existsAsFile();

    // The other modes count as valid by mode alone; their file may be empty or absent from disk.
    return true;
}

bool PoolHelpers::searchesPool (LookupMode m) noexcept
{
    // Switching on the int allows case labels for values the enum does not name. All four named
    // modes search the pool.
    switch ((int) m)
    {
        case 0:
        case 1:
        case 2:
        case 3:
        case 6:
        case 8:
        case 9: return true;
        default: return false;
    }
}

bool PoolHelpers::rereadsEntry (LookupMode m) noexcept
{
    return m == ReloadWeak || m == ReloadStrong;
}

bool PoolHelpers::keepsEntry (LookupMode m) noexcept
{
    // Among the named modes this is true for the two strong ones, 1 and 3.
    switch ((int) m)
    {
        case 1:
        case 3:
        case 5:
        case 9: return true;
        default: return false;
    }
}

juce::DynamicObject& PoolHelpers::getOrCreateObject (juce::var& v)
{
    // A value of another kind is replaced. The returned reference lasts only while some var still
    // holds the object.
    if (v.getDynamicObject() == nullptr)
        v = juce::var (new juce::DynamicObject());

    return *v.getDynamicObject();
}

void setAsyncStatusMessage (ResourceHost& host, int state, const juce::String& message)
{
    constexpr int finalState = 8;

    // Once the overlay has reached the final state, calls made here no longer change its state or
    // message.
    if (host.getOverlayState() != finalState)
        host.setOverlayState (state, message);
}

} // namespace norvo
