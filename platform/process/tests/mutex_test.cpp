// Mutexes: one named mutex shared by the processes of a machine, released by
// the host when its owner dies (WAIT_ABANDONED for the next owner), owned by a
// thread and counted recursively.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "core/faults.h"
#include "env.h"
#include "testkit.h"
#include "windows.h"
#include "last_error.h"

namespace {

class MutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("NT_ROOT", dir.path().string());
    env.unset("NT_FAULTS");
  }
  nt::test::TempDir dir;
  nt::test::EnvGuard env;  // what the test set is undone when the fixture goes
};

char read_byte(int fd) {
  char c = 0;
  return read(fd, &c, 1) == 1 ? c : 0;
}

// A child process takes the mutex, then on the parent's word either releases
// it or dies holding it; the parent meanwhile cannot take it.
TEST_F(MutexTest, OtherProcessesWaitAndAnOwnerThatDiesAbandonsIt) {
  for (const char* ending : {"release", "die"}) {
    SCOPED_TRACE(ending);
    int to_parent[2], to_child[2];
    ASSERT_EQ(pipe(to_parent), 0);
    ASSERT_EQ(pipe(to_child), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Opened after the fork: the child's handle is its own.
      HANDLE m = CreateMutexA(nullptr, FALSE, "Global\\HotfixTest");
      char ok = m && WaitForSingleObject(m, INFINITE) == WAIT_OBJECT_0 ? 'A' : 'X';
      (void)!write(to_parent[1], &ok, 1);
      read_byte(to_child[0]);
      if (std::string(ending) == "release") _exit(ReleaseMutex(m) ? 0 : 1);
      _exit(0);  // ends owning it
    }
    ASSERT_EQ(read_byte(to_parent[0]), 'A');
    nt::test::arm_last_error();
    HANDLE m = CreateMutexA(nullptr, TRUE, "Global\\HotfixTest");  // existing: ownership not taken
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(m, 60), static_cast<DWORD>(WAIT_TIMEOUT));
    nt::test::arm_last_error();
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    (void)!write(to_child[1], "g", 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const DWORD expected = std::string(ending) == "die" ? WAIT_ABANDONED : WAIT_OBJECT_0;
    EXPECT_EQ(WaitForSingleObject(m, 5000), expected);
    EXPECT_TRUE(ReleaseMutex(m));
    // Released properly this time: the next owner finds it in order.
    EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(CloseHandle(m));
    for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) close(fd);
  }
}

TEST_F(MutexTest, OwnershipIsPerThreadAndRecursive) {
  nt::test::arm_last_error();
  HANDLE a = CreateMutexA(nullptr, TRUE, "Local\\Recursive");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  nt::test::arm_last_error();
  HANDLE b = CreateMutexA(nullptr, FALSE, "Recursive");  // the same object: namespaces are one here
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(b, 0), static_cast<DWORD>(WAIT_OBJECT_0));  // owned twice now

  DWORD other = 0;
  std::thread([&] { other = WaitForSingleObject(b, 30); }).join();
  EXPECT_EQ(other, static_cast<DWORD>(WAIT_TIMEOUT));

  EXPECT_TRUE(ReleaseMutex(a));
  std::thread([&] { other = WaitForSingleObject(b, 30); }).join();
  EXPECT_EQ(other, static_cast<DWORD>(WAIT_TIMEOUT)) << "still owned once";
  EXPECT_TRUE(ReleaseMutex(b));
  EXPECT_FALSE(ReleaseMutex(b));

  // A thread waiting with no time limit gets it as soon as it is released.
  EXPECT_EQ(WaitForSingleObject(a, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  std::thread waiter([&] {
    other = WaitForSingleObject(a, INFINITE);
    ReleaseMutex(a);
  });
  Sleep(20);
  EXPECT_TRUE(ReleaseMutex(a));
  waiter.join();
  EXPECT_EQ(other, static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(CloseHandle(a));
  EXPECT_TRUE(CloseHandle(b));
}

TEST_F(MutexTest, NamesAndFaults) {
  struct Case {
    const char* name;
    DWORD error;
  } cases[] = {{"a\\b", ERROR_INVALID_NAME}, {"Global\\", ERROR_INVALID_NAME}, {"", ERROR_INVALID_NAME}};
  for (const Case& c : cases) {
    nt::test::arm_last_error();
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, c.name), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  // Names differing only in case or in a character that is not a letter are
  // different mutexes.
  HANDLE upper = CreateMutexA(nullptr, TRUE, "Name.1");
  HANDLE lower = CreateMutexA(nullptr, FALSE, "name.1");
  nt::test::arm_last_error();
  HANDLE other = CreateMutexA(nullptr, FALSE, "Name_1");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  DWORD got[2] = {};
  std::thread([&] { got[0] = WaitForSingleObject(lower, 0), got[1] = WaitForSingleObject(other, 0); }).join();
  EXPECT_EQ(got[0], static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(got[1], static_cast<DWORD>(WAIT_OBJECT_0));
  HANDLE unnamed = CreateMutexA(nullptr, TRUE, nullptr);
  ASSERT_NE(unnamed, nullptr);
  EXPECT_TRUE(ReleaseMutex(unnamed));
  for (HANDLE h : {upper, lower, other, unnamed}) CloseHandle(h);

  nt::test::ScopedFaults faults("CreateMutexA=5,ReleaseMutex=6");
  nt::test::arm_last_error();
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, "F"), nullptr);
  EXPECT_EQ(GetLastError(), 5u);
  nt::test::arm_last_error();
  EXPECT_FALSE(ReleaseMutex(nullptr));
  EXPECT_EQ(GetLastError(), 6u);
}

}  // namespace
