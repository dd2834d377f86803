/*
 * Counts a line only after the append call returns, so the count never runs ahead of it.
 */
#include "core/CModuleLog.h"

#include "util/DebugPrint.h"
#include "util/LogLine.h"

CModuleLog::CModuleLog(const std::string& directory) : path(directory + "Reconnect.log") {}

void CModuleLog::Log(const std::string& message) {
    DebugPrint(message);
    AppendLogLine(path, message);
    linesLogged.fetch_add(1, std::memory_order_acq_rel);
}
