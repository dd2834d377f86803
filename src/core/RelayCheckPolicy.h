// What a broken invariant of the relay's own bookkeeping does. The build
// picks the default: where a developer is looking (debug, sanitizer and fuzz
// builds) it stops the process; in a release it ends the relay. Tests choose
// either, and can make one check fail by its text, so the release path runs
// in every build.
#pragma once

class RelayCheckPolicy {
public:
    // The condition as the check is to see it: false also when a test has
    // made this check fail.
    static bool Holds(bool condition, const char* what);
    static bool AbortsOnFailure();

    // For tests. Settings are process-wide; RestoreDefaults undoes both.
    static void SetAbortOnFailure(bool abort);
    // The check whose text equals `what` fails from now on; the text must
    // outlive the setting.
    static void FailCheck(const char* what);
    static void RestoreDefaults();
};
