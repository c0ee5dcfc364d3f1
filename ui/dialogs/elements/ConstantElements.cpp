#include "ui/dialogs/elements/ConstantElements.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/FileHandlerBase.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

void OperatingSystem::loadConstantsFor (int systemCode)
{
    const bool windows = systemCode == 1, mac = systemCode == 2, onLinux = systemCode == 3;

    setConstant ("WINDOWS", windows);
    setConstant ("MAC_OS", mac);
    setConstant ("LINUX", onLinux);
    setConstant ("NOT_WINDOWS", ! windows);
    setConstant ("NOT_MAC_OS", ! mac);
    setConstant ("NOT_LINUX", ! onLinux);
    setConstant ("OS", systemCode);
    setConstant ("OS_String", mac ? "OSX" : (onLinux ? "LINUX" : "WIN"));

    // The name the sample folder's reader looks for, whatever the system.
    setConstant ("LINK_FILENAME", FileHandlerBase::linkFileName);
}

void ProjectInfo::loadConstants()
{
    const auto& p = rootDialog.properties;

    setConstant ("company", p.getProperty (D::Company, {}));
    setConstant ("product", p.getProperty (D::ProjectName, {}));
    setConstant ("version", p.getProperty (D::Version, {}));
}
} // namespace norvo::multipage::factory
