/*
 * Cuts at the last separator and puts it back: with '/', "a/b.txt" gives "a/" and "b" gives "b/".
 */
#include "util/PathText.h"

std::string DirectoryOf(const std::string& path, char separator) {
    const std::size_t last = path.rfind(separator);
    return (last == std::string::npos ? path : path.substr(0, last)) + separator;
}
