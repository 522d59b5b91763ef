/* Runs two programs in turns, each run in a fresh empty directory with
 * standard input from a script file and standard output to /dev/null, and
 * prints for each program the median wall time of one run in nanoseconds and
 * the median peak resident memory in KiB:
 *
 *   race RUNS SCRIPT PROGRAM_A PROGRAM_B [FOLDER [SEED]]
 *     ->   "A_ns A_kib B_ns B_kib"
 *
 * Given FOLDER, every run takes place there instead (a folder of many files,
 * which is too slow to make anew for each run), and before each run the
 * settings file is taken away again: ZELK.ENV and zelk.env removed, and
 * with SEED given, a copy of SEED made zelk.env. Both programs must leave
 * nothing else behind there.
 *
 * The clock starts when the child, already in its directory and with its
 * files in place, is released to exec the program, so the cost of fork and
 * of the setup is in neither figure.
 *
 * Peak memory is read from /proc/PID/status (VmHWM) while the program stops
 * on its way out under ptrace, in runs of their own that are not timed. The
 * peak that wait4 reports is no use for a program of about a megabyte: the
 * kernel keeps its resident counts per processor and reports them in steps
 * of 32 pages, so two programs a few pages apart may differ by 128 KiB or
 * not at all. Where ptrace is not allowed, that figure is all there is. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static void fail(const char* what) {
  perror(what);
  exit(2);
}

static long long nowNs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* VmHWM of a process, in KiB; -1 when it cannot be read. */
static long peakKib(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* status = fopen(path, "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, status)) {
    if (strncmp(line, "VmHWM:", 6) == 0) kib = atol(line + 6);
  }
  fclose(status);
  return kib;
}

static void checkExit(const char* program, const char* script, int status) {
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "race: %s failed on %s (status %d)\n", program, script, status);
    exit(2);
  }
}

/* The shared folder of the runs, or NULL for a fresh one each run. */
static const char* sharedFolder;
static const char* seedFile;

static void joinPath(char* path, size_t size, const char* folder, const char* name) {
  if ((size_t)snprintf(path, size, "%s/%s", folder, name) >= size) {
    fprintf(stderr, "race: path too long\n");
    exit(2);
  }
}

static void copyFile(const char* from, const char* to) {
  char bytes[4096];
  int in = open(from, O_RDONLY);
  int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) fail("copying the seed");
  ssize_t got;
  while ((got = read(in, bytes, sizeof bytes)) > 0) {
    if (write(out, bytes, got) != got) fail("copying the seed");
  }
  close(in);
  close(out);
}

static void resetSharedFolder(void) {
  char path[4096];
  joinPath(path, sizeof path, sharedFolder, "ZELK.ENV");
  unlink(path);
  joinPath(path, sizeof path, sharedFolder, "zelk.env");
  unlink(path);
  if (seedFile) copyFile(seedFile, path);
}

static long countEntries(const char* folder) {
  DIR* directory = opendir(folder);
  if (!directory) fail(folder);
  long count = 0;
  while (readdir(directory)) ++count;
  closedir(directory);
  return count;
}

/* A directory for one run: a fresh one, or the shared folder made ready. */
static void takeDirectory(char* directory) {
  if (sharedFolder) {
    resetSharedFolder();
    strcpy(directory, sharedFolder);
  } else if (!mkdtemp(directory)) {
    fail("mkdtemp");
  }
}

/* The child's side of a run: in its directory, the script on standard
 * input, then the program. */
static void startChild(const char* program, const char* script, const char* directory,
                       int release, int traced) {
  int input = open(script, O_RDONLY);
  int output = open("/dev/null", O_WRONLY);
  if (input < 0 || output < 0 || chdir(directory) != 0) _exit(126);
  dup2(input, 0);
  dup2(output, 1);
  close(input);
  close(output);
  /* The same addresses every run, so that peak memory does not vary with
   * where the stack and the libraries happen to land. */
  personality(ADDR_NO_RANDOMIZE);
  if (release >= 0) {
    char go;
    if (read(release, &go, 1) != 1) _exit(126);
    close(release);
  }
  if (traced && ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) _exit(125);
  execl(program, program, (char*)NULL);
  _exit(127);
}

static void removeDirectory(const char* directory) {
  if (sharedFolder) return;
  if (rmdir(directory) != 0) fail("rmdir: the program left a file behind");
}

