/*
 * Starts child processes and runs one poll loop that feeds, reads and reaps them. runCommand forks
 * a tool and hands its output pipe to awaitChild, which takes turns checking for the child's exit,
 * checking the deadline and moving bytes. The feed, the hold on input and both descriptors live in
 * awaitChild's own copy of the pipes, which the output callback may change between reads.
 * shellCommand stands apart: it goes through popen and has no deadline.
 */
#include "tests/processes.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

long long nowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

std::string shellQuoted(const std::string& text) {
  // A quote inside the text closes the word, adds an escaped quote and opens it again: it's
  // becomes 'it'\''s'.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int shellCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ChildRun awaitChild(pid_t child, ChildPipes pipes, int deadlineMs) {
  ChildRun run;
  // A child that stops reading fails the feed instead of ending the tests.
  if (pipes.input >= 0) signal(SIGPIPE, SIG_IGN);
  // Neither a read nor a write may block, or the loop would not get back to its deadline check.
  if (pipes.output >= 0) fcntl(pipes.output, F_SETFL, O_NONBLOCK);
  if (pipes.input >= 0) fcntl(pipes.input, F_SETFL, O_NONBLOCK);
  std::string::size_type fed = 0;
  auto closeInputWhenFed = [&]() {
    if (pipes.input < 0 || pipes.holdInput || fed < pipes.feed.size()) return;
    close(pipes.input);
    pipes.input = -1;
  };
  auto closeOutput = [&]() {
    close(pipes.output);
    pipes.output = -1;
  };
  // What has come, without waiting; false once the output has ended.
  auto readOutput = [&]() {
    char buffer[4096];
    for (;;) {
      ssize_t got = read(pipes.output, buffer, sizeof buffer);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
      if (got <= 0) return false;
      run.output.append(buffer, got);
      if (pipes.onOutput && !pipes.onOutput(run.output, pipes)) return false;
      // The callback may have let go of the input without adding to the feed; no write would
      // follow to close it.
      closeInputWhenFed();
    }
  };
  closeInputWhenFed();
  long long deadline = nowMs() + deadlineMs;
  int status = 0;
  bool ended = false;
  while (!ended) {
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      // The pipe can still hold what the child wrote just before it ended.
      if (pipes.output >= 0) readOutput();
      break;
    }
    long long left = deadline - nowMs();
    if (left <= 0) {
      run.timedOut = true;
      kill(child, SIGKILL);
      // Reaps the killed child; ended stays false, so exitStatus remains -1.
      waitpid(child, &status, 0);
      break;
    }
    // poll skips a negative descriptor. An input with nothing left to feed is left out, as its
    // constant readiness would make the loop spin.
    struct pollfd streams[2] = {{pipes.output, POLLIN, 0},
                                {fed < pipes.feed.size() ? pipes.input : -1, POLLOUT, 0}};
    // Short waits, so that an end is seen soon after the output ends, or
    // while a process of the child's own still holds the output open.
    long long wait = pipes.output < 0 && streams[1].fd < 0 ? 2 : 20;
    if (poll(streams, 2, static_cast<int>(left < wait ? left : wait)) <= 0) continue;
    if (streams[1].revents != 0) {
      ssize_t n = write(pipes.input, pipes.feed.data() + fed, pipes.feed.size() - fed);
      if (n > 0) fed += n;
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        fed = pipes.feed.size();  // it reads no more
        pipes.holdInput = false;
      }
      closeInputWhenFed();
    }
    // Any event counts, since a hang-up may come without POLLIN and only a read shows the end.
    if (streams[0].revents != 0 && !readOutput()) closeOutput();
  }
  if (pipes.input >= 0) close(pipes.input);
  if (pipes.output >= 0) close(pipes.output);
  if (ended && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  return run;
}

ChildRun runCommand(const Command& command) {
  int output[2];
  if (pipe(output) != 0) return ChildRun();
  pid_t child = fork();
  if (child == 0) {
    int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    dup2(command.keepErrors ? output[1] : nothing, STDERR_FILENO);
    close(output[0]);
    signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever the tests ignore
    if (!command.directory.empty() && chdir(command.directory.c_str()) != 0) _exit(126);
    for (const std::string& variable : command.environment) {
      // Splits at the first equals sign, so A=b=c sets A to b=c.
      std::string::size_type equals = variable.find('=');
      setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
    }
    std::vector<char*> argv;
    for (const std::string& argument : command.argv)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held this write end, the output would never reach its end.
  close(output[1]);
  ChildPipes pipes;
  pipes.output = output[0];
  return awaitChild(child, pipes, command.deadlineMs);
}
