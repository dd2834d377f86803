/*
 * With backslash separators, "/tmp/a" becomes "Z:\tmp\a"; relative and empty paths pass through
 * unchanged.
 */
#include "support/LocalPath.h"

#include "platform/Module.h"

std::string LocalPath(std::string path) {
    if (platform::PathSeparator() == '\\' && !path.empty() && path[0] == '/') {
        for (char& c : path) {
            c = c == '/' ? '\\' : c;
        }
        path = "Z:" + path;
    }
    return path;
}
