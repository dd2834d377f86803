// What a game relay uses of the module around it, lent by the proxy host for
// the relay's lifetime. The relay reaches nothing else of the host.
#pragma once

class CAttentionAlert;
class CModuleLog;

struct RelayContext {
    CModuleLog& log;
    CAttentionAlert& alert;
};
