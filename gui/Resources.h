// Resources carried by a module: the program's own, or those of a module
// a host names. A module's resources are files in Qt's resource system
// under the module's root (":/mt/" for the program, filled by
// qt_add_resources with that prefix) or in a folder of the file system;
// each kind of resource has a folder of its own under the root ("ICON").
#pragma once

#include <string>

namespace gui {

// A module that carries resources, named by its root.
struct TResourceModule {
    std::string Root;
};

// The program's own module.
const TResourceModule& MainInstance();

// The bytes of the resource Name of kind Type in Module. Names are matched
// without regard to case, as resource names are; a name the module does
// not carry raises EResNotFound "Resource NAME not found".
std::string LoadResourceBytes(const TResourceModule& Module, const std::string& Type,
                              const std::string& Name);

} // namespace gui
