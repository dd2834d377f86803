// A game thread's hold on the proxy host while the connect redirection uses
// it: the worker, once it has unpublished the host, frees it only when no
// hold is left, so a game thread inside the redirection never meets a freed
// host.
#pragma once

class CProxyHost;

class CHostLease {
public:
    // Holds the host published now, if any.
    CHostLease();
    ~CHostLease();

    CHostLease(const CHostLease&) = delete;
    CHostLease& operator=(const CHostLease&) = delete;

    // The host, or null when none was published.
    CProxyHost* Host() const { return host; }

    // On the worker, after it has unpublished the host: waits until every
    // hold taken before that has ended. Holds taken after see no host.
    static void WaitForHolders();

private:
    CProxyHost* host;
};
