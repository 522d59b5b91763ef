// What every system's save promises, as one table of cases that each
// layer's test runs against its own file system (Linux), under Wine
// (Windows) or over the fake of the DOS calls (DOS). Each test builds
// settings/env_file.cc with ZELK_SAVE_STEP_HOOK, so that it can act as the
// save reaches a step, and supplies the acts of its system: another program
// rewriting, removing or replacing the loaded file, a second run saving in
// the same folder, and the program ending there as a kill or a power cut
// would.
#pragma once

#include <string>
#include <vector>

#include "settings/env_file_io.h"

// What another party does, once, when the save reaches `at`, or before the
// save starts.
enum class Meddle {
  kNothing,
  kRewriteLoaded,  // another program writes other bytes into the loaded file
  kRemoveLoaded,   // removes it
  kReplaceLoaded,  // puts another file, holding the loaded bytes, in its place
  kSecondSave,     // a second run, which loads the file now, saves to its end
  kKill,           // the program ends here; a new run then loads and saves
};

// What the run must show once the case is over.
enum class Promise {
  kSavedNew,       // the save reports success and the file holds its settings
  kRefused,        // the save fails and the file holds what the other party left
  kNewIfSaved,     // the save may fail; it reports success only with its settings in the file
  kAtMostOneSaved, // of the two saves at most one reports success, and the file holds its
                   // settings, or what the load read when neither did
  kOldOrNewWhole,  // the file holds the old settings or the new, whole; the next run saves,
                   // and leaves nothing beside the file
};

struct SaveContractCase {
  std::string name;  // for the test's name: letters and digits only
  Meddle meddle;
  bool beforeTheSave;  // the act comes between the load and the save, not at a step
  SaveStep at;
  Promise promise;
  bool onDos;  // DOS runs one program at a time: nothing acts inside its save but a cut
};

inline std::vector<SaveContractCase> saveContractCases() {
  std::vector<SaveContractCase> cases = {
      {"NothingElseActs", Meddle::kNothing, true, SaveStep::kTaken, Promise::kSavedNew, true},
      {"RewrittenBeforeTheSave", Meddle::kRewriteLoaded, true, SaveStep::kTaken, Promise::kRefused,
       true},
      {"RemovedBeforeTheSave", Meddle::kRemoveLoaded, true, SaveStep::kTaken, Promise::kSavedNew,
       true},
      {"ReplacedBeforeTheSave", Meddle::kReplaceLoaded, true, SaveStep::kTaken, Promise::kRefused,
       false},
  };
  struct Step {
    const char* name;
    SaveStep step;
  };
  // The steps before the name is given; a kill is tried after each.
  const Step steps[] = {{"Taken", SaveStep::kTaken},     {"Made", SaveStep::kMade},
                        {"Synced", SaveStep::kSynced},   {"Locked", SaveStep::kLocked},
                        {"Compared", SaveStep::kCompared}};
  auto add = [&](const std::string& name, Meddle meddle, SaveStep at, Promise promise,
                 bool onDos) { cases.push_back({name, meddle, false, at, promise, onDos}); };
  for (const Step& step : steps) {
    // Up to the compare, a change is seen; between the compare and the
    // replace it may be lost to the save, which then holds the name.
    bool seen = step.step != SaveStep::kCompared;
    add(std::string("RewrittenAt") + step.name, Meddle::kRewriteLoaded, step.step,
        seen ? Promise::kRefused : Promise::kNewIfSaved, false);
    add(std::string("ReplacedAt") + step.name, Meddle::kReplaceLoaded, step.step,
        seen ? Promise::kRefused : Promise::kNewIfSaved, false);
    add(std::string("SecondSaveAt") + step.name, Meddle::kSecondSave, step.step,
        Promise::kAtMostOneSaved, false);
    add(std::string("KilledAt") + step.name, Meddle::kKill, step.step, Promise::kOldOrNewWhole,
        true);
  }
  add("KilledAtPlaced", Meddle::kKill, SaveStep::kPlaced, Promise::kOldOrNewWhole, true);
  return cases;
}
