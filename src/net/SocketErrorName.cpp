#include "net/SocketErrorName.h"

#include "util/Text.h"

std::string SocketErrorName(int32_t errorCode) {
    // Indexed by number - 10035; 10067 has no name.
    static const char* const kNames[] = {
        "EWOULDBLOCK",  "EINPROGRESS",  "EALREADY",     "ENOTSOCK",        "EDESTADDRREQ",
        "EMSGSIZE",     "EPROTOTYPE",   "ENOPROTOOPT",  "EPROTONOSUPPORT", "ESOCKTNOSUPPORT",
        "EOPNOTSUPP",   "EPFNOSUPPORT", "EAFNOSUPPORT", "EADDRINUSE",      "EADDRNOTAVAIL",
        "ENETDOWN",     "ENETUNREACH",  "ENETRESET",    "ECONNABORTED",    "ECONNRESET",
        "ENOBUFS",      "EISCONN",      "ENOTCONN",     "ESHUTDOWN",       "ETOOMANYREFS",
        "ETIMEDOUT",    "ECONNREFUSED", "ELOOP",        "ENAMETOOLONG",    "EHOSTDOWN",
        "EHOSTUNREACH", "ENOTEMPTY",    nullptr,        "EUSERS",          "EDQUOT",
        "ESTALE",       "EREMOTE",
    };
    constexpr int32_t kFirst = 10035;
    constexpr int32_t kCount = static_cast<int32_t>(sizeof kNames / sizeof kNames[0]);
    if (errorCode >= kFirst && errorCode < kFirst + kCount && kNames[errorCode - kFirst]) {
        return kNames[errorCode - kFirst];
    }
    return "UNKNOWN ERROR (" + ToString(errorCode) + ")";
}
