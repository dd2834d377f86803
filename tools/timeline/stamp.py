"""Copies standard input to standard output, each line behind the moment it
arrived: seconds on the machine's monotonic clock, a tab, then the line. The
demo puts its programs' output and the module's log through it, so that all
of them are told on one clock.

    program | /usr/bin/python3 tools/timeline/stamp.py > stamped.txt
"""
import sys
import time


def main():
    for line in sys.stdin:
        now = time.clock_gettime(time.CLOCK_MONOTONIC)
        sys.stdout.write("%.3f\t%s" % (now, line if line.endswith("\n") else line + "\n"))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
