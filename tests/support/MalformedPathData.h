#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <vector>

namespace norvo::test
{
// Stored path data written byte by byte: a command is a character, each number a float.
struct PathBytes
{
    PathBytes& command (char c)
    {
        out.writeByte (c);
        return *this;
    }

    PathBytes& numbers (std::initializer_list<float> values)
    {
        for (const auto v : values)
            out.writeFloat (v);

        return *this;
    }

    juce::String base64() const { return out.getMemoryBlock().toBase64Encoding(); }

    juce::MemoryOutputStream out;
};

// A triangle in the stored base-64 form of a path.
inline juce::String storedTriangle()
{
    PathBytes b;
    b.command ('m').numbers ({ 0.0f, 0.0f }).command ('l').numbers ({ 10.0f, 0.0f }).command ('l').numbers ({ 5.0f, 10.0f });
    b.command ('c').command ('e');
    return b.base64();
}

struct MalformedPathText
{
    const char* what;
    juce::String text;
};

// Stored paths from outside that no reader should turn into a shape: malformed commands, cut
// data, numbers that are no number or past the drawn range, and a byte count the text lacks.
inline std::vector<MalformedPathText> malformedPathTexts()
{
    const auto make = [] (auto fill) {
        PathBytes b;
        fill (b);
        return b.base64();
    };

    auto triangle = storedTriangle();

    return {
        { "an unknown command", make ([] (PathBytes& b) { b.command ('x').command ('m').numbers ({ 0.0f, 0.0f }).command ('l').numbers ({ 10.0f, 10.0f }); }) },
        { "a command cut short", make ([] (PathBytes& b) { b.command ('m').numbers ({ 0.0f, 0.0f }).command ('l').numbers ({ 10.0f }); }) },
        { "a coordinate that is no number", make ([] (PathBytes& b) { b.command ('m').numbers ({ std::nanf (""), 0.0f }).command ('l').numbers ({ 10.0f, 10.0f }); }) },
        { "an infinite coordinate", make ([] (PathBytes& b) { b.command ('m').numbers ({ 0.0f, 0.0f }).command ('l').numbers ({ std::numeric_limits<float>::infinity(), 10.0f }); }) },
        { "a coordinate past the drawn range", make ([] (PathBytes& b) { b.command ('m').numbers ({ 0.0f, 0.0f }).command ('l').numbers ({ 3.0e9f, 10.0f }); }) },
        { "points a float's span apart", make ([] (PathBytes& b) { b.command ('m').numbers ({ -3.4e38f, 0.0f }).command ('l').numbers ({ 3.4e38f, 3.4e38f }); }) },
        { "a byte count past the text", "1000000" + triangle.fromFirstOccurrenceOf (".", true, false) },
        { "no base-64 text", "#" },
    };
}
} // namespace norvo::test
