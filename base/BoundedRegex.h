#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace norvo
{
/** What one search may spend. A backtracking search can take time that grows exponentially
    with the text, so it is stopped, not waited for. */
struct RegexLimits
{
    // About a tenth of a second of backtracking on a desktop processor.
    juce::uint32 maxSteps = 10'000'000;
    // The backtracking positions live on the heap; a greedy group over a long text keeps one
    // for each character it took.
    juce::uint32 maxHeapKiB = 64 * 1024;
};

/** A regular expression that comes from outside the code (a script, a file, a preset), searched
    in bounded time and memory and never on the stack, whatever the pattern and the text.

    The grammar is ECMAScript's, as scripts and stored files have always written it: `$` is the
    end of the text only, `.` takes any character but a line break, a back-reference to a group
    that took no part matches nothing, `[]` and `[^]` are the empty and the full set, and an
    escaped letter that ECMAScript gives no meaning is the letter itself. Text is UTF-8 and
    `.` takes one character, not one byte.

    Any thread but the audio thread: compiling and searching allocate. */
class BoundedRegex
{
public:
    explicit BoundedRegex (const juce::String& pattern, const RegexLimits& limits = {});
    ~BoundedRegex();

    BoundedRegex (BoundedRegex&&) noexcept;
    BoundedRegex& operator= (BoundedRegex&&) noexcept;

    /** Ok when the pattern compiled, or why it did not. */
    juce::Result getCompileResult() const;

    /** Whether the text holds a match anywhere. Fails with the reason for a pattern that did
        not compile or a search that reached its limits. */
    juce::Result search (const juce::String& text, bool& found) const;

    /** Every match from left to right, each as its groups: the whole match first, a group that
        took no part empty. After an empty match the search goes on one character later. At
        most maxMatches; the limits hold for the whole walk, and a walk that reaches them fails
        with the matches found so far left out. */
    juce::Result findAll (const juce::String& text, int maxMatches, std::vector<juce::StringArray>& matches) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled;
    juce::String compileError;
    RegexLimits limits;
};
} // namespace norvo
