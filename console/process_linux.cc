// The process's services on Linux, under every Linux console: the signals
// that end the program, held through a save and made to put the terminal
// back first, the stop and the continue, the tone, the wait, and standard
// input and output at the system's level (console/process_io.h,
// console/linux_io.h).
#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "console/console.h"
#include "console/linux_io.h"

namespace {

// The Linux console's tone: the PC timer's clock over the frequency gives the
// period, and the beep's duration rides in the upper half, so the tone stops
// by itself even when a signal ends the program in the middle of a beep.

// Every signal whose default action ends the program, taken from the
// system's own numbering (up to the last real-time signal): all but those
// that stop or continue it or are ignored by default, and the two that
// cannot be caught. Each one restores the terminal first; all but the faults
// wait while the settings file is being replaced. A fault (SEGV, BUS, FPE,
// ILL) cannot wait: held, the kernel would end the program at once, without
// restoring the terminal. SIGPIPE and SIGXFSZ are ignored (see
// startLinuxConsole), and those the C library keeps for its threads cannot be
// caught or held.
bool endsTheProgram(int signalNumber) {
  switch (signalNumber) {
    case SIGKILL: case SIGSTOP: case SIGTSTP: case SIGTTIN: case SIGTTOU:
    case SIGCONT: case SIGCHLD: case SIGURG: case SIGWINCH:
      return false;
    default:
      return true;
  }
}

bool isFault(int signalNumber) {
  return signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGFPE ||
         signalNumber == SIGILL;
}

bool outputGone = false;  // the reader of standard output has closed it
sigset_t maskBeforeHold;
struct termios foundMode;
struct termios appliedMode;
volatile sig_atomic_t modeApplied = 0;  // the terminal is not as found
int bellFd = -2;  // the controlling terminal, opened at the first beep; -1: none

void setTerminal(const struct termios& mode) {
  while (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0 && errno == EINTR) {
  }
}

void onFatalSignal(int signalNumber) {
  restoreTerminalMode();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);  // delivered as soon as this handler returns
}

// Async-signal-safe: the mode of the read under way, after a stop.
void reapplyMode() {
  if (modeApplied) setTerminal(appliedMode);
}

void setAction(int signalNumber, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;  // a key wait goes on after fg
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
}

void onStopSignal(int) {
  int savedErrno = errno;
  restoreTerminalMode();
  setAction(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stops here until fg
  setAction(SIGTSTP, onStopSignal);
  // Also when nothing stopped: in an orphaned process group the kernel drops
  // the stop, and no SIGCONT would bring the key mode back.
  reapplyMode();
  errno = savedErrno;
}

void onContinue(int) {
  int savedErrno = errno;
  reapplyMode();
  errno = savedErrno;
}

// A signal that was ignored when the program started stays ignored: under
// nohup a hangup must not end it, nor Ctrl-C a job started in the background.
void installHandler(int signalNumber, void (*handler)(int)) {
  struct sigaction found;
  if (sigaction(signalNumber, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) return;
  setAction(signalNumber, handler);
}

void endConsole() {
  flushOutput();
  restoreTerminalMode();
}

// A descriptor 0, 1 or 2 left closed by whoever started the program would be
// taken by the first file it opens (the terminal for the bell, the settings
// file), and the dialogue would go there. Each closed one is opened on
// /dev/null first, in order, since open takes the lowest free descriptor.
// One poll tells all three apart: a closed descriptor answers POLLNVAL.
void openClosedStandardDescriptors() {
  struct pollfd standard[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  while (poll(standard, 3, 0) < 0 && errno == EINTR) {
  }
  for (const struct pollfd& descriptor : standard) {
    if ((descriptor.revents & POLLNVAL) == 0) continue;
    int fd = open("/dev/null", O_RDWR);
    // Not where it belongs (already taken): let it go again.
    if (fd >= 0 && fd != descriptor.fd) close(fd);
  }
}

}  // namespace

bool startLinuxConsole(struct termios* found) {
  openClosedStandardDescriptors();
  bool inputIsTerminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &foundMode) == 0;
  atexit(endConsole);
  // A reader that stops reading (| head) must not end a session before it
  // saves: the write fails with EPIPE instead, and nobody needs to hear of it.
  signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit (ulimit -f) a write fails with EFBIG instead
  // of ending the program, so that a save there is reported as failed.
  signal(SIGXFSZ, SIG_IGN);
  if (!inputIsTerminal) return false;
  *found = foundMode;
  for (int signalNumber = 1; signalNumber <= SIGRTMAX; ++signalNumber) {
    if (endsTheProgram(signalNumber)) installHandler(signalNumber, onFatalSignal);
  }
  installHandler(SIGTSTP, onStopSignal);
  installHandler(SIGCONT, onContinue);
  return true;
}

void applyTerminalMode(const struct termios& mode) {
  appliedMode = mode;
  modeApplied = 1;
  setTerminal(mode);
}

struct termios singleKeyMode(const struct termios& found) {
  struct termios mode = found;
  mode.c_lflag |= ISIG;
  mode.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  mode.c_iflag &= ~(ICRNL | INLCR | IGNCR);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

void restoreTerminalMode() {
  if (modeApplied) setTerminal(foundMode);
}

bool inputArrivesWithin(int ms) {
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  int ready;
  while ((ready = poll(&input, 1, ms)) < 0 && errno == EINTR) {
  }
  return ready > 0;
}

int readStandardInput(char* buf, int size) {
  for (;;) {
    ssize_t got = read(STDIN_FILENO, buf, size);
    if (got >= 0) return static_cast<int>(got);
    if (errno == EINTR) continue;
    // Standard input left non-blocking by whoever opened it: wait, do not
    // take "nothing yet" for the end of input.
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, -1) < 0 && errno != EINTR) return -1;
  }
}

void writeStandardOutput(const char* data, int size) {
  while (size > 0 && !outputGone) {
    ssize_t written = write(STDOUT_FILENO, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EPIPE) outputGone = true;  // for good: no reader comes back
    if (written <= 0) return;
    data += written;
    size -= static_cast<int>(written);
  }
}

void holdInterrupts() {
  sigset_t held;
  sigemptyset(&held);
  for (int signalNumber = 1; signalNumber <= SIGRTMAX; ++signalNumber) {
    if (endsTheProgram(signalNumber) && !isFault(signalNumber)) sigaddset(&held, signalNumber);
  }
  sigprocmask(SIG_BLOCK, &held, &maskBeforeHold);
}

// A signal that came meanwhile acts here, through its handler as ever.
void releaseInterrupts() { sigprocmask(SIG_SETMASK, &maskBeforeHold, nullptr); }

void startTone(int hertz) {
  flushOutput();
  if (bellFd == -2) bellFd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  // A job in the background stays quiet: under stty tostop its write to the
  // terminal would stop it.
  if (bellFd < 0 || tcgetpgrp(bellFd) != getpgrp()) return;
  if (ioctl(bellFd, KDMKTONE, (kBeepMs << 16) | (kPcTimerClockHz / hertz)) == 0) return;
  // Held, SIGTTOU cannot stop a job sent to the background since the check:
  // the kernel lets the write through instead.
  sigset_t ttou, before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &before);
  while (write(bellFd, "\a", 1) < 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void waitMilliseconds(int ms) {
  struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void stopTone() {
  if (bellFd >= 0) ioctl(bellFd, KDMKTONE, 0);
}
