#include "base/BoundedRegex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <string>

namespace norvo
{
namespace
{
// The letters that ECMAScript escapes to a meaning. It takes any other escaped letter as the
// letter, where the library gives many a meaning of its own (\Q quotes, \A anchors, \h is a set).
bool isEcmaScriptLetterEscape (char c)
{
    return std::strchr ("bBcdDfnrsStuvwWx", c) != nullptr;
}

bool isAsciiLetter (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string toLibrarySyntax (const juce::String& pattern)
{
    const auto in = pattern.toStdString();
    std::string out;
    out.reserve (in.size());

    for (size_t i = 0; i < in.size(); ++i)
    {
        if (in[i] != '\\' || i + 1 == in.size())
        {
            out += in[i];
            continue;
        }

        const auto next = in[++i];

        // ECMAScript's \v is the vertical tab alone, the library's every vertical space.
        if (next == 'v')
            out += "\\x0b";
        else if (isAsciiLetter (next) && ! isEcmaScriptLetterEscape (next))
            out += next;
        else
            out.append ({ '\\', next });
    }

    return out;
}

// ECMAScript's grammar where the library's own differs: \u and \x take four and two hex digits,
// $ is the end of the text alone, a reference to a group that took no part matches nothing,
// [] and [^] are sets. Every item of the pattern calls countStep, which bounds the search.
constexpr uint32_t compileOptions = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF
                                    | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_AUTO_CALLOUT;

juce::String describe (int errorCode)
{
    if (errorCode == PCRE2_ERROR_MATCHLIMIT)
        return "the search gave up: the pattern tries too many ways to match this text";

    if (errorCode == PCRE2_ERROR_HEAPLIMIT || errorCode == PCRE2_ERROR_DEPTHLIMIT || errorCode == PCRE2_ERROR_NOMEMORY)
        return "the search gave up: the pattern needs too much memory to match this text";

    PCRE2_UCHAR message[256] = {};
    pcre2_get_error_message (errorCode, message, sizeof (message));
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (message));
}

// Called before every item the search tries; a negative answer ends the search with that code.
int countStep (pcre2_callout_block*, void* stepsLeft)
{
    auto& left = *static_cast<juce::uint32*> (stepsLeft);

    if (left == 0)
        return PCRE2_ERROR_MATCHLIMIT;

    --left;
    return 0;
}

size_t utf8Length (unsigned char lead)
{
    return lead >= 0xf0 ? 4 : (lead >= 0xe0 ? 3 : (lead >= 0xc0 ? 2 : 1));
}
} // namespace

struct BoundedRegex::Compiled
{
    explicit Compiled (pcre2_code* c) : code (c) { pcre2_pattern_info (code, PCRE2_INFO_CAPTURECOUNT, &numGroups); }
    ~Compiled() { pcre2_code_free (code); }

    pcre2_code* code;
    uint32_t numGroups = 0;
};

namespace
{
/** The searches over one text: they share one budget of steps. */
class Walk
{
public:
    Walk (pcre2_code* c, const RegexLimits& limits)
        : code (c),
          stepsLeft (limits.maxSteps),
          context (pcre2_match_context_create (nullptr)),
          data (pcre2_match_data_create_from_pattern (code, nullptr))
    {
        if (context == nullptr)
            return;

        // The library's own step limit starts again at every place in the text it tries, so a
        // search that fails everywhere could still take time that grows with the square of the
        // text; countStep counts the whole walk. The heap limit bounds the backtracking memory,
        // which since 10.30 the library keeps on the heap and never on the stack.
        pcre2_set_match_limit (context, limits.maxSteps);
        pcre2_set_heap_limit (context, limits.maxHeapKiB);
        pcre2_set_callout (context, countStep, &stepsLeft);
    }

    ~Walk()
    {
        pcre2_match_data_free (data);
        pcre2_match_context_free (context);
    }

    Walk (const Walk&) = delete;
    Walk& operator= (const Walk&) = delete;

