#include "norvoscript/tests/modules/TestDspModules.h"

#include <juce_core/juce_core.h>

// A module library as a library maker builds one. "initialise" takes the version text the
// script passes and answers 4 (no version match) for anything but "1.0.0".

#define NORVO_TEST_EXPORT extern "C" __attribute__ ((visibility ("default")))

NORVO_TEST_EXPORT int initialise (const char* args)
{
    return std::strcmp (args, "1.0.0") == 0 ? 0 : 4;
}

NORVO_TEST_EXPORT norvo::DspBaseObject* createDspObject (const char* name)
{
    if (std::strcmp (name, "gain") == 0)
        return new norvo::test::GainModule();

    if (std::strcmp (name, "many") == 0)
        return new norvo::test::ManyConstantsModule();

    return nullptr;
}

NORVO_TEST_EXPORT void destroyDspObject (norvo::DspBaseObject* object)
{
    delete object;
}

NORVO_TEST_EXPORT const juce::StringArray* getModuleList()
{
    static const juce::StringArray names { "gain", "many" };
    return &names;
}
