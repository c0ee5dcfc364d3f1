#pragma once

#include "norvoscript/ApiClass.h"

namespace norvo::ScriptingApi
{
/** "Colours": the named colours as ARGB numbers and pure functions on them. Constants are
    64-bit so that they stay positive; function results are 32-bit with the same bits. Any
    thread; nothing but toVec4 allocates. */
class Colours : public ApiClass
{
public:
    Colours();
    ~Colours() override;

    juce::Identifier getObjectName() const override;

    static constexpr int numColourConstants = 142;
};
} // namespace norvo::ScriptingApi
