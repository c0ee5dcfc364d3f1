/*
 * Turns SFZ text into a "samplemap" tree in two passes. The first walks the text line by line,
 * keeps the opcodes of the open control, global and group sections, and copies them into each
 * region as its header opens. The second writes one "sample" child for each region and works out
 * its round robin group. Errors in the text are thrown with the number of the line being read,
 * before any tree exists. The file import checks the bytes first, and hands the finished map to a
 * sampler, if it has one, on the loading thread.
 */
#include "engine/sampler/SfzImporter.h"

#include "base/ContainedPath.h"
#include "base/NumberLiteralText.h"

#include "base/SaturatingCast.h"

#include "base/TextValidation.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/PoolKeys.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"

#include <cmath>
#include <limits>

namespace norvo
{
namespace
{
namespace SK = SampleKeys;

// How the text of an opcode becomes a value; convert has one case for each kind.
enum class Kind
{
    Text,
    Note,
    Integer,
    Double,
    LoopMode
};

struct OpcodeInfo
{
    const char* name;
    Kind kind;
};

// The opcodes the import reads; any other opcode is ignored, as SFZ players do.
const OpcodeInfo opcodeTable[] = {
    { "sample", Kind::Text },
    { "lokey", Kind::Note },
    { "hikey", Kind::Note },
    { "lovel", Kind::Integer },
    { "hivel", Kind::Integer },
    { "offset", Kind::Integer },
    { "end", Kind::Integer },
    { "loop_mode", Kind::LoopMode },
    { "loop_start", Kind::Integer },
    { "loop_end", Kind::Integer },
    { "tune", Kind::Integer },
    { "pitch_keycenter", Kind::Note },
    { "volume", Kind::Integer },
    { "group_volume", Kind::Integer },
    { "pan", Kind::Integer },
    { "key", Kind::Note },
    { "default_path", Kind::Text },
    { "lorand", Kind::Double },
    { "hirand", Kind::Double },
    { "seq_length", Kind::Integer },
    { "seq_position", Kind::Integer },
};

// A linear search by exact, case-sensitive name. Null means the opcode is not imported, and the
// caller skips it.
const OpcodeInfo* findOpcode (const juce::String& name)
{
    for (auto& o : opcodeTable)
        if (name == o.name)
            return &o;

    return nullptr;
}

// The standard reading of an integer (white space, an optional minus, the digits up to the first
// other character), held to the range of an int where the dependency's reading would wrap.
int readInteger (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';

    if (negative)
        ++p;

    // One more than the largest int, because the magnitude of the smallest int is that much.
    // Stopping the value here also keeps the next multiplication by ten far inside 64 bits,
    // however many digits follow.
    constexpr auto limit = (juce::int64) std::numeric_limits<int>::max() + 1;
    juce::int64 value = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin (limit, value * 10 + (*p - '0'));

    // With a limit of 2147483648, "99999999999" becomes 2147483647 and "-99999999999" becomes
    // -2147483648. Text without digits gives 0.
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(),
                               negative ? -value : value);
}

juce::var convert (const OpcodeInfo& o, const juce::String& value)
{
    switch (o.kind)
    {
        case Kind::Text: return value.replaceCharacter ('\\', '/');
        case Kind::Note: return SfzImporter::parseNoteValue (value);
        case Kind::Integer: return readInteger (value);
        case Kind::Double: return doubleFromText (value);
        // Only continuous looping switches the loop on; the other modes read as no loop.
        case Kind::LoopMode: return value == "loop_continuous" ? 1 : 0;
    }

    return {};
}

// None is the state before the first header, where a known opcode is an error. Other is a header
// the import does not use, whose opcodes are skipped.
enum class Section
{
    None,
    Control,
    Global,
    Group,
    Region,
    Other
};

Section sectionFor (const juce::String& header)
{
    if (header == "control")
        return Section::Control;
    if (header == "global")
        return Section::Global;
    if (header == "group")
        return Section::Group;
    if (header == "region")
        return Section::Region;
    return Section::Other;
}

// Later levels win: control, then global, then group, then the region's own.
void inherit (juce::NamedValueSet& target, const juce::NamedValueSet& level)
{
    // A set overwrites a value of the same name, so the order of the calls decides which level
    // wins.
    for (auto& nv : level)
        target.set (nv.name, nv.value);
}
} // namespace

