/*
 * Carries out DOS and BIOS calls against the global fakeDos record, which a test fills beforehand
 * and inspects afterwards. A call that can be made to fail passes through failsNow first, so it is
 * logged, and an injected error returned, before names or handles are checked. File calls report
 * errors as negated DOS codes and otherwise give a handle, a count or zero. Open handles live in a
 * table apart from fakeDos and refer to files by upper-case name, so resetFakeDos has to clear
 * both between tests.
 */
#include "tests/dos/dos_fake.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "dos/dos_calls.h"

FakeDos fakeDos;

namespace {

constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
// DOS gives handles 0 to 4 to its standard devices, so files start after them.
constexpr int kFirstFileHandle = 5;

struct OpenFile {
  std::string name;
  std::string::size_type position = 0;
  bool writable = false;
};

// Holds names and positions, not bytes: reads and writes look the file up in fakeDos.files.
std::map<int, OpenFile> handles;

std::string upper(const char* name) {
  std::string text = name;
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Logs the call; true when it is the one to fail.
bool failsNow(const std::string& call) {
  // Logged before the comparison, so the call's own index is size - 1: with failAt 0 the first
  // logged call fails. The default -1 matches no index.
  fakeDos.calls.push_back(call);
  return static_cast<int>(fakeDos.calls.size()) - 1 == fakeDos.failAt || call == fakeDos.failCall;
}

int failure() { return -fakeDos.failCode; }

// Keeps the low byte only: 0x61 gives "61", 0 gives "00", and a port of 0x3F8 would be logged as
// "f8".
std::string hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", value & 0xFF);
  return text;
}

// Takes the lowest free number, as DOS does: with 5 and 6 open, closing 5 makes the next open
// return 5 again.
int openHandle(const std::string& name, bool writable) {
  int handle = kFirstFileHandle;
  while (handles.count(handle)) ++handle;
  handles[handle] = OpenFile{name, 0, writable};
  return handle;
}

// The name must exist, since at() throws otherwise; callers check that first.
bool isReadOnly(const std::string& name) {
  return (fakeDos.files.at(name).attributes & kDosReadOnly) != 0;
}

// A new name in the folder, which may have to grow by a cluster.
void takeAnEntry() {
  // With freeEntries at 1 the name uses the last place and leaves 0. The next name then costs one
  // more cluster and leaves 15.
  fakeDos.freeClusters -= fakeDos.clustersPerCreate;
  if (fakeDos.freeEntries-- > 0) return;
  --fakeDos.freeClusters;
  fakeDos.freeEntries = 15;
}

// DOS refuses to create over a read-only file; the fake refuses a hidden or
// system one too, so that a test shows such attributes cleared first.
bool mayNotBeCreatedOver(const std::string& name) {
  return (fakeDos.files.at(name).attributes & (kDosReadOnly | kDosHidden | kDosSystem)) != 0;
}

}  // namespace

void resetFakeDos() {
  fakeDos = FakeDos();
  handles.clear();
}

std::vector<std::string> fakeDosCallsStartingWith(const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& call : fakeDos.calls) {
    if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
  }
  return found;
}

int dosOpen(const char* name, int mode) {
  std::string key = upper(name);
  if (failsNow("open " + key)) return failure();
  // A missing file is reported before the read-only check, which needs the name to be there.
  if (!fakeDos.files.count(key)) return -kDosFileNotFound;
  bool writable = mode != kDosOpenRead;
  if (writable && isReadOnly(key)) return -kAccessDenied;
  return openHandle(key, writable);
}

int dosCreate(const char* name) {
  std::string key = upper(name);
  if (failsNow("create " + key)) return failure();
  if (fakeDos.files.count(key) && mayNotBeCreatedOver(key)) return -kAccessDenied;
  if (!fakeDos.files.count(key)) takeAnEntry();
  // An existing file becomes empty with the default attributes and keeps its directory entry, so
  // only a new name calls takeAnEntry.
  fakeDos.files[key] = FakeDosFile();
  return openHandle(key, true);
}

int dosCreateNew(const char* name, int attributes) {
  std::string key = upper(name);
  if (failsNow("create new " + key)) return failure();
  if (fakeDos.files.count(key)) return -kDosFileExists;
  takeAnEntry();
  fakeDos.files[key] = FakeDosFile();
  // Added to the archive bit of a new file, so attributes of 0 still leave 0x20.
  fakeDos.files[key].attributes |= attributes;
  return openHandle(key, true);
}

