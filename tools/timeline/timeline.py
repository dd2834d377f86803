"""The timeline of one demo game: what the proxy module logged, what the host
bot did and what the player saw, told on one clock (seconds from the game's
start) as text and drawn as a picture.

    /usr/bin/python3 tools/timeline/timeline.py RUN_FOLDER OUT_FOLDER

RUN_FOLDER holds the demo's stamped records (tools/timeline/stamp.py):
game.txt (the game's output), hostbot.txt (the host bot's) and
reconnect.txt (the module's Reconnect.log). OUT_FOLDER gets timeline.txt
(also printed), timeline.svg and timeline.png. Exits 1 when a record is
missing or holds no game.
"""
import os
import re
import sys

LOG_STAMP = re.compile(r"^\[[A-Z][a-z]{2} [A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d \d{4}\] ")

# What the module logs when the link breaks, and the kind of break it names.
BREAK_KINDS = [
    ("Disconnected from remote server due to socket error", "socket error"),
    ("Disconnected from remote server due to ", "silence"),
    ("Disconnected from remote server", "closed"),
]
# Seconds a host bot's fault line may come after the proxy's line about the
# break it caused.
FAULT_LATENESS = 1.0
FAULT_WORDS = {
    "close": "closes the link",
    "rst": "resets the link",
    "silence": "goes silent",
    "reject": "rejects the player",
    "refuse-resume": "refuses resumes",
    "drop-resume": "drops resumes",
    "lag": "shows a lag screen",
    "alert": "asks for attention",
}


class Event:
    def __init__(self, time, who, text):
        self.time = time
        self.who = who
        self.text = text