SfzImporter::SfzImporter (const juce::File& f, ModulatorSampler* s) : sfzFile (f), sampler (s) {}

int SfzImporter::parseNoteValue (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();

    if (t.isEmpty())
        return -1;

    // Semitones above C, indexed by letter from a: "a" is 9, "b" is 11 and "c" is 0.
    static const int pitchClasses[] = { 9, 11, 0, 2, 4, 5, 7 }; // a .. g
    const auto first = t[0];

    // Text that starts with no note letter is taken as a plain number and held to -1 to 127, so
    // "200" gives 127.
    if (first < 'a' || first > 'g')
        return t.containsOnly ("-0123456789") ? juce::jlimit (-1, 127, readInteger (t)) : -1;

    int pc = pitchClasses[first - 'a'];
    int pos = 1;

    // A "b" counts as a flat only after the letter, so "b3" is the note B and "bb3" is B flat.
    if (t[pos] == '#')
    {
        ++pc;
        ++pos;
    }
    else if (t[pos] == 'b')
    {
        --pc;
        ++pos;
    }

    const auto octaveText = t.substring (pos);

    if (octaveText.isEmpty() || ! octaveText.containsOnly ("-0123456789"))
        return -1;

    // Octave -1 starts at note 0: "c4" gives (4 + 1) * 12 + 0 = 60 and "db3" gives 4 * 12 + 1 =
    // 49. The sum is made in 64 bits because the octave may be any int.
    const auto note = ((juce::int64) readInteger (octaveText) + 1) * 12 + pc;
    // An accidental can lead out of the MIDI range: "cb-1" comes to -1 and "g#9" to 128, and both
    // are refused.
    return juce::isPositiveAndBelow (note, (juce::int64) 128) ? (int) note : -1;
}

std::vector<SfzImporter::Region> SfzImporter::parse (const juce::String& text)
{
    std::vector<Region> regions;
    Opcodes control, global, group;
    Section current = Section::None;
    // The first group header raises this to 0. A region that comes earlier raises it to 0 as well,
    // so the first real group after it gets 1.
    int groupIndex = -1;
    int lineNumber = 0;

    auto fail = [&] (const juce::String& message) { throw SfzParsingError { lineNumber, message }; };

    auto openSection = [&] (Section s) {
        switch (s)
        {
            case Section::Control:
                control.clear();
                break;
            case Section::Global:
                // A new global section also ends the group before it: regions that follow without
                // a group header inherit nothing from the old one.
                global.clear();
                group.clear();
                break;
            case Section::Group:
                group.clear();
                ++groupIndex;
                break;
            case Section::Region:
                // A region before any group belongs to an implicit first group.
                groupIndex = juce::jmax (0, groupIndex);
                regions.push_back ({ {}, groupIndex });
                // The levels are copied here, as they stand when the region opens. Opcodes that a
                // later section sets do not reach regions that already exist.
                inherit (regions.back().opcodes, control);
                inherit (regions.back().opcodes, global);
                inherit (regions.back().opcodes, group);
                break;
            case Section::None:
            case Section::Other:
                break;
        }

        current = s;
    };

    auto readOpcodes = [&] (const juce::String& opcodeText) {
        // Separated by any white space; a piece without "=" continues the value before it, so
        // file names with spaces survive.
        auto pieces = juce::StringArray::fromTokens (opcodeText, " \t", "");
        pieces.removeEmptyStrings (true);

        // The first piece and the number of pieces of each opcode, joined once: appending each
        // piece would copy the value again for every piece.
        std::vector<std::pair<int, int>> spans;

        for (int i = 0; i < pieces.size(); ++i)
        {
            // "sample=My Kick.wav lokey=36" splits into "sample=My", "Kick.wav" and "lokey=36".
            // The spans become { 0, 2 } and { 2, 1 }, and the first joins back to "sample=My
            // Kick.wav".
            if (pieces[i].containsChar ('='))
                spans.push_back ({ i, 1 });
            else if (spans.empty())
                fail ("Invalid token!");
            else
                ++spans.back().second;
        }

        for (auto [first, count] : spans)
        {
            const auto p = pieces.joinIntoString (" ", first, count);
            // Cut at the first "=", so the value may hold further ones.
            const auto name = p.upToFirstOccurrenceOf ("=", false, false);
            const auto value = p.fromFirstOccurrenceOf ("=", false, false);

            if (name.isEmpty())
                fail ("No opcode found");

            auto* info = findOpcode (name);

            // Skipped before the check for a missing section: an unknown opcode ahead of the first
            // header is ignored, a known one there is an error.
            if (info == nullptr || current == Section::Other)
                continue;

            if (current == Section::None)
                fail ("No Region for opcode");

            const auto v = convert (*info, value);
            // Made from the table's name, not the text's, so that only known names enter the
            // identifier pool.
            const juce::Identifier id (info->name);

            switch (current)
            {
                case Section::Control: control.set (id, v); break;
                case Section::Global: global.set (id, v); break;
                case Section::Group: group.set (id, v); break;
                case Section::Region: regions.back().opcodes.set (id, v); break;
                case Section::None:
                case Section::Other: break;
            }
        }
    };

    // Walked once from the start of each line: cutting the rest off after each header would copy
    // a long line again for every header on it.
    const auto findOrEnd = [] (juce::String::CharPointerType p, juce::juce_wchar c) {
        while (! p.isEmpty() && *p != c)
            ++p;

        return p;
    };

    for (auto line : juce::StringArray::fromLines (text))
    {
        // Counted before the line is read, so that errors report lines from 1.
        ++lineNumber;
        line = line.upToFirstOccurrenceOf ("//", false, false).trim();

        // Each turn consumes either one header or the text up to the next one, so a line may hold
        // several sections with their opcodes. The open section carries over to the next line.
        for (auto p = line.getCharPointer(); ! (p = p.findEndOfWhitespace()).isEmpty();)
        {
            if (*p == '<')
            {
                const auto close = findOrEnd (p, '>');

                if (close.isEmpty())
                    fail ("Unterminated header");

                openSection (sectionFor (juce::String (p + 1, close).trim()));
                p = close + 1;
                continue;
            }

            const auto nextHeader = findOrEnd (p, '<');
            readOpcodes (juce::String (p, nextHeader));
            p = nextHeader;
        }
    }

    return regions;
}