int dosRead(int handle, void* bytes, int count) {
  if (failsNow("read " + std::to_string(handle))) return failure();
  const std::string* source;
  std::string::size_type* position;
  if (handle == 0) {
    source = &fakeDos.input;
    position = &fakeDos.inputTaken;
  } else {
    if (!handles.count(handle)) return -kInvalidHandle;
    source = &fakeDos.files[handles[handle].name].bytes;
    position = &handles[handle].position;
  }
  // At the end of the data this is 0, which is how the caller sees the end of the file.
  std::string::size_type n = std::min<std::string::size_type>(count, source->size() - *position);
  // With 10 bytes left and a limit of 4, successive large reads give 4, 4, 2 and then 0.
  if (fakeDos.readLimit > 0) n = std::min<std::string::size_type>(n, fakeDos.readLimit);
  source->copy(static_cast<char*>(bytes), n, *position);
  *position += n;
  return static_cast<int>(n);
}

int dosWrite(int handle, const void* bytes, int count) {
  if (failsNow("write " + std::to_string(count))) {
    if (fakeDos.sizeBeforeBytes && handles.count(handle) && handles[handle].writable) {
      std::string& target = fakeDos.files[handles[handle].name].bytes;
      // A failed write of 76 bytes at position 100 leaves a 100-byte file 176 long, its last 76
      // bytes zero. The max keeps a write inside the file from shortening it, and the position
      // does not move.
      target.resize(std::max(target.size(), handles[handle].position + count), '\0');
    }
    return failure();
  }
  const char* data = static_cast<const char*>(bytes);
  if (handle == 1) {
    fakeDos.output.append(data, count);
    return count;
  }
  if (!handles.count(handle) || !handles[handle].writable) return -kAccessDenied;
  OpenFile& file = handles[handle];
  std::string& target = fakeDos.files[file.name].bytes;
  if (count == 0) {  // cuts the file at the position, or extends it there
    target.resize(file.position);
    return 0;
  }
  // A full disk shows as a short count, not an error: with a limit of 100, two writes of 60 return
  // 60 and 40, and later ones 0. Output to handle 1 returned earlier and does not use up the
  // limit.
  if (fakeDos.writeLimit >= 0) {
    count = std::min(count, fakeDos.writeLimit);
    fakeDos.writeLimit -= count;
  }
  // Tested after the limit has cut count, so a write that stores nothing takes no cluster.
  if (target.empty() && count > 0) --fakeDos.freeClusters;  // every file fits in one
  // Overwrites what lies past the position and appends the rest: 5 bytes at position 8 of a
  // 10-byte file replace 2 and make it 13 long.
  target.replace(file.position, std::min<std::string::size_type>(count, target.size() - file.position),
                 data, count);
  file.position += count;
  return count;
}

int dosSeek(int handle, int offset) {
  if (failsNow("seek " + std::to_string(offset))) return failure();
  if (!handles.count(handle)) return -kInvalidHandle;
  handles[handle].position = offset;
  return offset;
}

int dosFreeClusters() {
  if (failsNow("free clusters")) return failure();
  return fakeDos.freeClusters;
}

int dosCommit(int handle) {
  if (failsNow("commit")) return failure();
  // Writes already went straight into fakeDos.files, so only the handle is checked.
  return handles.count(handle) ? 0 : -kInvalidHandle;
}

int dosClose(int handle) {
  // An injected failure leaves the handle open in the table.
  if (failsNow("close")) return failure();
  return handles.erase(handle) ? 0 : -kInvalidHandle;
}

int dosRename(const char* from, const char* to) {
  std::string source = upper(from);
  std::string target = upper(to);
  if (failsNow("rename " + source + " " + target)) return failure();
  if (!fakeDos.files.count(source)) return -kDosFileNotFound;
  // An existing target is refused, so a caller replacing a file must delete the old one first.
  if (fakeDos.files.count(target)) return -kAccessDenied;
  fakeDos.files[target] = fakeDos.files[source];
  fakeDos.files.erase(source);
  return 0;
}

int dosDelete(const char* name) {
  std::string key = upper(name);
  if (failsNow("delete " + key)) return failure();
  if (!fakeDos.files.count(key)) return -kDosFileNotFound;
  if (isReadOnly(key)) return -kAccessDenied;
  // Mirrors dosWrite, which took a cluster only with the first byte; an empty file has none to
  // give back.
  if (!fakeDos.files[key].bytes.empty()) ++fakeDos.freeClusters;
  ++fakeDos.freeEntries;
  fakeDos.files.erase(key);
  return 0;
}

