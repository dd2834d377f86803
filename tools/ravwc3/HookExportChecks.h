// Each export of the stand-in has exactly the type the module calls it
// with. Included by both libraries after their exports are defined.
#pragma once

#include <type_traits>

#include "module/HookLibraryExports.h"

#ifndef RAVWC3_WITHOUT_ORDINAL10
static_assert(std::is_same_v<decltype(&ordinal10), hook_exports::Unused>, "ordinal10");
#endif
static_assert(std::is_same_v<decltype(&ordinal1), hook_exports::Install>, "ordinal1");
static_assert(std::is_same_v<decltype(&ordinal2), hook_exports::Release>, "ordinal2");
static_assert(std::is_same_v<decltype(&ordinal11), hook_exports::Release>, "ordinal11");
static_assert(std::is_same_v<decltype(&ordinal3), hook_exports::Unhooked>, "ordinal3");