// Opcodes that a region neither sets nor inherits leave their property out of the tree, apart from
// the velocity range, which starts as 0 to 127, and the volume and group, which are always
// written.
juce::ValueTree SfzImporter::createSampleMap (const std::vector<Region>& regions, const juce::File& file)
{
    juce::ValueTree map (SampleMapKeys::samplemap);
    map.setProperty (SampleMapKeys::RelativePath, 0, nullptr);
    map.setProperty (SampleMapKeys::FileName, file.getFullPathName(), nullptr);
    map.setProperty (SampleMapKeys::SaveMode, 1, nullptr);

    const std::pair<const char*, juce::Identifier> properties[] = {
        { "lovel", SK::LoVel },
        { "hivel", SK::HiVel },
        { "lokey", SK::LoKey },
        { "hikey", SK::HiKey },
        { "offset", SK::SampleStart },
        { "end", SK::SampleEnd },
        { "loop_mode", SK::LoopEnabled },
        { "loop_start", SK::LoopStart },
        { "loop_end", SK::LoopEnd },
        { "tune", SK::Pitch },
        { "pitch_keycenter", SK::Root },
        { "pan", SK::Pan },
    };

    int amount = 1;
    int id = 1;

    for (auto& r : regions)
    {
        const auto& o = r.opcodes;
        juce::ValueTree s (SampleMapKeys::sample);
        s.setProperty (SK::ID, id++, nullptr);
        s.setProperty (SK::LoVel, 0, nullptr);
        s.setProperty (SK::HiVel, 127, nullptr);

        for (auto& [opcode, property] : properties)
            if (o.contains (opcode))
                s.setProperty (property, o[opcode], nullptr);

        // Written after the table's properties, so "key" wins over "lokey", "hikey" and
        // "pitch_keycenter", wherever each was set.
        if (o.contains ("key"))
            for (auto& k : { SK::Root, SK::LoKey, SK::HiKey })
                s.setProperty (k, o["key"], nullptr);

        if (o.contains ("sample"))
        {
            auto base = o["default_path"].toString();

            if (base.isNotEmpty() && ! base.endsWithChar ('/'))
                base << "/";

            // Joined as text: the framework's child look-up reads a leading "~" as a home folder.
            const auto path = (base + o["sample"].toString()).trimCharactersAtStart ("/");
            const juce::File sample (file.getParentDirectory().getFullPathName() + "/" + path);
            s.setProperty (SK::FileName, sample.getFullPathName(), nullptr);
        }

        // Held to the range a sound plays, and a group to the groups a sampler holds.
        const auto volume = (juce::int64) saturatingInt (o["volume"]) + saturatingInt (o["group_volume"]);
        // The sum is made in 64 bits: two volumes, each held to an int, could overflow one
        // together.
        s.setProperty (SK::Volume, (int) juce::jlimit ((juce::int64) ModulatorSamplerSound::minVolume, (juce::int64) ModulatorSamplerSound::maxVolume, volume), nullptr);

        const auto low = (double) o["lorand"], high = (double) o["hirand"];
        int group = r.groupIndex + 1;

        // A missing "hirand" reads as 0, which is above a negative "lorand"; the second test keeps
        // such a region from counting as a random range.
        if (high > low && o.contains ("hirand"))
        {
            const auto ratio = low / (high - low);
            // The range's width is taken as one group's share: 0.25 to 0.5 gives 0.25 / 0.25 = 1,
            // hence group 2. Rounding absorbs shortened decimals: 0.333 to 0.667 gives about 0.997
            // and group 2 as well.
            group = std::isnan (ratio) ? 1 : (int) juce::jlimit (1.0, (double) ModulatorSampler::maxRoundRobinGroups, std::nearbyint (ratio) + 1.0);
        }
        else if (saturatingInt (o["seq_length"]) > 0 && saturatingInt (o["seq_position"]) > 0)
        {
            group = juce::jmin (saturatingInt (o["seq_position"]), ModulatorSampler::maxRoundRobinGroups);
        }

        s.setProperty (SK::RRGroup, group, nullptr);
        // The highest group in use, and at least 1 for a map without regions.
        amount = juce::jmax (amount, group);
        map.appendChild (s, nullptr);
    }

    map.setProperty (SampleMapKeys::RRGroupAmount, amount, nullptr);
    return map;
}

