#pragma once

namespace norvo::ScriptModuleCreators
{
/** Puts the script module types into the engine's module creator table. Call once, before an
    instance builds modules; calling again changes nothing. */
void registerAll();
} // namespace norvo::ScriptModuleCreators
