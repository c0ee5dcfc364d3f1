#pragma once

namespace norvo
{
/** Lets the data editors inside nodes edit a display buffer's properties in the JSON editor.
    Later calls do nothing. Message thread. */
void registerNodeDataPropertyEditor();
} // namespace norvo
