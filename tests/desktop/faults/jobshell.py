"""A shell's job control, as much as the fault tests need of it.

Run on a terminal as its session leader (the rig's terminal runs are), it
starts a command as a job in a process group of its own, in the foreground
of the terminal or, with --background, behind it. When the job stops on
Ctrl+Z (SIGTSTP) it takes the terminal back and continues the job in the
background, as `bg` does; a job stopped by anything else stays stopped, as
a shell leaves it. Each event is a line in EVENTS: "job PID", "stopped SIG",
"bg", "exit STATUS". It ends with the job's status as a shell gives it
(128 + N when signal N ended the job).

    jobshell.py [--background] EVENTS COMMAND [ARGS...]
"""

import os
import signal
import sys


def main(argv):
    background = argv[1:2] == ["--background"]
    again_in_front = argv[1:2] == ["--fg"]
    if background or again_in_front:
        argv = argv[1:]
    events = open(argv[1], "a", buffering=1)
    command = argv[2:]
    # A shell ignores it, so that it may hand the terminal around from
    # behind.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        if not background:
            os.tcsetpgrp(0, os.getpid())
        # What Python ignores for itself is the job's to have by default.
        for sig in (signal.SIGTTOU, signal.SIGPIPE, signal.SIGXFSZ):
            signal.signal(sig, signal.SIG_DFL)
        os.execv(command[0], command)
    try:
        os.setpgid(pid, pid)
    except PermissionError:
        pass  # the job has done it and gone on to exec
    if not background:
        os.tcsetpgrp(0, pid)
    events.write("job %d\n" % pid)

    def end_with_the_job(*_):
        # The rig ends this helper with SIGTERM: the job goes with it.
        for sig in (signal.SIGTERM, signal.SIGCONT):
            try:
                os.killpg(pid, sig)
            except ProcessLookupError:
                pass
        os._exit(143)

    signal.signal(signal.SIGTERM, end_with_the_job)
    while True:
        _, status = os.waitpid(pid, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            os.tcsetpgrp(0, os.getpgrp())
            events.write("stopped %d\n" % os.WSTOPSIG(status))
            if os.WSTOPSIG(status) == signal.SIGTSTP:
                if again_in_front:
                    os.tcsetpgrp(0, pid)
                os.killpg(pid, signal.SIGCONT)
                events.write("fg\n" if again_in_front else "bg\n")
            continue
        code = os.waitstatus_to_exitcode(status)
        events.write("exit %d\n" % code)
        return code if code >= 0 else 128 - code


if __name__ == "__main__":
    sys.exit(main(sys.argv))
