/*
 * Checks log lines in two stages: the pure formatting, with calendar times given by hand, and then
 * appending to real files in a temporary directory. A line that cannot be formatted or written is
 * dropped, and logging goes on.
 */
#include "util/LogLine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/TempDirectory.h"

namespace {

// Sunday, 2 January 2011, 09:05:07.
const platform::CalendarTime kSecondOfJanuary{111, 0, 2, 0, 9, 5, 7};

TEST(LogLine, StampHasLeadingZerosAndFixedWidth) {
    EXPECT_EQ(FormatTimeStamp(kSecondOfJanuary), "Sun Jan 02 09:05:07 2011");
    // Years count from 1900 and months from 0, so 126 and 11 are December 2026; weekday 4 is
    // Thursday, counted from Sunday.
    const platform::CalendarTime december{126, 11, 31, 4, 23, 59, 59};
    EXPECT_EQ(FormatTimeStamp(december), "Thu Dec 31 23:59:59 2026");
}

TEST(LogLine, LineIsStampMessageAndCarriageReturnLineFeed) {
    EXPECT_EQ(FormatLogLine(kSecondOfJanuary, "Connected to remote server"),
              "[Sun Jan 02 09:05:07 2011] Connected to remote server\r\n");
    // The space after the stamp stays even when the message is empty.
    EXPECT_EQ(FormatLogLine(kSecondOfJanuary, ""), "[Sun Jan 02 09:05:07 2011] \r\n");
    // A line feed inside the message is passed through unchanged.
    EXPECT_EQ(FormatLogLine(kSecondOfJanuary, "two\nlines"),
              "[Sun Jan 02 09:05:07 2011] two\nlines\r\n");
}

TEST(LogLine, TimeThatCannotBeFormattedDropsTheLine) {
    platform::CalendarTime bad = kSecondOfJanuary;
    // Months run from 0 to 11, so 12 is the first that has no name.
    bad.month = 12;
    EXPECT_EQ(FormatLogLine(bad, "x"), "");
    bad = kSecondOfJanuary;
    // The year 10000 has five digits and would break the fixed width.
    bad.year = 10000 - 1900;
    EXPECT_EQ(FormatLogLine(bad, "x"), "");
}

TEST(LogLine, AppendCreatesTheFileThenAppendsWithoutTruncating) {
    TempDirectory directory;
    const std::string path = directory.WithSeparator() + "Reconnect.log";
    AppendLogLine(path, "first");
    AppendLogLine(path, "second");
    const std::string content = directory.ReadFile("Reconnect.log");
    // The stamps come from the real time, so only their shape is compared. The match must cover
    // the whole file, so a lost first line or an extra one fails.
    const std::regex expected(R"(\[\w{3} \w{3} \d\d \d\d:\d\d:\d\d \d{4}\] first\r\n)"
                              R"(\[\w{3} \w{3} \d\d \d\d:\d\d:\d\d \d{4}\] second\r\n)");
    EXPECT_TRUE(std::regex_match(content, expected)) << content;
}

TEST(LogLine, UnwritableLocationDropsTheLineWithoutCrashing) {
    TempDirectory directory;
    // A regular file where the directory should be: no user, root included,
    // can create a file under it.
    std::ofstream(directory.Path() / "not-a-directory") << "x";
    const std::string path = (directory.Path() / "not-a-directory" / "Reconnect.log").string();
    AppendLogLine(path, "dropped");
    // A failed append must not keep a later one from working.
    AppendLogLine(directory.WithSeparator() + "Reconnect.log", "kept");
    const std::string content = directory.ReadFile("Reconnect.log");
    EXPECT_NE(content.find("] kept\r\n"), std::string::npos);
    EXPECT_EQ(content.find("dropped"), std::string::npos);
}

}  // namespace