    // 1 for a match at or after the byte offset, 0 for none, or the library's error code.
    int next (const juce::String& text, size_t offset)
    {
        if (context == nullptr || data == nullptr)
            return PCRE2_ERROR_NOMEMORY;

        // The text is checked to be UTF-8 once, on the first search.
        const auto rc = pcre2_match (code, reinterpret_cast<PCRE2_SPTR> (text.toRawUTF8()), text.getNumBytesAsUTF8(), offset,
                                     checked ? PCRE2_NO_UTF_CHECK : 0, data, context);
        checked = true;

        if (rc == PCRE2_ERROR_NOMATCH)
            return 0;

        return rc < 0 ? rc : 1;
    }

    const PCRE2_SIZE* groups() const { return pcre2_get_ovector_pointer (data); }

private:
    pcre2_code* code;
    juce::uint32 stepsLeft;
    pcre2_match_context* context;
    pcre2_match_data* data;
    bool checked = false;
};
} // namespace

BoundedRegex::BoundedRegex (const juce::String& pattern, const RegexLimits& l) : limits (l)
{
    const auto syntax = toLibrarySyntax (pattern);
    auto* context = pcre2_compile_context_create (nullptr);

    // ECMAScript's . stops at a carriage return as at a line feed.
    pcre2_set_newline (context, PCRE2_NEWLINE_ANYCRLF);

    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    auto* code = pcre2_compile (reinterpret_cast<PCRE2_SPTR> (syntax.data()), syntax.size(), compileOptions, &errorCode, &errorOffset, context);
    pcre2_compile_context_free (context);

    if (code == nullptr)
        compileError = "not a valid regular expression: " + describe (errorCode);
    else
        compiled = std::make_unique<Compiled> (code);
}

BoundedRegex::~BoundedRegex() = default;
BoundedRegex::BoundedRegex (BoundedRegex&&) noexcept = default;
BoundedRegex& BoundedRegex::operator= (BoundedRegex&&) noexcept = default;

juce::Result BoundedRegex::getCompileResult() const
{
    return compiled != nullptr ? juce::Result::ok() : juce::Result::fail (compileError);
}

juce::Result BoundedRegex::search (const juce::String& text, bool& found) const
{
    found = false;

    if (compiled == nullptr)
        return juce::Result::fail (compileError);

    Walk walk (compiled->code, limits);
    const auto rc = walk.next (text, 0);

    if (rc < 0)
        return juce::Result::fail (describe (rc));

    found = rc > 0;
    return juce::Result::ok();
}

juce::Result BoundedRegex::findAll (const juce::String& text, int maxMatches, std::vector<juce::StringArray>& matches) const
{
    matches.clear();

    if (compiled == nullptr)
        return juce::Result::fail (compileError);

    Walk walk (compiled->code, limits);
    const auto* bytes = text.toRawUTF8();
    const auto length = text.getNumBytesAsUTF8();
    size_t pos = 0;

    while ((int) matches.size() < maxMatches && pos <= length)
    {
        const auto rc = walk.next (text, pos);

        if (rc < 0)
        {
            matches.clear();
            return juce::Result::fail (describe (rc));
        }

        if (rc == 0)
            break;

        const auto* ovector = walk.groups();
        juce::StringArray groups;

        for (uint32_t g = 0; g <= compiled->numGroups; ++g)
        {
            const auto start = ovector[2 * g];
            groups.add (start == PCRE2_UNSET ? juce::String() : juce::String::fromUTF8 (bytes + start, (int) (ovector[2 * g + 1] - start)));
        }

        matches.push_back (std::move (groups));

        const auto matchStart = ovector[0];
        const auto matchEnd = ovector[1];

        if (matchEnd > matchStart)
            pos = matchEnd;
        else if (matchStart < length)
            pos = matchStart + utf8Length ((unsigned char) bytes[matchStart]);
        else
            break;
    }

    return juce::Result::ok();
}
} // namespace norvo
