/*
 * Turns the raw figures of a whole run into rows of text and prints them as a Markdown table.
 * TableRows goes through the measurements one after another, formats numbers with Number and
 * appends each line through Row, with LatencyRows serving both directions. In arrays of three,
 * index 0 is the direct path, 1 is socat and 2 is the proxy. Verdicts are worked out here from
 * unrounded values, so a printed figure can look as if it sat right on its limit.
 */
#include "bench/ResultTable.h"

#include <cstdio>
#include <utility>

namespace bench {
namespace {

// The digits after the point come from the decimals argument, so 0.904 with 2 decimals gives 0.90.
// Text beyond 31 characters would be cut off, not written past the buffer.
std::string Number(double value, int decimals = 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Verdict(bool met) {
    return met ? "met" : "MISSED";
}

// The arguments follow the column order of TableRow, and since they are all strings the compiler
// can't catch two that are swapped. An empty string leaves its cell blank.
void Row(std::vector<TableRow>& rows, std::string measure, std::string direct, std::string socat,
         std::string proxy, std::string ratio, std::string target, std::string verdict) {
    rows.push_back({std::move(measure), std::move(direct), std::move(socat), std::move(proxy),
                    std::move(ratio), std::move(target), std::move(verdict)});
}

void LatencyRows(std::vector<TableRow>& rows, const char* direction,
                 const std::vector<double> (&samples)[3]) {
    // The plain latencies carry no target or verdict. Their ratio still includes the cost of the
    // direct path, which pulls it towards 1.
    for (double fraction : {0.5, 0.99}) {
        const char* name = fraction == 0.5 ? "p50" : "p99";
        const double direct = Percentile(samples[0], fraction);
        const double socat = Percentile(samples[1], fraction);
        const double proxy = Percentile(samples[2], fraction);
        Row(rows, std::string("one-way latency ") + direction + " " + name + " (µs)",
            Number(direct), Number(socat), Number(proxy), Number(proxy / socat, 2), "", "");
    }
    // Added latency is a path's percentile minus the direct path's percentile, not a percentile of
    // differences between pairs. With a direct p50 of 10, socat at 30 and the proxy at 28, the
    // added times are 20 and 18 and the ratio is 0.90, which meets the limit of 1.0.
    for (double fraction : {0.5, 0.99}) {
        const char* name = fraction == 0.5 ? "p50" : "p99";
        const double direct = Percentile(samples[0], fraction);
        const double socatAdded = Percentile(samples[1], fraction) - direct;
        const double proxyAdded = Percentile(samples[2], fraction) - direct;
        const double ratio = proxyAdded / socatAdded;
        // The tail gets more room than the median: a ratio of 1.1 misses at p50 but is met at p99.
        const double limit = fraction == 0.5 ? 1.0 : 1.2;
        Row(rows, std::string("added latency ") + direction + " " + name + " (µs)", "0",
            Number(socatAdded), Number(proxyAdded), Number(ratio, 2), "ratio ≤ " + Number(limit, 1),
            Verdict(ratio <= limit));
    }
}

}  // namespace

std::vector<TableRow> TableRows(const Results& r, const Plan& plan) {
    const Latency(&latency)[3] = r.latency;
    const Throughput(&throughput)[3] = r.throughput;
    const std::vector<double>(&connectTimes)[3] = r.connectTimes;
    const IdleCpu& cpu = r.cpu;
    const Resume& resume = r.resume;
    const Memory& acked = r.acked;
    const Memory& unacked = r.unacked;
    std::vector<TableRow> rows;
    // LatencyRows takes one array of three sample lists, so each direction is gathered from the
    // three Latency structs first.
    const std::vector<double> gameToBot[3] = {latency[0].gameToBot, latency[1].gameToBot,
                                              latency[2].gameToBot};
    const std::vector<double> botToGame[3] = {latency[0].botToGame, latency[1].botToGame,
                                              latency[2].botToGame};
    LatencyRows(rows, "game→bot", gameToBot);
    LatencyRows(rows, "bot→game", botToGame);

    Row(rows, "throughput game→bot, 1400-byte packets (MB/s)", Number(throughput[0].gameToBot),
        Number(throughput[1].gameToBot), Number(throughput[2].gameToBot),
        Number(throughput[2].gameToBot / throughput[1].gameToBot, 2), "", "");
    Row(rows, "throughput bot→game, 1400-byte packets (MB/s)", Number(throughput[0].botToGame),
        Number(throughput[1].botToGame), Number(throughput[2].botToGame),
        Number(throughput[2].botToGame / throughput[1].botToGame, 2), "", "");

    // The samples are in microseconds, hence the division by 1000. Fraction 1.0 asks for the
    // largest sample, shown as the max.
    auto connectMs = [&](int path) {
        return Number(Percentile(connectTimes[path], 0.5) / 1000.0, 2) + " / " +
               Number(Percentile(connectTimes[path], 1.0) / 1000.0, 2);
    };
    Row(rows, "new game connection → host bot accepts, p50 / max (ms)", connectMs(0), connectMs(1),
        connectMs(2), "", "", "");

    const std::string window = std::to_string(plan.cpuSeconds) + " s";
    Row(rows, "worker CPU, no relay, over " + window + " (% of a core)", "", "",
        Number(cpu.noRelayPercent, 3) + " (" + Number(cpu.noRelayTurns, 0) + " turns/s)", "", "",
        "");
    // The limit is strict and judged before rounding: 0.9996 prints as 1.000 and is still met,
    // while exactly 1.0 is missed.
    Row(rows, "worker CPU, idle relay, over " + window + " (% of a core)", "", "",
        Number(cpu.relayPercent, 3) + " (" + Number(cpu.relayTurns, 0) + " turns/s)", "", "< 1%",
        Verdict(cpu.relayPercent < 1.0));

    auto ms = [](const std::vector<double>& samples, double fraction) {
        return Percentile(samples, fraction) / 1000.0;
    };
    // Each completed resume adds one sample to every list in Resume, so the size of toReplay also
    // holds for the row about packets at the game.
    const std::string count = " (" + std::to_string(resume.toReplay.size()) + " resumes)";
    Row(rows, "resume: accept → resume request at bot, p50 / max (ms)", "", "",
        Number(ms(resume.toResumeRequest, 0.5), 2) + " / " +
            Number(ms(resume.toResumeRequest, 1.0), 2),
        "", "", "");
    // The verdict looks at the slowest resume, not the median, so a single one of 51 ms is enough
    // to miss the target.
    Row(rows, "resume: accept → first replayed packet at bot, p50 / max (ms)" + count, "", "",
        Number(ms(resume.toReplay, 0.5), 2) + " / " + Number(ms(resume.toReplay, 1.0), 2), "",
        "≤ 50 ms", Verdict(ms(resume.toReplay, 1.0) <= 50.0));
    Row(rows, "resume: accept → first host-bot packet at game, p50 / max (ms)" + count, "", "",
        Number(ms(resume.toGame, 0.5), 2) + " / " + Number(ms(resume.toGame, 1.0), 2), "",
        "≤ 50 ms", Verdict(ms(resume.toGame, 1.0) <= 50.0));

    const LineBack& lineBack = r.lineBack;
    const std::string moments =
        " (" + std::to_string(lineBack.seconds.size()) + " random restore moments)";
    // A reason for skipping takes the place of the figures and leaves the verdict blank, so a
    // skipped measurement counts as neither met nor missed.
    if (lineBack.skipped.empty()) {
        Row(rows, "line back → resume connection, p50 / max (s)" + moments, "", "",
            Number(Percentile(lineBack.seconds, 0.5), 2) + " / " +
                Number(Percentile(lineBack.seconds, 1.0), 2),
            "", "max ≤ 1.2 s", Verdict(Percentile(lineBack.seconds, 1.0) <= 1.2));
    } else {
        Row(rows, "line back → resume connection, p50 / max (s)", "", "",
            "skipped: " + lineBack.skipped, "", "max ≤ 1.2 s", "");
    }

    const std::string hour = std::to_string(plan.simulatedMinutes) + " min";
    // A run of ten minutes or less is labelled with its own length on both sides, so a plan of 5
    // minutes reads "5 min → 5 min".
    const std::string atTen = plan.simulatedMinutes > 10 ? "10 min" : hour;
    // Flat means that the largest buffer of the run is at most 64 bytes above the one at the first
    // mark: from 1000 bytes, a maximum of 1064 is met and 1065 is missed.
    Row(rows,
        "memory, acks every 10 s: resend buffer before an ack at " + atTen + " → " + hour +
            ", max (bytes)",
        "", "",
        std::to_string(acked.resendBytesAt10Min) + " → " + std::to_string(acked.resendBytesAtEnd) +
            ", max " + std::to_string(acked.resendBytesMax),
        "", "flat", Verdict(acked.resendBytesMax <= acked.resendBytesAt10Min + 64));
    // Here only the resident size at the end is compared, with 64 KiB of slack. The peak is
    // printed but not judged.
    Row(rows, "memory, acks every 10 s: resident at " + atTen + " → " + hour + ", peak (KiB)", "",
        "",
        std::to_string(acked.rssAt10MinKb) + " → " + std::to_string(acked.rssAtEndKb) + ", peak " +
            std::to_string(acked.peakRssKb),
        "", "flat", Verdict(acked.rssAtEndKb <= acked.rssAt10MinKb + 64));
    // Without acknowledgements there is no target, so both of these rows only report. The packets
    // still held are set against those the game sent.
    Row(rows, "memory, no handshake answer: resend buffer at " + atTen + " → " + hour + " (bytes)",
        "", "",
        std::to_string(unacked.resendBytesAt10Min) + " → " +
            std::to_string(unacked.resendBytesAtEnd) + " (" +
            std::to_string(unacked.resendPacketsAtEnd) + " of " +
            std::to_string(unacked.gamePackets) + " packets)",
        "", "", "");
    Row(rows, "memory, no handshake answer: resident at " + atTen + " → " + hour + ", peak (KiB)",
        "", "",
        std::to_string(unacked.rssAt10MinKb) + " → " + std::to_string(unacked.rssAtEndKb) +
            ", peak " + std::to_string(unacked.peakRssKb),
        "", "", "");
    return rows;
}

// The header must keep the same order as the fields printed below it. Cells go out unescaped, so a
// vertical bar inside one would split it into two columns.
void PrintTable(const std::vector<TableRow>& rows) {
    std::printf("| measure | direct | socat | proxy | proxy/socat | target | verdict |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const TableRow& row : rows) {
        std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", row.measure.c_str(),
                    row.direct.c_str(), row.socat.c_str(), row.proxy.c_str(), row.ratio.c_str(),
                    row.target.c_str(), row.verdict.c_str());
    }
}

}  // namespace bench
