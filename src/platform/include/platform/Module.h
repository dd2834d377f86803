// The module's own file and the other modules loaded in the process. Paths,
// here as in File.h and Desktop.h, are UTF-8 on every system.
#pragma once

#include <string>

#include "platform/ConnectFunction.h"

namespace platform {

using ModuleHandle = void*;

// The separator between a path's folders ('\\' on Windows, '/' elsewhere).
char PathSeparator();

// Full path of the module's file; empty when the system cannot tell.
std::string ModuleFilePath(ModuleHandle module);

// The module that contains this code (the handle the loader gave it).
ModuleHandle ThisModule();

// An export of a module that is already loaded in the process, found by the
// module's file name; null when the module is not loaded or lacks the export.
// Never loads anything.
void* FindLoadedExport(const std::string& moduleName, const std::string& exportName);

// The socket library's own connect function; null when it is not loaded.
ConnectFunction SystemConnect();

// Keeps the module mapped until the process ends, whatever unloads it: its
// threads run its code for as long as they live. False when the system
// refused, and the module may then be unmapped while its code still runs.
bool KeepLoadedUntilExit(ModuleHandle module);

// Loads a module file into the process, for programs that host the module
// (tests, tools); null when it cannot be loaded. The game loads its modules
// itself.
ModuleHandle LoadModuleFile(const std::string& path);

}  // namespace platform
