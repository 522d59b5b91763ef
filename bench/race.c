/* Runs two programs in turns, each run in a fresh empty directory with
 * standard input from a script file and standard output to /dev/null, and
 * prints for each program the median wall time of one run in nanoseconds and
 * the median peak resident memory in KiB:
 *
 *   race RUNS SCRIPT PROGRAM_A PROGRAM_B   ->   "A_ns A_kib B_ns B_kib"
 *
 * The clock starts when the child, already in its directory and with its
 * files in place, is released to exec the program, so the cost of fork and
 * of the setup is in neither figure. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/personality.h>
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

/* One run; returns its wall time, and its peak memory through kib. */
static long long runOnce(const char* program, const char* script, long* kib) {
  char directory[] = "/tmp/zelk-bench-XXXXXX";
  if (!mkdtemp(directory)) fail("mkdtemp");
  int release[2];
  if (pipe(release) != 0) fail("pipe");
  pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    close(release[1]);
    int input = open(script, O_RDONLY);
    int output = open("/dev/null", O_WRONLY);
    if (input < 0 || output < 0 || chdir(directory) != 0) _exit(126);
    dup2(input, 0);
    dup2(output, 1);
    close(input);
    close(output);
    /* The same addresses every run, so that peak memory does not vary
     * with where the stack and the libraries happen to land. */
    personality(ADDR_NO_RANDOMIZE);
    char go;
    if (read(release[0], &go, 1) != 1) _exit(126);
    close(release[0]);
    execl(program, program, (char*)NULL);
    _exit(127);
  }
  close(release[0]);
  long long start = nowNs();
  if (write(release[1], "g", 1) != 1) fail("write");
  int status;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) fail("wait4");
  long long elapsed = nowNs() - start;
  close(release[1]);
  int left = rmdir(directory);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "race: %s failed on %s (status %d)\n", program, script, status);
    exit(2);
  }
  if (left != 0) fail("rmdir: the program left a file behind");
  *kib = usage.ru_maxrss;
  return elapsed;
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
  if (argc != 5 || atoi(argv[1]) < 1) {
    fprintf(stderr, "usage: race RUNS SCRIPT PROGRAM_A PROGRAM_B\n");
    return 2;
  }
  int runs = atoi(argv[1]);
  /* Each run starts in a directory of its own: the paths must not depend on
   * the one this was started in. */
  for (int a = 2; a < 5; ++a) {
    char* absolute = realpath(argv[a], NULL);
    if (!absolute) fail(argv[a]);
    argv[a] = absolute;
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
  long kib;
  runOnce(argv[3], argv[2], &kib);
  runOnce(argv[4], argv[2], &kib);
  for (int i = 0; i < runs; ++i) {
    for (int k = 0; k < 2; ++k) {
      int p = (i + k) % 2;
      times[p][i] = runOnce(argv[3 + p], argv[2], &kib);
      memory[p][i] = kib;
    }
  }
  printf("%lld %lld %lld %lld\n", median(times[0], runs), median(memory[0], runs),
         median(times[1], runs), median(memory[1], runs));
  return 0;
}
