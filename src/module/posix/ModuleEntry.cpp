// The loader runs these when the shared library is loaded and unloaded (the
// module keeps itself loaded, so unloading happens at the process's exit,
// while the worker thread still runs).
#include "module/ModuleLifetime.h"

namespace {

__attribute__((constructor)) void OnLoad() {
    ModuleAttach(platform::ThisModule());
}

__attribute__((destructor)) void OnUnload() {
    ModuleDetach(false);
}

}  // namespace
