#pragma once

#include "scripting/api/JavascriptMidiProcessor.h"

namespace norvo::test
{
/** The first front interface of an instance that no other thread changes while the test uses it,
    or null: a test's plain pointer, which the product's readers never keep. */
inline JavascriptMidiProcessor* firstFrontInterface (MainController* mc)
{
    JavascriptMidiProcessor* first = nullptr;
    JavascriptMidiProcessor::forFirstFrontInterface (mc, [&first] (JavascriptMidiProcessor& front) { first = &front; });
    return first;
}
} // namespace norvo::test
