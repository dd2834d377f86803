// Attach when the system will not keep the module loaded: nothing may then
// run the module's code, since it could be unmapped under it at any moment.
#include <gtest/gtest.h>

#include <memory>

#include "core/CProxyHost.h"
#include "module/CConnectHook.h"
#include "module/ModuleLifetime.h"
#include "platform/Clock.h"
#include "platform/Module.h"
#include "support/LocalPath.h"

namespace {

TEST(ModuleAttach, WithoutAPinStartsNoThreadAndInstallsNoRedirection) {
    static const platform::ModuleHandle library =
        platform::LoadModuleFile(LocalPath(HOOK_LIBRARY_PATH));
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(gConnectHook.load(), nullptr);
    ASSERT_EQ(gProxyHost.load(), nullptr);

    // An address in no module: the system cannot pin what it does not know.
    const auto notAModule = std::make_unique<int>(0);
    ModuleAttach(notAModule.get());

    EXPECT_EQ(gConnectHook.load(), nullptr);
    // A worker would have published its host well within this time (ms).
    platform::SleepMilliseconds(500);
    EXPECT_EQ(gProxyHost.load(), nullptr);
    ModuleDetach(false);
}

}  // namespace
