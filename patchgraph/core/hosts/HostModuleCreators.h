#pragma once

namespace norvo::HostModuleCreators
{
/** Lets the effect and modulator factories build the compiled-network hosts. Call once while
    the engine starts, before modules are created. */
void registerAll();
} // namespace norvo::HostModuleCreators