def read_stamped(path, who, strip):
    events = []
    with open(path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            stamp, _, text = line.rstrip("\r\n").partition("\t")
            try:
                time = float(stamp)
            except ValueError:
                continue
            text = text.rstrip("\r")
            if strip:
                text = strip(text)
            if text:
                events.append(Event(time, who, text))
    return events


def strip_log(text):
    return LOG_STAMP.sub("", text)


def strip_tag(tag):
    return lambda text: text[len(tag):] if text.startswith(tag) else text


def break_kind(text):
    for prefix, kind in BREAK_KINDS:
        if text.startswith(prefix):
            if kind == "silence":
                seconds = re.search(r"due to (\d+) second timeout", text)
                return "%s s of silence" % seconds.group(1) if seconds else "silence"
            return kind
    return None


def fault_words(text):
    # "fault 28:silence:20" -> "goes silent for 20 s"
    match = re.match(r"fault \d+(?:\.\d+)?:([a-z-]+)(?::(\d+))?", text)
    if not match:
        return text
    words = FAULT_WORDS.get(match.group(1), match.group(1))
    if match.group(2) and match.group(1) in ("silence", "refuse-resume", "drop-resume", "lag"):
        words += " for %s s" % match.group(2)
    return words


def plural(count, word):
    return "%d %s%s" % (count, word, "" if count == 1 else "s")


class Game:
    """The game's story, read from the three records."""

    def __init__(self, game, hostbot, log):
        self.events = sorted(game + hostbot + log, key=lambda e: e.time)
        starts = [e.time for e in hostbot if e.text == "game started"]
        starts += [e.time for e in log if e.text.startswith("Game started")]
        starts += [e.time for e in game if e.text == "game started"]
        self.start = starts[0] if starts else (self.events[0].time if self.events else 0.0)
        self.end = self.events[-1].time - self.start if self.events else 0.0
        self.breaks = []
        self.link = []  # (from, to, state): relaying, down, resuming
        self.attempts = []
        self.resumes = []
        self.chat = []
        self.faults = []
        self.gave_up = []
        replays = [int(m.group(1)) for m in
                   (re.search(r"replaying (\d+)", e.text) for e in hostbot) if m]
        # The link's states as the proxy saw them: (since, state).
        moves = []
        link_faults = []
        for e in self.events:
            t = e.time - self.start
            if e.who == "host bot" and e.text.startswith("fault "):
                self.faults.append((t, fault_words(e.text)))
                if re.match(r"fault [\d.]+:(close|rst|silence)", e.text):
                    link_faults.append(self.faults[-1])
            elif e.who == "game" and e.text.startswith("chat: "):
                self.chat.append((t, e.text[len("chat: "):]))
            elif e.who == "proxy":
                kind = break_kind(e.text)
                if e.text.startswith("Connected to remote server"):
                    moves.append((t, "relaying"))
                elif kind and self.breaks and self.breaks[-1]["resumed"] is None:
                    # An attempt that failed: still the same break.
                    moves.append((t, "down"))
                elif kind:
                    self.breaks.append({"at": t, "kind": kind, "fault": None,
                                        "attempts": 0, "resumed": None, "replayed": None})
                    moves.append((t, "down"))
                elif e.text.startswith("Attempting to reconnect"):
                    self.attempts.append(t)
                    if self.breaks:
                        self.breaks[-1]["attempts"] += 1
                elif e.text.startswith("Reconnected to remote server"):
                    moves.append((t, "resuming"))
                elif e.text.startswith("Reconnected to the game"):
                    moves.append((t, "relaying"))
                    replayed = replays[len(self.resumes)] if len(self.resumes) < len(
                        replays) else None
                    self.resumes.append((t, replayed))
                    if self.breaks:
                        self.breaks[-1]["resumed"] = t
                        self.breaks[-1]["replayed"] = replayed
                elif e.text.startswith(("Ran out of time", "Rejected by remote server")):
                    self.gave_up.append((t, e.text))
                elif e.text.startswith("Local player disconnected"):
                    moves.append((t, None))
        # Each break's cause: the latest fault of the host bot's that broke
        # the link before the proxy saw the break. Its line may be stamped a
        # moment after the proxy's, since both programs write at once.
        for brk in self.breaks:
            while link_faults and link_faults[0][0] <= brk["at"] + FAULT_LATENESS:
                brk["fault"] = link_faults.pop(0)
            if brk["fault"] and brk["fault"][0] < brk["at"]:
                # Broken at the host bot before the proxy could know.
                moves.append((brk["fault"][0], "broken, not yet noticed"))
        moves.sort(key=lambda move: move[0])
        for (since, state), (until, _) in zip(moves, moves[1:] + [(self.end, None)]):
            if state is not None and until > since:
                self.link.append((since, until, state))

    def outage(self, brk):
        began = brk["fault"][0] if brk["fault"] else brk["at"]
        # Both programs stamp at once, so a fault's line may come a moment
        # after the resume it caused: that outage is nil, not negative.
        return None if brk["resumed"] is None else max(0.0, brk["resumed"] - began)

    def text(self):
        out = ["Timeline of the game, in seconds from the game's start (one clock for "
               "the module's log, the host bot and the game)", ""]
        width = max((len(e.who) for e in self.events), default=8)
        for e in self.events:
            out.append("%9.3f  %-*s  %s" % (e.time - self.start, width, e.who, e.text))
        out += ["", "Breaks"]
        for number, brk in enumerate(self.breaks, 1):
            line = "  %d. at %.1f s: %s" % (number, brk["at"], "link " + brk["kind"]
                                             if brk["kind"] == "closed" else brk["kind"])
            if brk["fault"]:
                line += " (the host bot %s at %.1f s)" % (brk["fault"][1], brk["fault"][0])
            line += "; %s" % plural(brk["attempts"], "attempt")
            if brk["resumed"] is None:
                line += "; not resumed"
            else:
                line += "; resumed at %.1f s, outage %.1f s" % (brk["resumed"], self.outage(brk))
                if brk["replayed"] is not None:
                    line += ", %s replayed to the game" % plural(brk["replayed"], "packet")
            out.append(line)
        if not self.breaks:
            out.append("  none")
        outages = [self.outage(b) for b in self.breaks if self.outage(b) is not None]
        replayed = sum(r for _, r in self.resumes if r is not None)
        out += ["", "In all: %s, %s, longest outage %s, %s replayed to the game; the player "
                "saw %s%s" % (plural(len(self.breaks), "break"),
                              plural(len(self.resumes), "resume"),
                              "%.1f s" % max(outages) if outages else "none",
                              plural(replayed, "packet"),
                              plural(len(self.chat), "chat line"),
                              "; the module gave up: " + self.gave_up[0][1]
                              if self.gave_up else "")]
        # The module's own account, counted on its side: the packets it sent
        # the host bot again.
        out += ["The module's log: " + e.text for e in self.events
                if e.who == "proxy" and e.text.startswith("Game over:")]
        return "\n".join(out) + "\n"

    def draw(self, svg_path, png_path):
        import matplotlib
        matplotlib.use("Agg")
        matplotlib.rcParams["svg.fonttype"] = "none"  # text stays text
        matplotlib.rcParams["svg.hashsalt"] = "timeline"
        import matplotlib.pyplot as plt

        lanes = ["player saw (chat)", "resumes", "attempts", "breaks", "link to host bot"]
        y = {name: i for i, name in enumerate(lanes)}
        fig, ax = plt.subplots(figsize=(15, 6.5))
        colours = {"relaying": "tab:green", "broken, not yet noticed": "lightcoral",
                   "down": "tab:red", "resuming": "tab:orange"}
        for begin, end, state in self.link:
            ax.broken_barh([(begin, end - begin)], (y["link to host bot"] - 0.3, 0.6),
                           color=colours[state])
        for state, colour in colours.items():
            ax.bar(0, 0, color=colour, label="link " + state)
        for number, brk in enumerate(self.breaks, 1):
            ax.plot(brk["at"], y["breaks"], "v", color="tab:red", markersize=10)
            label = "break %d: %s" % (number, brk["kind"])
            outage = self.outage(brk)
            if outage is not None:
                label += "\noutage %.1f s" % outage
            ax.annotate(label, (brk["at"], y["breaks"]), xytext=(4, 8),
                        textcoords="offset points", fontsize=8)
            if brk["fault"]:
                ax.axvline(brk["fault"][0], color="tab:red", linestyle=":", linewidth=1)
                ax.annotate("host bot " + brk["fault"][1], (brk["fault"][0], len(lanes) - 0.45),
                            fontsize=7, color="tab:red", rotation=0)
        for t in self.attempts:
            ax.plot(t, y["attempts"], "|", color="tab:blue", markersize=16, markeredgewidth=2)
        for brk in self.breaks:
            if brk["attempts"]:
                ax.annotate(plural(brk["attempts"], "attempt"), (brk["at"], y["attempts"]),
                            xytext=(4, 8), textcoords="offset points", fontsize=8)
        for t, replayed in self.resumes:
            ax.plot(t, y["resumes"], "^", color="tab:green", markersize=10)
            ax.annotate("resumed" + ("" if replayed is None else ", %d replayed" % replayed),
                        (t, y["resumes"]), xytext=(4, 8), textcoords="offset points",
                        fontsize=8)
        for index, (t, words) in enumerate(self.chat):
            ax.plot(t, y["player saw (chat)"], "o", color="tab:purple", markersize=5)
            ax.annotate(words if len(words) <= 40 else words[:37] + "...",
                        (t, y["player saw (chat)"]), xytext=(3, -12 - 9 * (index % 3)),
                        textcoords="offset points", fontsize=6.5, color="tab:purple")
        for t, words in self.gave_up:
            ax.plot(t, y["breaks"], "X", color="black", markersize=10)
            ax.annotate(words, (t, y["breaks"]), xytext=(4, -14), textcoords="offset points",
                        fontsize=8)
        ax.set_yticks(range(len(lanes)))
        ax.set_yticklabels(lanes)
        ax.set_ylim(-1.2, len(lanes) - 0.2)
        ax.set_xlim(min([0.0] + [b for b, _, _ in self.link]) - 1, self.end + 2)
        ax.set_xlabel("seconds from the game's start")
        outages = [self.outage(b) for b in self.breaks if self.outage(b) is not None]
        ax.set_title("The game through the proxy: %s, %s%s" % (
            plural(len(self.breaks), "break"), plural(len(self.resumes), "resume"),
            ", longest outage %.1f s" % max(outages) if outages else ""))
        ax.grid(axis="x", linestyle=":", linewidth=0.5)
        ax.legend(loc="upper left", bbox_to_anchor=(1.0, 1.0), fontsize=8)
        fig.tight_layout()
        fig.savefig(svg_path, metadata={"Date": None})
        fig.savefig(png_path, dpi=100)
        plt.close(fig)


def main(argv):
    if len(argv) != 3 or argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(argv) == 2 else 2
    run, out = argv[1], argv[2]
    records = {}
    for name in ("game", "hostbot", "reconnect"):
        path = os.path.join(run, name + ".txt")
        if not os.path.exists(path):
            print("timeline: no %s" % path, file=sys.stderr)
            return 1
        records[name] = path
    game = Game(read_stamped(records["game"], "game", strip_tag("[game] ")),
                read_stamped(records["hostbot"], "host bot", strip_tag("[hostbot] ")),
                read_stamped(records["reconnect"], "proxy", strip_log))
    if not game.events:
        print("timeline: the records hold no game", file=sys.stderr)
        return 1
    os.makedirs(out, exist_ok=True)
    text = game.text()
    with open(os.path.join(out, "timeline.txt"), "w", encoding="utf-8") as file:
        file.write(text)
    sys.stdout.write(text)
    game.draw(os.path.join(out, "timeline.svg"), os.path.join(out, "timeline.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
