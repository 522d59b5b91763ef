#!/usr/bin/env python3
"""Runs a command at a pseudo-terminal of its own, as an operator at a terminal
would: for each pair of arguments before "--", waits until the screen shows the
first after what the last wait found, and the terminal is in the mode that its
prefix names, "key:" (single keys, no echo) or "line:" (the terminal's own line
editing), so that the program cannot drop what comes next as typeahead; then
types the second, with \\r and \\n escapes undone. Prints what the screen
showed, and ends with the command's exit status, 128 plus the signal's number
when a signal ended it, or 124 when a wait passed its deadline (the command is
killed then).

    .ci/at_terminal.py 'line:change : ' '2\\r' 'line:to 7> : ' '7\\r' -- zelk-setup
"""
import codecs
import os
import pty
import select
import signal
import sys
import termios
import time

DEADLINE_SECONDS = 10


def main(arguments):
    split = arguments.index("--")
    steps = []
    for i in range(0, split, 2):
        mode, text = arguments[i].split(":", 1)
        steps.append((mode == "key", text.encode(),
                      codecs.decode(arguments[i + 1], "unicode_escape").encode()))
    command = arguments[split + 1:]
    pid, terminal = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    screen = b""
    closed = False

    # Reads what the screen shows until found() or the terminal is closed
    # (EIO, once the last holder of it has ended); False at the deadline.
    def read_until(found):
        nonlocal screen, closed
        deadline = time.monotonic() + DEADLINE_SECONDS
        while not found() and not closed:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([terminal], [], [], left)[0]:
                return False
            try:
                data = os.read(terminal, 4096)
            except OSError:
                data = b""
            closed = not data
            screen += data
        return True

    def give_up(what):
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        sys.stdout.buffer.write(screen)
        print("\n%s within %d s" % (what, DEADLINE_SECONDS), file=sys.stderr)
        return 124

    def key_mode():
        return not termios.tcgetattr(terminal)[3] & termios.ICANON

    seen = 0
    for want_keys, text, keys in steps:
        if not read_until(lambda: screen.find(text, seen) >= 0) or screen.find(text, seen) < 0:
            return give_up("no %r on the screen" % text)
        seen = screen.find(text, seen) + len(text)
        deadline = time.monotonic() + DEADLINE_SECONDS
        while key_mode() != want_keys:
            if closed or time.monotonic() > deadline:
                return give_up("no %s mode after %r" % ("key" if want_keys else "line", text))
            select.select([], [], [], 0.002)
        os.write(terminal, keys)
    if not read_until(lambda: False):
        return give_up("no end")
    _, status = os.waitpid(pid, 0)
    sys.stdout.buffer.write(screen)
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
