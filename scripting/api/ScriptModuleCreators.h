#pragma once

namespace norvo::ScriptModuleCreators
{
/** Puts the script module types into the engine's module creator table. Call once, before an
    instance builds modules; calling again changes nothing. */
void registerAll();

/** Everything an instance of the product builds its tree from: the sampler, the script modules,
    the modules that host networks and the node library. The plug-in and the build's content
    check call it, so both know the same types. */
void registerProductTypes();
} // namespace norvo::ScriptModuleCreators
