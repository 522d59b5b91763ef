// The save's contract (tests/save_contract.h) for the DOS layer, over the
// fake of its DOS calls: the cases that DOS can meet, where nothing but a
// cut acts inside a save, since DOS runs one program at a time. The other
// party writes or removes ZELK.ENV between the load and the save; a kill
// stops the save at its step by throwing out of saveStepReached, and the
// next run then starts over the folder as the cut left it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "settings/env_file_io.h"
#include "tests/dos/dos_fake.h"
#include "tests/sample_files.h"
#include "tests/save_contract.h"

namespace {

using Folder = std::map<std::string, std::string>;

const std::string kOld = workedExampleFile();
const std::string kNew = withRecord(kOld, 0, "0310x=base addr");
const std::string kNext = withRecord(kOld, 0, "0320x=base addr");
const std::string kTheirs = withRecord(kOld, 16, "0007x=int vect");

// What the other party does at a step of the save under test (a kill
// stops the save there, as a power cut would).
Meddle meddleWith = Meddle::kNothing;
SaveStep meddleAt = SaveStep::kEnded;
struct Killed {};

Folder folder() {
  Folder found;
  for (const auto& [name, file] : fakeDos.files) found[name] = file.bytes;
  return found;
}

// A start of the program: what it loads, or "none".
std::string start() {
  unsigned char image[kEnvFileSize];
  bool readFailed = false;
  int count = readEnvFileBytes(image, &readFailed);
  return count < 0 ? "none" : std::string(reinterpret_cast<char*>(image), count);
}

bool save(const std::string& bytes) {
  unsigned char image[kEnvFileSize];
  bytes.copy(reinterpret_cast<char*>(image), kEnvFileSize);
  return replaceEnvFile(image);
}

// The other program's act on the folder.
void meddle(Meddle what) {
  if (what == Meddle::kRewriteLoaded) fakeDos.files["ZELK.ENV"].bytes = kTheirs;
  if (what == Meddle::kRemoveLoaded) fakeDos.files.erase("ZELK.ENV");
}

class DosSaveContract : public testing::TestWithParam<SaveContractCase> {
 protected:
  void TearDown() override { meddleWith = Meddle::kNothing; }
};

TEST_P(DosSaveContract, KeepsItsPromise) {
  const SaveContractCase& c = GetParam();
  resetFakeDos();
  fakeDos.files["ZELK.ENV"].bytes = kOld;
  ASSERT_EQ(kOld, start());
  fakeDos.calls.clear();
  if (c.beforeTheSave) meddle(c.meddle);
  Folder left = folder();
  if (!c.beforeTheSave) {
    meddleWith = c.meddle;
    meddleAt = c.at;
  }

  bool saved = false;
  bool killed = false;
  try {
    saved = save(kNew);
  } catch (const Killed&) {
    killed = true;
  }
  ASSERT_EQ(c.meddle == Meddle::kKill, killed);
  if (!c.beforeTheSave && c.meddle != Meddle::kKill) left["ZELK.ENV"] = kTheirs;

  switch (c.promise) {
    case Promise::kSavedNew:
      EXPECT_TRUE(saved);
      EXPECT_EQ((Folder{{"ZELK.ENV", kNew}}), folder());
      break;
    case Promise::kRefused:
      EXPECT_FALSE(saved);
      EXPECT_EQ(left, folder());
      break;
    case Promise::kNewIfSaved:
      if (saved) {
        EXPECT_EQ(kNew, folder()["ZELK.ENV"]);
      }
      break;
    case Promise::kOldOrNewWhole: {
      // The next run: what it loads is the old settings or the new, and its
      // own save goes in and leaves nothing beside it.
      meddleWith = Meddle::kNothing;
      std::string loaded = start();
      EXPECT_TRUE(loaded == kOld || loaded == kNew) << loaded.size() << " other bytes";
      EXPECT_EQ((Folder{{"ZELK.ENV", loaded}}), folder());
      EXPECT_TRUE(save(kNext));
      EXPECT_EQ((Folder{{"ZELK.ENV", kNext}}), folder());
      break;
    }
    case Promise::kAtMostOneSaved:
      ADD_FAILURE() << "no second program runs on DOS";
      break;
  }
}

std::vector<SaveContractCase> dosCases() {
  std::vector<SaveContractCase> cases;
  for (const SaveContractCase& c : saveContractCases()) {
    if (c.onDos) cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Dos, DosSaveContract, testing::ValuesIn(dosCases()),
                         [](const testing::TestParamInfo<SaveContractCase>& info) {
                           return info.param.name;
                         });

}  // namespace

// Called by the core at each step of the save.
void saveStepReached(SaveStep step) {
  if (step != meddleAt || meddleWith == Meddle::kNothing) return;
  if (meddleWith == Meddle::kKill) throw Killed{};
  meddle(meddleWith);
}
