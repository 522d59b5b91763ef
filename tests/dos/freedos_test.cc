// ZELKSET.COM on a real DOS kernel: FreeDOS booted in QEMU from a copy of a
// boot floppy, with the program and its settings on a second floppy, B:, and
// its input and output in files on the boot floppy, A:. The FreeDOS kernel
// writes a new file's directory entry and size before its data and its FAT,
// and raises critical errors through int 24h, which DOSBox's own DOS never
// does; so the save is tried here with the power cut before each of its
// writes to B:.
//
// Every write that QEMU makes to B: is recorded (tests/dos/freedos_disk_writes.cc),
// so that the image that a cut before any one of them leaves is built again
// from the image before and the writes ahead of the cut. A fresh boot starts
// the program on it (and is itself cut before each of its writes), and a last
// boot starts it once more and then writes and deletes a file of its own, as
// the operator's next work would. Every cut must end with ZELK.ENV holding the
// old or the new settings, no other file changed or left, and a file system in
// which fsck.fat finds no file on a free or shared cluster.
//
// Needs qemu-system-i386, mtools and dosfstools (.ci/freedos.sh installs
// them) and the boot floppy, shared/freedos/freedos722.img beside the
// checkout; without them the tests skip and say so. ZELK_FREEDOS_JOBS says
// how many boots run at once, 4 unless it is set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/dos/fat_check.h"
#include "tests/processes.h"
#include "tests/program_runner.h"
#include "tests/sample_files.h"
#include "tests/screens.h"