/* One timed run; returns its wall time. */
static long long timeOnce(const char* program, const char* script) {
  char directory[4096] = "/tmp/zelk-bench-XXXXXX";
  takeDirectory(directory);
  int release[2];
  if (pipe(release) != 0) fail("pipe");
  pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    close(release[1]);
    startChild(program, script, directory, release[0], 0);
  }
  close(release[0]);
  long long start = nowNs();
  if (write(release[1], "g", 1) != 1) fail("write");
  int status;
  if (waitpid(child, &status, 0) != child) fail("waitpid");
  long long elapsed = nowNs() - start;
  close(release[1]);
  checkExit(program, script, status);
  removeDirectory(directory);
  return elapsed;
}

/* One run under ptrace, stopped on its way out to read its peak; gives the
 * peak in KiB. */
static long measureOnce(const char* program, const char* script) {
  static int warned;
  char directory[4096] = "/tmp/zelk-bench-XXXXXX";
  takeDirectory(directory);
  pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) startChild(program, script, directory, -1, 1);
  long kib = -1;
  int status;
  struct rusage usage;
  for (;;) {
    if (wait4(child, &status, 0, &usage) != child) fail("wait4");
    if (!WIFSTOPPED(status)) break;
    int event = status >> 16;
    int signal = WSTOPSIG(status);
    if (signal == SIGTRAP && event == 0 && kib < 0) {
      /* Stopped after the exec: from now on, stop on the way out. */
      if (ptrace(PTRACE_SETOPTIONS, child, NULL, (void*)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)))
        fail("ptrace");
      signal = 0;
    } else if (event == PTRACE_EVENT_EXIT) {
      kib = peakKib(child);
      signal = 0;
    }
    ptrace(PTRACE_CONT, child, NULL, (void*)(long)signal);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 125) {
    if (!warned) {
      fprintf(stderr, "race: ptrace is not allowed here: peak memory is the kernel's coarse count\n");
      warned = 1;
    }
    status = 0;
    pid_t again = fork();
    if (again < 0) fail("fork");
    if (again == 0) startChild(program, script, directory, -1, 0);
    if (wait4(again, &status, 0, &usage) != again) fail("wait4");
    kib = -1;
  }
  checkExit(program, script, status);
  removeDirectory(directory);
  return kib >= 0 ? kib : usage.ru_maxrss;
}

static int compareLongLong(const void* a, const void* b) {
  long long x = *(const long long*)a, y = *(const long long*)b;
  return (x > y) - (x < y);
}

static long long median(long long* values, int count) {
  qsort(values, count, sizeof *values, compareLongLong);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

int main(int argc, char** argv) {
  if (argc < 5 || argc > 7 || atoi(argv[1]) < 1) {
    fprintf(stderr, "usage: race RUNS SCRIPT PROGRAM_A PROGRAM_B [FOLDER [SEED]]\n");
    return 2;
  }
  int runs = atoi(argv[1]);
  /* Peak memory barely varies with the same addresses every run. */
  int memoryRuns = runs < 5 ? runs : 5;
  /* Each run starts in a directory of its own: the paths must not depend on
   * the one this was started in. */
  for (int a = 2; a < argc; ++a) {
    char* absolute = realpath(argv[a], NULL);
    if (!absolute) fail(argv[a]);
    argv[a] = absolute;
  }
  long entries = 0;
  if (argc > 5) {
    sharedFolder = argv[5];
    seedFile = argc > 6 ? argv[6] : NULL;
    resetSharedFolder();
    entries = countEntries(sharedFolder);
  }
  long long* times[2];
  long long* memory[2];
  for (int p = 0; p < 2; ++p) {
    times[p] = malloc(runs * sizeof(long long));
    memory[p] = malloc(runs * sizeof(long long));
    if (!times[p] || !memory[p]) fail("malloc");
  }
  /* One run of each to warm the caches, then the measured ones in turns,
   * the order swapped every round so that neither always runs second. */
  timeOnce(argv[3], argv[2]);
  timeOnce(argv[4], argv[2]);
  for (int i = 0; i < runs; ++i) {
    for (int k = 0; k < 2; ++k) {
      int p = (i + k) % 2;
      times[p][i] = timeOnce(argv[3 + p], argv[2]);
    }
  }
  for (int i = 0; i < memoryRuns; ++i) {
    for (int p = 0; p < 2; ++p) memory[p][i] = measureOnce(argv[3 + p], argv[2]);
  }
  if (sharedFolder) {
    resetSharedFolder();
    if (countEntries(sharedFolder) != entries) {
      fprintf(stderr, "race: a program left a file behind in %s\n", sharedFolder);
      return 2;
    }
  }
  printf("%lld %lld %lld %lld\n", median(times[0], runs), median(memory[0], memoryRuns),
         median(times[1], runs), median(memory[1], memoryRuns));
  return 0;
}
