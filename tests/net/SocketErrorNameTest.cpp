/*
 * Checks the text given for socket error numbers, first straight from the lookup function and then
 * through a socket whose error state the test sets by hand. No network traffic is needed.
 */
#include "net/SocketErrorName.h"

#include <gtest/gtest.h>

#include "net/CSocket.h"

namespace {

struct NamedError {
    int32_t code;
    const char* name;
};

// The last five rows expect the fallback text: 10067 is a gap inside the named range, 10034 and
// 10072 lie just outside its ends, and 0 and -5 are far from it. The -5 row also shows that the
// sign is kept.
const NamedError kTable[] = {
    {10035, "EWOULDBLOCK"},
    {10036, "EINPROGRESS"},
    {10037, "EALREADY"},
    {10038, "ENOTSOCK"},
    {10039, "EDESTADDRREQ"},
    {10040, "EMSGSIZE"},
    {10041, "EPROTOTYPE"},
    {10042, "ENOPROTOOPT"},
    {10043, "EPROTONOSUPPORT"},
    {10044, "ESOCKTNOSUPPORT"},
    {10045, "EOPNOTSUPP"},
    {10046, "EPFNOSUPPORT"},
    {10047, "EAFNOSUPPORT"},
    {10048, "EADDRINUSE"},
    {10049, "EADDRNOTAVAIL"},
    {10050, "ENETDOWN"},
    {10051, "ENETUNREACH"},
    {10052, "ENETRESET"},
    {10053, "ECONNABORTED"},
    {10054, "ECONNRESET"},
    {10055, "ENOBUFS"},
    {10056, "EISCONN"},
    {10057, "ENOTCONN"},
    {10058, "ESHUTDOWN"},
    {10059, "ETOOMANYREFS"},
    {10060, "ETIMEDOUT"},
    {10061, "ECONNREFUSED"},
    {10062, "ELOOP"},
    {10063, "ENAMETOOLONG"},
    {10064, "EHOSTDOWN"},
    {10065, "EHOSTUNREACH"},
    {10066, "ENOTEMPTY"},
    {10068, "EUSERS"},
    {10069, "EDQUOT"},
    {10070, "ESTALE"},
    {10071, "EREMOTE"},
    {10067, "UNKNOWN ERROR (10067)"},
    {10034, "UNKNOWN ERROR (10034)"},
    {10072, "UNKNOWN ERROR (10072)"},
    {0, "UNKNOWN ERROR (0)"},
    {-5, "UNKNOWN ERROR (-5)"},
};

TEST(SocketErrorName, NamesEveryTableEntryAndFallsBackToUnknown) {
    for (const NamedError& entry : kTable) {
        // The code is added to the message because a failure inside the loop would not otherwise
        // tell which row it came from.
        EXPECT_EQ(SocketErrorName(entry.code), entry.name) << entry.code;
    }
}

// Lets a test put the socket into any error state.
class ErrorStateSocket : public CSocket {
public:
    void Set(bool error, int32_t code) {
        hasError = error;
        errorCode = code;
    }
};

TEST(SocketErrorName, SocketReportsNoErrorWhileItsFlagIsClear) {
    ErrorStateSocket socket;
    // A code that has a name is set with the flag clear, to show that the flag decides and not the
    // number.
    socket.Set(false, 10054);
    EXPECT_EQ(socket.GetErrorName(), "NO ERROR");
    socket.Set(true, 10054);
    EXPECT_EQ(socket.GetErrorName(), "ECONNRESET");
    socket.Set(true, -5);
    EXPECT_EQ(socket.GetErrorName(), "UNKNOWN ERROR (-5)");
}

}  // namespace
