// Record and list operations: the edge cases of the ordered lists and of
// refilling one record for several hotfixes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hotfix.h"

namespace {

// Copies the names, so the result outlives a later ResetFix. The walk's position is kept in the
// record, so calling this inside another walk of the same replaces list would disturb that walk.
std::vector<std::string> WalkReplaces(HFFIX* fix) {
  std::vector<std::string> names;
  for (char* name = FirstReplaces(fix); name != nullptr; name = NextReplaces(fix)) names.emplace_back(name);
  return names;
}

// Walks forward and checks each back link against the node just left; the first node must have
// none. Last and Count are then compared with what the walk found, and an empty list must have
// both ends null.
void CheckInvariants(const HFLIST& list) {
  DWORD count = 0;
  const HFNODE* previous = nullptr;
  for (const HFNODE* node = list.First; node != nullptr; node = node->Next) {
    EXPECT_EQ(node->Prev, previous);
    previous = node;
    ++count;
  }
  EXPECT_EQ(list.Last, previous);
  EXPECT_EQ(list.Count, count);
  EXPECT_EQ(list.First == nullptr, list.Count == 0);
  EXPECT_EQ(list.Last == nullptr, list.Count == 0);
}

TEST(HotfixRecords, FirstFileOfEmptyRecordIsNone) {
  HFFIX fix;
  InitFix(&fix);
  EXPECT_EQ(FirstFile(&fix), nullptr);
  EXPECT_EQ(NextFile(&fix), nullptr);
  EXPECT_EQ(FirstReplaces(&fix), nullptr);
}

// The list hands back the caller's pointer, not its node. The item here is a local variable, so
// popping must not free it. Taking the sole node has to clear both First and Last.
TEST(HotfixRecords, PopFirstOnOneAndNoNodes) {
  HFLIST list;
  ListInit(&list);
  EXPECT_EQ(ListPopFirst(&list), nullptr);
  CheckInvariants(list);

  int item = 7;
  ASSERT_TRUE(ListAppend(&list, &item));
  EXPECT_EQ(ListPopFirst(&list), &item);
  EXPECT_EQ(list.First, nullptr);
  EXPECT_EQ(list.Last, nullptr);
  EXPECT_EQ(list.Count, 0u);
  EXPECT_EQ(ListPopFirst(&list), nullptr);
}

// Items come out in the order they went in. The check after each pop catches a new first node that
// still points back to the removed one.
TEST(HotfixRecords, PopFirstKeepsOrderAndLinks) {
  HFLIST list;
  ListInit(&list);
  int items[3] = {1, 2, 3};
  for (int& i : items) ASSERT_TRUE(ListAppend(&list, &i));
  CheckInvariants(list);
  EXPECT_EQ(ListPopFirst(&list), &items[0]);
  CheckInvariants(list);
  EXPECT_EQ(ListPopFirst(&list), &items[1]);
  CheckInvariants(list);
  EXPECT_EQ(ListPopFirst(&list), &items[2]);
  CheckInvariants(list);
}

// The successor is looked up when NextReplaces is called, so "C", added while the walk stands on
// "A", is still reached after "B".
TEST(HotfixRecords, AppendDuringWalkIsVisitedAtItsEnd) {
  HFFIX fix;
  InitFix(&fix);
  ASSERT_TRUE(AddReplaces(&fix, HfStrDup("A")));
  ASSERT_TRUE(AddReplaces(&fix, HfStrDup("B")));
  std::vector<std::string> seen;
  for (char* name = FirstReplaces(&fix); name != nullptr; name = NextReplaces(&fix)) {
    seen.emplace_back(name);
    if (seen.size() == 1) {
      ASSERT_TRUE(AddReplaces(&fix, HfStrDup("C")));
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "C"}));
  ResetFix(&fix);
}

// Each list needs a position of its own. The inner walk runs to its end for every file, and with a
// shared position the outer walk would lose its place after A.DLL.
TEST(HotfixRecords, NestedWalksOfTwoListsOfOneRecord) {
  HFFIX fix;
  InitFix(&fix);
  for (const char* path : {"C:\\A.DLL", "C:\\B.DLL"}) {
    auto* file = static_cast<HFFILE*>(HfAlloc(sizeof(HFFILE)));
    InitFile(file);
    std::strcpy(file->Name, path);
    ASSERT_TRUE(AddFile(&fix, file));
  }
  ASSERT_TRUE(AddReplaces(&fix, HfStrDup("Q1")));
  ASSERT_TRUE(AddReplaces(&fix, HfStrDup("Q2")));
  std::vector<std::string> pairs;
  for (HFFILE* file = FirstFile(&fix); file != nullptr; file = NextFile(&fix))
    for (const std::string& name : WalkReplaces(&fix)) pairs.push_back(std::string(file->Name) + "/" + name);
  EXPECT_EQ(pairs, (std::vector<std::string>{"C:\\A.DLL/Q1", "C:\\A.DLL/Q2", "C:\\B.DLL/Q1", "C:\\B.DLL/Q2"}));
  ResetFix(&fix);
}

TEST(HotfixRecords, ResetLeavesNoTraceOfTheEarlierHotfix) {
  HFFIX fix;
  InitFix(&fix);
  std::strcpy(fix.Name, "FIX1");
  std::strcpy(fix.ReplacedBy, "FIX2");
  fix.Valid = 1;
  fix.InstalledOn = 5;
  auto* file = static_cast<HFFILE*>(HfAlloc(sizeof(HFFILE)));
  InitFile(file);
  ASSERT_TRUE(AddFile(&fix, file));
  ASSERT_TRUE(AddReplaces(&fix, HfStrDup("OLD")));
  // Starts a walk on purpose, so that the reset has a walk position to clear as well as the lists
  // and fields.
  ASSERT_NE(FirstFile(&fix), nullptr);

  ResetFix(&fix);
  HFFIX empty;
  InitFix(&empty);
  // Compares the raw bytes, padding included, so ResetFix must leave the whole structure exactly
  // as InitFix does.
  EXPECT_EQ(std::memcmp(&fix, &empty, sizeof(fix)), 0);

  ASSERT_TRUE(AddReplaces(&fix, HfStrDup("NEW")));
  EXPECT_EQ(WalkReplaces(&fix), std::vector<std::string>{"NEW"});
  EXPECT_EQ(FirstFile(&fix), nullptr);
  ResetFix(&fix);
}

TEST(HotfixRecords, InitFileClearsEveryField) {
  HFFILE file;
  // Filling the record with 0xAB first makes a field that InitFile does not set stand out.
  std::memset(&file, 0xAB, sizeof(file));
  InitFile(&file);
  EXPECT_EQ(file.OldLinkDate, 0u);
  EXPECT_EQ(file.NewLinkDate, 0u);
  EXPECT_EQ(file.Flags, 0u);
  EXPECT_EQ(file.OldDate, 0);
  EXPECT_STREQ(file.Name, "");
  EXPECT_STREQ(file.Alias, "");
}

// The terminator needs a place too, so 39 characters are the most that fit. A refused copy leaves
// the old content untouched, not cut or emptied.
TEST(HotfixRecords, CopyFieldRefusesTextThatDoesNotFit) {
  char field[HF_NAME_SIZE] = "KEEP";
  EXPECT_FALSE(CopyField(field, sizeof(field), std::string(40, 'X').c_str()));
  EXPECT_STREQ(field, "KEEP");
  EXPECT_TRUE(CopyField(field, sizeof(field), std::string(39, 'Y').c_str()));
  EXPECT_EQ(std::string(field), std::string(39, 'Y'));
}

}  // namespace