namespace {

constexpr int kToolDeadlineMs = 20000;
constexpr int kBootDeadlineMs = 30000;  // a boot takes about half a second
constexpr int kBootAttempts = 2;
constexpr int kSectorSize = 512;
constexpr int kClusters = 2847;  // of a 1.44 MB floppy as mkfs.fat makes it

const std::string kStartInput = "6\n";  // to Quit at once: what a start shows

// The base address set to base, then a save.
std::string saveInput(const std::string& base) { return "1\n" + base + "\n\n6\ny\n"; }

// A folder of its own for one piece of work, removed with it.
struct WorkFolder {
  WorkFolder() : path(makeTempDirectory()) {}
  ~WorkFolder() { removeDirectory(path); }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::string path;
};

// A tool of this machine by its name, looked for in PATH and in the folders
// of system tools that a user's PATH may lack; "" when there is none.
std::string toolPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::istringstream folders(std::string(path ? path : "") + ":/usr/sbin:/sbin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string candidate = folder + "/" + name;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

struct ToolRun {
  int status = -1;  // -1: not started, killed at its deadline or by a signal
  std::string output;
};

// Runs argv, its first word a tool's name, with standard input from
// /dev/null and both output streams in the file logPath; the environment is
// this one's with the NAME=VALUE entries of extra in place of their names'.
// A run that outlasts its deadline is killed by its process id. Spawned, not
// forked as runCommand does, since the boots run on threads of their own and
// a forked child must not set variables in a copy of a busy heap.
ToolRun runTool(const std::vector<std::string>& argv, const std::string& logPath,
                const std::vector<std::string>& extra = {}, int deadlineMs = kToolDeadlineMs) {
  ToolRun run;
  std::string program = toolPath(argv[0]);
  if (program.empty()) {
    run.output = argv[0] + ": not installed";
    return run;
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> environment;
  for (const std::string& entry : extra) environment.push_back(const_cast<char*>(entry.c_str()));
  for (char** entry = environ; *entry; ++entry) {
    std::string name(*entry, strcspn(*entry, "="));
    bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& e) {
      return e.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (!replaced) environment.push_back(*entry);
  }
  environment.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t child;
  int spawned =
      posix_spawn(&child, program.c_str(), &actions, nullptr, args.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  long long deadline = nowMs() + deadlineMs;
  int status = 0;
  bool killed = false;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (nowMs() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      killed = true;
      break;
    }
    usleep(5000);
  }
  if (!killed && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.output = readFileBytes(logPath);
  if (killed) run.output += "\n(killed at its deadline of " + std::to_string(deadlineMs) + " ms)";
  return run;
}

// --- floppies -----------------------------------------------------------------

using Files = std::map<std::string, std::string>;  // name on the floppy: its bytes

// image with files added to it, in the order of their names; a name
// FOLDER/NAME makes the folder first where it is not there.
std::string withFiles(const std::string& image, const Files& files) {
  WorkFolder work;
  std::string path = work.path + "/DATA.IMG";
  std::string log = work.path + "/tool.log";
  writeFileBytes(path, image);
  std::filesystem::create_directory(work.path + "/in");
  int made = 0;
  for (const auto& [name, bytes] : files) {
    std::string::size_type slash = name.rfind('/');
    if (slash != std::string::npos) {
      runTool({"mmd", "-D", "s", "-i", path, "::" + name.substr(0, slash)}, log);
    }
    std::string source = work.path + "/in/" + std::to_string(++made);
    writeFileBytes(source, bytes);
    ToolRun copied = runTool({"mcopy", "-i", path, source, "::" + name}, log);
    EXPECT_EQ(0, copied.status) << copied.output;
  }
  return readFileBytes(path);
}

// A 1.44 MB floppy made by mkfs.fat, holding ZELKSET.COM and then files.
// Its last cluster is marked bad in both FATs, so that DOS never takes it:
// mtools cannot read a disk on which a chain leads to it.
std::string dataFloppy(const Files& files = {}) {
  WorkFolder work;
  std::string path = work.path + "/DATA.IMG";
  ToolRun made = runTool({"mkfs.fat", "-C", path, "1440"}, work.path + "/tool.log");
  EXPECT_EQ(0, made.status) << made.output;
  std::string image = readFileBytes(path);
  constexpr int kLast = kClusters + 1, kBad = 0xFF7, kFatSize = 9 * kSectorSize;
  // FAT12: an even cluster's 12 bits are the low ones of its two bytes.
  static_assert(kLast % 2 == 0);
  for (int fat : {kSectorSize, kSectorSize + kFatSize}) {
    char* entry = &image[fat + kLast * 3 / 2];
    entry[0] = static_cast<char>(kBad & 0xFF);
    entry[1] = static_cast<char>((entry[1] & 0xF0) | kBad >> 8);
  }
  return withFiles(withFiles(image, {{"ZELKSET.COM", readFileBytes(DOS_SETUP_BINARY)}}), files);
}

std::vector<std::string> namesOf(const Files& files) {
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file.first);
  return names;
}

// What a floppy holds: every file (FOLDER/NAME in a folder), and what
// fsck.fat -n says of it.
struct Floppy {
  Files files;
  int fsckStatus = -1;
  std::string fsck;
};

Floppy readFloppy(const std::string& imageBytes) {
  Floppy floppy;
  WorkFolder work;
  std::string image = work.path + "/DATA.IMG";
  writeFileBytes(image, imageBytes);
  std::string files = work.path + "/files";
  std::filesystem::create_directory(files);
  // An empty floppy makes mcopy complain, and that is all.
  runTool({"mcopy", "-s", "-n", "-i", image, "::*", files + "/"}, work.path + "/tool.log");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(files)) {
    if (!entry.is_regular_file()) continue;
    floppy.files[std::filesystem::relative(entry.path(), files).string()] =
        readFileBytes(entry.path().string());
  }
  ToolRun fsck = runTool({"fsck.fat", "-n", image}, work.path + "/tool.log");
  floppy.fsckStatus = fsck.status;
  floppy.fsck = fsck.output;
  return floppy;
}

// --- booting FreeDOS ----------------------------------------------------------

// One line of a boot's AUTOEXEC.BAT, run with B: as the current drive:
// ZELKSET.COM with input as its standard input, or a DOS command.
struct Step {
  std::string input;
  std::string command;  // empty for ZELKSET.COM
};
Step zelkset(const std::string& input) { return {input, ""}; }
Step dosCommand(const std::string& command) { return {"", command}; }

// A write of QEMU's to B:, as tests/dos/freedos_disk_writes.cc records it.
struct DiskWrite {
  uint64_t offset = 0;
  std::string bytes;
};

std::vector<DiskWrite> readWriteLog(const std::string& path) {
  std::string log = readFileBytes(path);
  std::vector<DiskWrite> writes;
  for (size_t at = 0; at + 16 <= log.size();) {
    uint64_t header[2];
    memcpy(header, log.data() + at, sizeof header);
    at += sizeof header;
    writes.push_back({header[0], log.substr(at, header[1])});
    at += header[1];
  }
  return writes;
}

// The image that a power cut before write `count` leaves.
std::string cutBefore(std::string image, const std::vector<DiskWrite>& writes, size_t count) {
  for (size_t i = 0; i < count && i < writes.size(); ++i) {
    image.replace(writes[i].offset, writes[i].bytes.size(), writes[i].bytes);
  }
  return image;
}

// Where a write went on a 1.44 MB floppy as mkfs.fat lays it out.
std::string placeOf(uint64_t offset) {
  uint64_t sector = offset / kSectorSize;
  if (sector == 0) return "the boot sector";
  if (sector <= 9) return "the FAT";
  if (sector <= 18) return "the FAT's copy";
  if (sector <= 32) return "the root folder";
  return "cluster " + std::to_string(sector - 33 + 2);
}

// The bytes of the first cluster that the FAT calls free, where DOS puts
// the next file it makes (FAT12 as mkfs.fat lays out a 1.44 MB floppy).
std::string firstFreeCluster(const std::string& image) {
  constexpr int kFat = kSectorSize, kFirstDataSector = 33;
  for (int cluster = 2; cluster < kClusters + 2; ++cluster) {
    auto byte = [&](int at) { return static_cast<unsigned char>(image[kFat + at]); };
    int at = cluster * 3 / 2;
    int entry =
        cluster % 2 ? byte(at) >> 4 | byte(at + 1) << 4 : byte(at) | (byte(at + 1) & 15) << 8;
    if (entry == 0) {
      return image.substr((kFirstDataSector + cluster - 2) * kSectorSize, kSectorSize);
    }
  }
  return "";
}

struct Boot {
  bool finished = false;             // through the harness's exit, in time
  std::vector<std::string> outputs;  // of each ZELKSET.COM step, LF line ends
  std::vector<int> errorLevels;      // -1 where none was written
  std::string image;                 // B: after the boot
  std::vector<DiskWrite> writes;     // QEMU's to B:, in order
  std::string log;                   // QEMU's own messages
};

// The boot floppy's CONFIG.SYS, kept short: no pause for F5 or F8 (/N), nor
// the two seconds of waiting for them (/F), no memory manager. The shell
// keeps its messages in memory (/MSG): without them, the first redirected
// ECHO after a program of AUTOEXEC.BAT writes nothing.
const char kConfigSys[] =
    "SWITCHES=/N /F\r\nFILES=20\r\nBUFFERS=20\r\nSHELL=A:\\COMMAND.COM /E:512 /MSG /P\r\n";
// mov al,0; out 0F4h,al (QEMU's isa-debug-exit device ends the machine);
// int 20h, should it not.
const char kQuitCom[] = "\xB0\x00\xE6\xF4\xCD\x20";
constexpr int kHighestErrorLevel = 9;  // and above

// The lines of AUTOEXEC.BAT after the ZELKSET.COM run numbered n that write
// its errorlevel to A:\ELn.TXT, as L and the number. IF ERRORLEVEL n holds
// for n and above: tested from the top down. (The shell opens an IF's
// redirection before it tests, and takes a digit before > for a handle,
// hence the GOTOs and the L.)
std::string errorLevelLines(const std::string& n) {
  std::string lines;
  std::string label = ":R" + n + "L";
  for (int level = kHighestErrorLevel; level >= 1; --level) {
    lines += "IF ERRORLEVEL " + std::to_string(level) + " GOTO " + label.substr(1) +
             std::to_string(level) + "\r\n";
  }
  for (int level = 0; level <= kHighestErrorLevel; ++level) {
    std::string l = std::to_string(level);
    if (level > 0) lines += label + l + "\r\n";
    lines += "ECHO L" + l + " >A:\\EL" + n + ".TXT\r\nGOTO R" + n + "END\r\n";
  }
  return lines + ":R" + n + "END\r\n";
}

// The boot floppy of a boot that runs steps: a copy of the FreeDOS one with
// CONFIG.SYS, QUIT.COM, an AUTOEXEC.BAT of the steps and the input of each
// ZELKSET.COM step, INn.TXT, made in folder; its bytes.
std::string bootFloppy(const std::vector<Step>& steps, const std::string& folder) {
  std::string bootImage = folder + "/BOOT.IMG";
  std::string in = folder + "/in";
  std::filesystem::create_directory(in);
  writeFileBytes(bootImage, readFileBytes(FREEDOS_IMAGE));
  writeFileBytes(in + "/CONFIG.SYS", kConfigSys);
  writeFileBytes(in + "/QUIT.COM", std::string(kQuitCom, sizeof kQuitCom - 1));
  std::string autoexec = "@ECHO OFF\r\nB:\r\n";
  int runs = 0;
  for (const Step& step : steps) {
    if (!step.command.empty()) {
      autoexec += step.command + "\r\n";
      continue;
    }
    std::string n = std::to_string(++runs);
    writeFileBytes(in + "/IN" + n + ".TXT", step.input);
    autoexec += "B:\\ZELKSET.COM < A:\\IN" + n + ".TXT > A:\\OUT" + n + ".TXT\r\n";
    autoexec += errorLevelLines(n);
  }
  autoexec += "A:\\QUIT.COM\r\n";
  writeFileBytes(in + "/AUTOEXEC.BAT", autoexec);
  std::vector<std::string> copy = {"mcopy", "-o", "-i", bootImage};
  for (const std::string& name : directoryEntries(in)) copy.push_back(in + "/" + name);
  copy.push_back("::/");
  ToolRun copied = runTool(copy, folder + "/tool.log");
  EXPECT_EQ(0, copied.status) << copied.output;
  return readFileBytes(bootImage);
}

// One boot of QEMU from bootImage, with dataImage as B: and each of QEMU's
// writes to it recorded in writesLog; its messages go to qemuLog.
ToolRun runQemu(const std::string& bootImage, const std::string& dataImage, bool writeProtected,
                const std::string& writesLog, const std::string& qemuLog) {
  return runTool(
      // An ISA PC, as the card sits in, starts faster than the default PCI one.
      {"qemu-system-i386", "-machine", "isapc", "-display", "none", "-nodefaults", "-nic", "none",
       "-m", "16", "-no-reboot", "-drive", "file=" + bootImage + ",if=floppy,index=0,format=raw",
       // Written through plain pwrite calls from QEMU's worker threads, which
       // the library loaded into it records.
       "-drive",
       "file=" + dataImage + ",if=floppy,index=1,format=raw,aio=threads,cache=writeback" +
           (writeProtected ? ",readonly=on" : ""),
       "-boot", "a", "-device", "isa-debug-exit,iobase=0xf4,iosize=4"},
      qemuLog,
      {std::string("LD_PRELOAD=") + WRITES_LIBRARY, "ZELK_WRITES_IMAGE=" + dataImage,
       "ZELK_WRITES_LOG=" + writesLog},
      kBootDeadlineMs);
}

// The output and errorlevel of each of the boot's ZELKSET.COM runs, as it
// left them on the boot floppy, into result.
void readRuns(const std::string& bootImage, const std::vector<Step>& steps,
              const std::string& folder, Boot* result) {
  std::string back = folder + "/back";
  std::filesystem::create_directory(back);
  runTool({"mcopy", "-n", "-i", bootImage, "::OUT*.TXT", "::EL*.TXT", back + "/"},
          folder + "/tool.log");
  auto runs = std::count_if(steps.begin(), steps.end(),
                            [](const Step& step) { return step.command.empty(); });
  for (int n = 1; n <= runs; ++n) {
    std::string number = std::to_string(n);
    result->outputs.push_back(unixLineEnds(readFileBytes(back + "/OUT" + number + ".TXT")));
    std::string level = readFileBytes(back + "/EL" + number + ".TXT");
    result->errorLevels.push_back(level.size() > 1 && level[0] == 'L' ? atoi(level.c_str() + 1)
                                                                      : -1);
  }
}

// Boots FreeDOS with image as B: and runs steps, each ZELKSET.COM step with
// its input from A:\INn.TXT and its output to A:\OUTn.TXT, its errorlevel to
// A:\ELn.TXT. B: write-protected gives the program int 24h at its first write.
Boot boot(const std::string& image, const std::vector<Step>& steps, bool writeProtected = false) {
  Boot result;
  WorkFolder work;
  std::string bootImage = work.path + "/BOOT.IMG";
  std::string dataImage = work.path + "/DATA.IMG";
  std::string writesLog = work.path + "/WRITES.LOG";
  std::string preparedBoot = bootFloppy(steps, work.path);
  // A boot is a function of the two images alone, so one that misses its
  // deadline starts once more from them: on a heavily loaded machine, one
  // boot in a few thousand did not end.
  for (int attempt = 1; attempt <= kBootAttempts && !result.finished; ++attempt) {
    writeFileBytes(bootImage, preparedBoot);
    writeFileBytes(dataImage, image);
    std::filesystem::remove(writesLog);
    ToolRun qemu =
        runQemu(bootImage, dataImage, writeProtected, writesLog, work.path + "/qemu.log");
    result.finished = qemu.status == 1;  // what the exit device makes of a 0
    result.log += "boot " + std::to_string(attempt) + ": " + qemu.output + "\n";
  }
  result.image = readFileBytes(dataImage);
  result.writes = readWriteLog(writesLog);
  readRuns(bootImage, steps, work.path, &result);
  return result;
}

// How many boots run at once: ZELK_FREEDOS_JOBS, which .ci/run sets, or 4.
// Each is a QEMU of its own, and the machine may be shared.
unsigned bootsAtOnce() {
  const char* jobs = getenv("ZELK_FREEDOS_JOBS");
  int count = jobs ? atoi(jobs) : 0;
  return count > 0 ? static_cast<unsigned>(count) : 4;
}

// job(0) to job(count - 1), bootsAtOnce() at a time.
template <typename Result>
std::vector<Result> inParallel(size_t count, const std::function<Result(size_t)>& job) {
  std::vector<Result> results(count);
  std::atomic<size_t> next{0};
  unsigned workers = bootsAtOnce();
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (size_t i; (i = next++) < count;) results[i] = job(i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  return results;
}

// --- the native build's view --------------------------------------------------

// ZELK.ENV after the native build has run each input in turn in a folder
// that holds start (none: no file); none when it has no file.
std::optional<std::string> nativeSettings(const std::optional<std::string>& start,
                                          const std::vector<std::string>& inputs) {
  WorkFolder folder;
  if (start) writeFileBytes(folder.path + "/ZELK.ENV", *start);
  for (const std::string& input : inputs) {
    EXPECT_EQ(0, runNativeProgram(folder.path, input).exitStatus);
  }
  if (!std::filesystem::exists(folder.path + "/ZELK.ENV")) return std::nullopt;
  return readFileBytes(folder.path + "/ZELK.ENV");
}

// What the native build prints for input beside settings.
std::string nativeOutput(const std::optional<std::string>& settings, const std::string& input) {
  WorkFolder folder;
  if (settings) writeFileBytes(folder.path + "/ZELK.ENV", *settings);
  return runNativeProgram(folder.path, input).output;
}

// --- cutting the power --------------------------------------------------------

// What one case may end with, whatever the cut: the settings before and after
// the step that is cut (none: no ZELK.ENV), and the other files of B:, which
// stay as they are; named settings say what a wrong ZELK.ENV holds.
struct Ending {
  std::optional<std::string> before, after;
  Files others;
  std::vector<std::pair<std::string, std::string>> known;
};

// A floppy to judge, and the history that led to it.
struct Cut {
  std::string history;
  std::string image;
};

// The last boot: a start, then a file written and deleted, which takes the
// first cluster that the FAT calls free.
const std::vector<Step> kLastBoot = {zelkset(kStartInput),
                                     dosCommand("COPY A:\\CONFIG.SYS B:\\SCRATCH.TMP >NUL"),
                                     dosCommand("DEL B:\\SCRATCH.TMP")};

class FreeDosTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(FREEDOS_IMAGE)) {
      GTEST_SKIP() << "no FreeDOS boot floppy at " << FREEDOS_IMAGE
                   << " (shared/freedos/ beside the checkout)";
    }
    for (const char* tool : {"qemu-system-i386", "mcopy", "mkfs.fat", "fsck.fat"}) {
      if (toolPath(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    }
  }

  // "" when the last boot of a cut ended as it must; else what is wrong.
  std::string judge(const Ending& ending, const Cut& cut) {
    Boot last = boot(cut.image, kLastBoot);
    Floppy floppy = readFloppy(last.image);
    std::string faults;
    if (!last.finished) faults += "FreeDOS did not end by itself: " + last.log + "\n";
    auto env = floppy.files.find("ZELK.ENV");
    std::optional<std::string> settings;
    if (env != floppy.files.end()) settings = env->second;
    if (settings != ending.before && settings != ending.after) {
      std::string what = settings ? std::to_string(settings->size()) + " other bytes" : "missing";
      for (const auto& [name, bytes] : ending.known) {
        if (settings == bytes) what = "the settings of " + name;
      }
      faults += "ZELK.ENV: " + what + "\n";
    } else if (last.outputs.empty() || last.outputs[0] != nativeOutput(settings, kStartInput)) {
      faults += "the start does not show the settings that ZELK.ENV holds\n";
    }
    Files others = floppy.files;
    others.erase("ZELK.ENV");
    others.erase("ZELKSET.COM");
    for (const auto& [name, bytes] : others) {
      if (!ending.others.count(name)) faults += "left over: " + name + "\n";
    }
    for (const auto& [name, bytes] : ending.others) {
      if (!others.count(name)) {
        faults += "gone: " + name + "\n";
      } else if (others[name] != bytes) {
        faults += "changed: " + name + "\n";
      }
    }
    std::string problems = fsckProblems(floppy.fsck);
    if (floppy.fsckStatus == -1) faults += "fsck.fat did not end: " + floppy.fsck + "\n";
    if (!problems.empty()) faults += "fsck.fat -n:\n" + problems;
    return faults;
  }

  // The steps run on image with the power cut before each of their writes
  // to B:, then a start cut before each of its writes, then the last boot.
  // Each cut that ends wrong fails the test.
  void cutEverywhere(const std::string& image, const std::vector<Step>& steps,
                     const Ending& ending) {
    Boot whole = boot(image, steps);
    EXPECT_TRUE(whole.finished) << whole.log;
    EXPECT_FALSE(whole.writes.empty());
    std::vector<Cut> cuts;
    for (size_t n = 0; n <= whole.writes.size(); ++n) {
      std::string history = n == whole.writes.size()
                                ? "not cut"
                                : "cut before write " + std::to_string(n + 1) + " of " +
                                      std::to_string(whole.writes.size()) + " (" +
                                      placeOf(whole.writes[n].offset) + ")";
      cuts.push_back({history, cutBefore(image, whole.writes, n)});
    }
    // The start after each cut, with its own writes recorded.
    std::vector<Boot> starts = inParallel<Boot>(
        cuts.size(), [&](size_t i) { return boot(cuts[i].image, {zelkset(kStartInput)}); });
    size_t firstCuts = cuts.size();
    for (size_t i = 0; i < firstCuts; ++i) {
      const std::vector<DiskWrite>& writes = starts[i].writes;
      for (size_t m = 0; m < writes.size(); ++m) {
        cuts.push_back({cuts[i].history + ", the next start cut before write " +
                            std::to_string(m + 1) + " of " + std::to_string(writes.size()) + " (" +
                            placeOf(writes[m].offset) + ")",
                        cutBefore(cuts[i].image, writes, m)});
      }
    }
    std::vector<std::string> faults =
        inParallel<std::string>(cuts.size(), [&](size_t i) { return judge(ending, cuts[i]); });
    for (size_t i = 0; i < cuts.size(); ++i) {
      if (!faults[i].empty()) ADD_FAILURE() << cuts[i].history << ":\n" << faults[i];
    }
  }

  // What the rename-based saves of earlier versions left with ZELK.ENV
  // missing, alone on the floppy: the start that tidies it up is cut.
  void tidyUpEverywhere(const char* leftover, const std::string& settings) {
    cutEverywhere(dataFloppy({{leftover, settings}}), {zelkset(kStartInput)},
                  Ending{settings, settings, {}, {}});
  }
};

const std::string kOld = workedExampleFile();

// Ordinary work on the floppy before the save: a file made, a save, the file
// deleted, a second save, another file made. The first save's journal stays
// whole in the cluster that the next save's journal is given.
TEST_F(FreeDosTest, ASaveAfterOrdinaryFileWorkEndsWithTheOldOrTheNewSettingsAtEveryCut) {
  std::optional<std::string> first = nativeSettings(kOld, {saveInput("310")});
  std::optional<std::string> before = nativeSettings(first, {saveInput("320")});
  std::optional<std::string> after = nativeSettings(before, {saveInput("330")});
  Boot work = boot(dataFloppy({{"ZELK.ENV", kOld}}),
                   {dosCommand("COPY A:\\CONFIG.SYS B:\\NOTES.TXT >NUL"), zelkset(saveInput("310")),
                    dosCommand("DEL B:\\NOTES.TXT"), zelkset(saveInput("320")),
                    dosCommand("COPY A:\\CONFIG.SYS B:\\LETTER.TXT >NUL")});
  ASSERT_TRUE(work.finished) << work.log;
  Floppy worked = readFloppy(work.image);
  ASSERT_EQ(before, worked.files["ZELK.ENV"]);
  ASSERT_EQ(1u, worked.files.count("LETTER.TXT"));
  ASSERT_NE(std::string::npos, firstFreeCluster(work.image).find(*first));
  Ending ending{before,
                after,
                {{"LETTER.TXT", worked.files["LETTER.TXT"]}},
                {{"the first save", *first}, {"the file before the work", kOld}}};
  cutEverywhere(work.image, {zelkset(saveInput("330"))}, ending);
}

// A first save, then a save cut before each of its writes: the cut save's
// journal is given the cluster that the first save's journal had, where
// that journal stays, removed; and the last boot's file copied takes the
// first cluster that the FAT calls free.
TEST_F(FreeDosTest, ASaveAfterAFirstSaveEndsWithTheOldOrTheNewSettingsAtEveryCut) {
  std::optional<std::string> first = nativeSettings(std::nullopt, {saveInput("310")});
  std::optional<std::string> after = nativeSettings(first, {saveInput("320")});
  Boot work = boot(dataFloppy(), {zelkset(saveInput("310"))});
  ASSERT_TRUE(work.finished) << work.log;
  ASSERT_EQ(first, readFloppy(work.image).files["ZELK.ENV"]);
  cutEverywhere(work.image, {zelkset(saveInput("320"))}, Ending{first, after, {}, {}});
}

// A ZELK.ENV too short to load, as a full disk may leave it: its rewrite
// may put the new size on the disk before the new bytes, and one of 0 bytes
// takes its first cluster there.
TEST_F(FreeDosTest, ASaveOverAFileTooShortToLoadEndsWithTheOldOrTheNewSettingsAtEveryCut) {
  for (const std::string& old : {std::string(), kOld.substr(0, 50)}) {
    SCOPED_TRACE(std::to_string(old.size()) + " bytes");
    std::optional<std::string> after = nativeSettings(old, {saveInput("310")});
    cutEverywhere(dataFloppy({{"ZELK.ENV", old}}), {zelkset(saveInput("310"))},
                  Ending{old, after, {}, {}});
  }
}

// A file copied after a cut, before the program starts again, takes the
// first cluster that the FAT calls free, which may be one that a file of the
// cut save names already: the start must free no cluster of the copy's.
TEST_F(FreeDosTest, AFileCopiedBetweenACutSaveAndTheNextStartKeepsItsBytes) {
  const std::string copy = "COPY A:\\CONFIG.SYS B:\\COPIED.TXT >NUL";
  for (const std::optional<std::string>& before :
       {std::optional<std::string>(kOld), std::optional<std::string>()}) {
    SCOPED_TRACE(before ? "over a file" : "a first save");
    std::optional<std::string> after = nativeSettings(before, {saveInput("310")});
    std::string image = before ? dataFloppy({{"ZELK.ENV", *before}}) : dataFloppy();
    Boot whole = boot(image, {zelkset(saveInput("310"))});
    ASSERT_TRUE(whole.finished) << whole.log;
    std::vector<Boot> copied = inParallel<Boot>(whole.writes.size(), [&](size_t n) {
      return boot(cutBefore(image, whole.writes, n), {dosCommand(copy)});
    });
    std::vector<Cut> cuts;
    for (size_t n = 0; n < whole.writes.size(); ++n) {
      cuts.push_back({"cut before write " + std::to_string(n + 1) + " of " +
                          std::to_string(whole.writes.size()) + " (" +
                          placeOf(whole.writes[n].offset) + "), then a file copied",
                      copied[n].image});
    }
    Ending ending{before, after, {{"COPIED.TXT", kConfigSys}}, {}};
    std::vector<std::string> faults =
        inParallel<std::string>(cuts.size(), [&](size_t i) { return judge(ending, cuts[i]); });
    for (size_t i = 0; i < cuts.size(); ++i) {
      if (!faults[i].empty()) ADD_FAILURE() << cuts[i].history << ":\n" << faults[i];
    }
  }
}

TEST_F(FreeDosTest, AFirstSaveEndsWithNoFileOrTheNewSettingsAtEveryCut) {
  std::optional<std::string> after = nativeSettings(std::nullopt, {saveInput("310")});
  ASSERT_TRUE(after);
  cutEverywhere(dataFloppy(), {zelkset(saveInput("310"))}, Ending{std::nullopt, after, {}, {}});
}

// The old copy alone holds the settings that were there before.
TEST_F(FreeDosTest, AStartThatPutsBackTheRenameSchemesOldCopyEndsWithItsSettingsAtEveryCut) {
  tidyUpEverywhere("ZELK$OLD.$$$", kOld);
}

// A ZELK.$$$ of 176 bytes alone holds the new settings whole, and they win.
TEST_F(FreeDosTest, AStartThatFinishesTheRenameSchemesNewCopyEndsWithItsSettingsAtEveryCut) {
  std::optional<std::string> saved = nativeSettings(kOld, {saveInput("310")});
  ASSERT_TRUE(saved);
  tidyUpEverywhere("ZELK.$$$", *saved);
}

// A write-protected floppy: DOS's first write to it raises int 24h, which
// must fail the call rather than ask "Abort, Retry, Fail?" of nobody.
TEST_F(FreeDosTest, AWriteProtectedFloppyFailsTheSaveWithTheErrorAndKeepsEveryByte) {
  for (const std::optional<std::string>& settings :
       {std::optional<std::string>(kOld), std::optional<std::string>()}) {
    SCOPED_TRACE(settings ? "over a file" : "a first save");
    std::string image = settings ? dataFloppy({{"ZELK.ENV", *settings}}) : dataFloppy();
    Boot run = boot(image, {zelkset(saveInput("310"))}, true);
    ASSERT_TRUE(run.finished) << run.log;
    std::string saving = nativeOutput(settings, saveInput("310"));
    ASSERT_EQ(kSaving, saving.substr(saving.size() - kSaving.size()));
    EXPECT_EQ(saving + kSaveFailed, run.outputs[0]);
    EXPECT_EQ(1, run.errorLevels[0]);
    EXPECT_TRUE(run.writes.empty());
    EXPECT_TRUE(run.image == image);
  }
}

// How many clusters of a floppy are taken, as fsck.fat counts them.
int usedClusters(const std::string& image) {
  std::string report = readFloppy(image).fsck;
  std::string::size_type at = report.find(" files, ");
  return at == std::string::npos ? -1 : atoi(report.c_str() + at + 8);
}

// count bytes of a file of the operator's, to take up a floppy's room.
std::string fillerOf(size_t count) {
  std::string filler;
  for (int i = 0; filler.size() < count; ++i) {
    filler += "line " + std::to_string(i) + " of the operator's own file\r\n";
  }
  filler.resize(count);
  return filler;
}

// image with a FILLER.DAT so large beside its files that `free` clusters
// stay free.
std::string leavingFree(const std::string& image, int free) {
  int used = usedClusters(image);
  EXPECT_LT(used + free, kClusters);
  std::string filled =
      withFiles(image, {{"FILLER.DAT", fillerOf(size_t(kClusters - used - free) * kSectorSize)}});
  EXPECT_EQ(kClusters - free, usedClusters(filled));
  return filled;
}

// The save in steps fails with the error before its first write, and
// neither it nor the start after it changes a file; settings are what
// ZELK.ENV holds before (none: no file), for the native build's dialogue.
void expectRefusedBeforeAnyWrite(const std::string& image, const std::vector<Step>& steps,
                                 const std::optional<std::string>& settings) {
  Boot run = boot(image, steps);
  ASSERT_TRUE(run.finished) << run.log;
  ASSERT_EQ(2u, run.outputs.size());
  EXPECT_EQ(nativeOutput(settings, saveInput("310")) + kSaveFailed, run.outputs[0]);
  EXPECT_EQ(1, run.errorLevels[0]);
  EXPECT_EQ(0u, run.writes.size());
  Files before = readFloppy(image).files;
  Floppy after = readFloppy(run.image);
  EXPECT_EQ(namesOf(before), namesOf(after.files));
  for (const auto& [name, bytes] : before) {
    EXPECT_TRUE(after.files[name] == bytes) << name << " changed";
  }
  EXPECT_EQ(0, after.fsckStatus) << after.fsck;
}

// A ZELK.ENV of 0 bytes has no cluster, and the floppy one free: the journal
// would take it, and the file would find none.
TEST_F(FreeDosTest, ASaveOverAnEmptyFileWithOneFreeClusterFailsAndHarmsNoOtherFile) {
  std::string image = leavingFree(dataFloppy({{"ZELK.ENV", ""}}), 1);
  expectRefusedBeforeAnyWrite(image, {zelkset(saveInput("310")), zelkset(kStartInput)},
                              std::string());
}

// A first save in a folder whose cluster has one free entry, on a floppy with
// two free clusters: the journal takes the entry and a cluster, the folder
// grows by a cluster for ZELK.ENV's entry, and ZELK.ENV finds none.
TEST_F(FreeDosTest, AFirstSaveInAFullFolderOnAFullFloppyFailsAndHarmsNoOtherFile) {
  // A cluster of a folder holds 16 entries, "." and ".." among them.
  Files notes;
  for (int i = 1; i <= 13; ++i) {
    notes["WORK/NOTE" + std::to_string(i) + ".TXT"] = "note " + std::to_string(i) + "\r\n";
  }
  std::string image = leavingFree(dataFloppy(notes), 2);
  expectRefusedBeforeAnyWrite(
      image, {dosCommand("CD \\WORK"), zelkset(saveInput("310")), zelkset(kStartInput)},
      std::nullopt);
}

}  // namespace
