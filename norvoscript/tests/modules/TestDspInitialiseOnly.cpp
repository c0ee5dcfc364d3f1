// A library that opens and initialises but offers neither modules nor a module list.
extern "C" __attribute__ ((visibility ("default"))) int initialise (const char*)
{
    return 0;
}
