#include "tests/program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

long long nowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

}  // namespace

std::string makeTempDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelk-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

void removeDirectory(const std::string& directory) {
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

namespace {

// Runs program in directory; with uid and gid not -1, under those ids.
ProgramRun runProgramFile(const char* program, int uid, int gid, const std::string& directory,
                          const std::string& input, int deadlineMs) {
  ProgramRun run;
  std::string inputDirectory = makeTempDirectory();
  std::string inputPath = inputDirectory + "/input";
  writeFileBytes(inputPath, input);
  int outputPipe[2];
  if (pipe(outputPipe) != 0) return run;
  pid_t child = fork();
  if (child == 0) {
    int in = open(inputPath.c_str(), O_RDONLY);
    dup2(in, STDIN_FILENO);
    dup2(outputPipe[1], STDOUT_FILENO);
    close(outputPipe[0]);
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (uid != -1 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
      _exit(125);
    }
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(outputPipe[1]);
  long long deadline = nowMs() + deadlineMs;
  char buffer[4096];
  for (;;) {
    long long left = deadline - nowMs();
    if (left <= 0) {
      run.timedOut = true;
      kill(child, SIGKILL);
      break;
    }
    struct pollfd output = {outputPipe[0], POLLIN, 0};
    if (poll(&output, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t got = read(outputPipe[0], buffer, sizeof buffer);
    if (got <= 0) break;
    run.output.append(buffer, got);
  }
  close(outputPipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!run.timedOut && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  removeDirectory(inputDirectory);
  return run;
}

}  // namespace

ProgramRun runProgram(const std::string& directory, const std::string& input, int deadlineMs) {
  return runProgramFile(SETUP_BINARY, -1, -1, directory, input, deadlineMs);
}

ProgramRun runProgramAs(const std::string& program, int uid, int gid,
                        const std::string& directory, const std::string& input, int deadlineMs) {
  return runProgramFile(program.c_str(), uid, gid, directory, input, deadlineMs);
}
