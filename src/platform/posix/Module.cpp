#include "platform/Module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

namespace platform {

char PathSeparator() {
    return '/';
}

std::string ModuleFilePath(ModuleHandle module) {
    // On POSIX the handle is any address inside the module.
    Dl_info info{};
    if (module == nullptr || dladdr(module, &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    // The loader keeps the name as it was given, often relative (a player's
    // LD_PRELOAD); the program may change its directory later.
    char absolute[PATH_MAX];
    if (realpath(info.dli_fname, absolute) == nullptr) {
        return info.dli_fname;
    }
    return absolute;
}

ModuleHandle ThisModule() {
    static const int kMarker = 0;
    return const_cast<int*>(&kMarker);
}

void* FindLoadedExport(const std::string& moduleName, const std::string& exportName) {
    void* library = dlopen(moduleName.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) {
        return nullptr;
    }
    void* address = dlsym(library, exportName.c_str());
    // RTLD_NOLOAD took a reference; give it back, the library stays loaded.
    dlclose(library);
    return address;
}

ConnectFunction SystemConnect() {
    // The C library's connect takes (int, const sockaddr*, socklen_t): the
    // same registers and the same convention as ConnectFunction.
    return reinterpret_cast<ConnectFunction>(dlsym(RTLD_DEFAULT, "connect"));
}

bool KeepLoadedUntilExit(ModuleHandle module) {
    const std::string path = ModuleFilePath(module);
    if (path.empty()) {
        return false;
    }
    // The reference taken here is never given back, and NODELETE keeps the
    // code mapped even past a dlclose of every other reference.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

ModuleHandle LoadModuleFile(const std::string& path) {
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace platform
