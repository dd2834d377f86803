#include "core/CModuleLog.h"

#include "util/DebugPrint.h"
#include "util/LogLine.h"

CModuleLog::CModuleLog(const std::string& directory) : path(directory + "Reconnect.log") {}

void CModuleLog::Log(const std::string& message) {
    DebugPrint(message);
    AppendLogLine(path, message);
}
