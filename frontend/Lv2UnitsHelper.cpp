// Asks a built LV2 plug-in library for its parameters' units: brindle-lv2-units LIBRARY OUTPUT.
// A program of its own, as the library is loaded the way a host loads it, with nothing of ours
// linked beside it.
#include <cstdio>
#include <dlfcn.h>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: brindle-lv2-units LIBRARY OUTPUT\n");
        return 2;
    }

    void* library = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
    {
        std::fprintf (stderr, "brindle-lv2-units: cannot load '%s': %s\n", argv[1], dlerror());
        return 1;
    }

    using Units = int (*) (const char*);
    auto units = reinterpret_cast<Units> (dlsym (library, "brindle_lv2_parameter_units"));

    if (units == nullptr)
    {
        std::fprintf (stderr, "brindle-lv2-units: '%s' lists no units\n", argv[1]);
        return 1;
    }

    const int result = units (argv[2]);

    if (result != 0)
        std::fprintf (stderr, "brindle-lv2-units: cannot write '%s'\n", argv[2]);

    return result;
}