juce::ValueTree SfzImporter::importSfzText (const juce::String& text, const juce::File& file)
{
    return createSampleMap (parse (text), file);
}

juce::ValueTree SfzImporter::importSfzFile()
{
    if (! ContainedPath::isRegularFile (sfzFile))
        throw SfzParsingError { 0, "Can't open " + sfzFile.getFullPathName() };

    // The bytes are checked before they become a string: a malformed UTF-8 sequence would make
    // the string's iterators walk past its end.
    juce::MemoryBlock bytes;

    if (! sfzFile.loadFileAsData (bytes))
        throw SfzParsingError { 0, "Can't open " + sfzFile.getFullPathName() };

    auto* data = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();

    // A UTF-8 byte order mark is dropped; left in, it would stand before the first header as text
    // without an opcode and fail the parse.
    if (size >= 3 && (juce::uint8) data[0] == 0xef && (juce::uint8) data[1] == 0xbb && (juce::uint8) data[2] == 0xbf)
    {
        data += 3;
        size -= 3;
    }

    if (! isValidUtf8 (data, size))
        throw SfzParsingError { 0, sfzFile.getFileName() + " is not a UTF-8 text file" };

    auto map = importSfzText (juce::String::fromUTF8 (data, (int) size), sfzFile);

    if (sampler != nullptr)
    {
        // A sampler's map names its files by pool reference, as a saved map does: one inside the
        // project's sample folder is stored relative to it.
        if (auto* pool = sampler->getSamplerSoundPool())
            for (auto sample : map)
                if (sample.hasProperty (SK::FileName))
                    sample.setProperty (SK::FileName, PoolHelpers::Reference (pool->getHost(), sample[SK::FileName].toString(), FileHandlerBase::Samples).reference, nullptr);

        // The job may run after this importer is gone, so it captures the sampler pointer and the
        // tree, not this object. The tree is a shared handle: the job and the caller hold the same
        // map.
        auto* s = sampler;
        s->deferToLoadingThread ([s, map] { s->getSampleMap().loadUnsavedValueTree (map); });
    }

    return map;
}
} // namespace norvo