int dosGetAttributes(const char* name) {
  std::string key = upper(name);
  if (failsNow("attributes " + key)) return failure();
  if (!fakeDos.files.count(key)) return -kDosFileNotFound;
  return fakeDos.files[key].attributes;
}

int dosSetAttributes(const char* name, int attributes) {
  std::string key = upper(name);
  if (failsNow("set attributes " + key + " " + hex2(attributes))) return failure();
  if (!fakeDos.files.count(key)) return -kDosFileNotFound;
  // Replaces all the bits instead of adding to them, so 0 clears read-only, hidden and system.
  fakeDos.files[key].attributes = attributes;
  return 0;
}

int dosCurrentDrive() {
  // Logged without failsNow: the call takes up an index that failAt counts, yet cannot itself
  // fail.
  fakeDos.calls.push_back("current drive");
  return fakeDos.drive;
}

int dosCurrentFolder(char folder[64]) {
  if (failsNow("current folder")) return failure();
  fakeDos.folder.copy(folder, 63);
  // copy adds no terminator; a folder of 63 or more characters is cut to 63 so that the zero fits
  // in the last byte.
  folder[std::min<std::string::size_type>(fakeDos.folder.size(), 63)] = '\0';
  return 0;
}

int dosDeviceInfo(int handle) {
  constexpr int kFileOnDriveC = 2;  // a file: the device bit clear, the drive's number
  bool console = handle == 0 ? fakeDos.inputIsConsole : fakeDos.outputIsConsole;
  if (!console) return kFileOnDriveC;
  return kDosIsDevice | (handle == 0 ? kDosConsoleInput : kDosConsoleOutput);
}

int dosReadKey() {
  fakeDos.calls.push_back("read key");
  // Thrown as an exit so that the test's usual catch ends the program, with -1 to tell it from a
  // real status.
  if (fakeDos.keys.empty()) throw FakeDosExit{-1};  // a key wait that would never end
  int key = fakeDos.keys.front();
  fakeDos.keys.pop_front();
  return key;
}

bool biosKeyWaiting() { return !fakeDos.keys.empty(); }

int biosReadKey() {
  int key = dosReadKey();
  // An extended key puts its scan code in the high byte: 0 then 0x4D gives 0x4D00. It logs "read
  // key" twice, and a lone 0 comes back as 0.
  return key == 0 && !fakeDos.keys.empty() ? dosReadKey() << 8 : key;
}

void biosPutChar(char c) { fakeDos.screen += c; }

bool biosTakeBreakFlag() {
  // Reading clears the flag, so one break is reported once.
  bool flag = fakeDos.biosBreakFlag;
  fakeDos.biosBreakFlag = false;
  return flag;
}

void dosStartUp() { fakeDos.calls.push_back("start up"); }

void dosHoldBreak() {
  fakeDos.calls.push_back("hold break");
  fakeDos.breakHeld = true;
}

bool dosReleaseBreak() {
  fakeDos.calls.push_back("release break");
  // Without a hold before it, the release reports no break even when breakWhileHeld is set.
  bool seen = fakeDos.breakHeld && fakeDos.breakWhileHeld;
  fakeDos.breakHeld = false;
  return seen;
}

void dosExit(int status) {
  fakeDos.calls.push_back("exit " + std::to_string(status));
  // Throwing keeps dosExit from returning, so the code after the call does not run.
  throw FakeDosExit{status};
}

bool biosWait(uint32_t microseconds) {
  fakeDos.calls.push_back("wait " + std::to_string(microseconds));
  return fakeDos.biosWaitWorks;
}

// Advances at each call, so a loop waiting for a later tick ends without real time passing.
uint32_t biosTicks() { return fakeDos.ticks++; }

uint8_t portIn(uint16_t port) {
  fakeDos.calls.push_back("in " + hex2(port));
  return port == 0x61 ? fakeDos.port61 : 0;
}

void portOut(uint16_t port, uint8_t value) {
  fakeDos.calls.push_back("out " + hex2(port) + " " + hex2(value));
  // Kept so that a later portIn sees the bits just written; writes to other ports are only logged.
  if (port == 0x61) fakeDos.port61 = value;
}
