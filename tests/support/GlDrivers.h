#pragma once

#include <cstring>

#include <dlfcn.h>
#include <link.h>

namespace brindle::test
{
// The GL driver holds part of a context's state after the context is gone and drops its
// references when it is unloaded, which happens before the leak check; kept loaded, it still holds
// them when the check runs. Call it on the render thread once a context exists.
inline void keepGlDriversLoaded()
{
    dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name != nullptr && std::strstr (info->dlpi_name, "/dri/") != nullptr)
                dlopen (info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);

            return 0;
        },
        nullptr);
}
} // namespace brindle::test
