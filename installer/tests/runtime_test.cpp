// The installer program's stand-ins for parts of the C++ runtime: what the
// containers throw, the guards of function-local statics, and each thread's
// exception state. Linked here in place of the runtime's own, as in the
// installer program.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(InstallerRuntime, SizesBeyondWhatCanBeAllocatedThrowBadAlloc) {
  std::vector<int> numbers;
  EXPECT_THROW(numbers.reserve(numbers.max_size() + 1), std::bad_alloc);
  std::u16string text;
  EXPECT_THROW(text.reserve(text.max_size() + 1), std::bad_alloc);
  EXPECT_THROW(text.resize(text.max_size() + 1), std::bad_alloc);
  // What really cannot be had is reported the same way.
  EXPECT_THROW((void)std::vector<char>(size_t(-1) / 2), std::bad_alloc);
}

TEST(InstallerRuntime, RefusedPositionsThrowAnExceptionWithTheLibrarysText) {
  const std::u16string text = u"abc";
  try {
    (void)text.at(3);
    FAIL() << "at() beyond the end did not throw";
  } catch (const std::bad_alloc&) {
    FAIL() << "a refused position is not a lack of memory";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("basic_string"), std::string::npos) << e.what();
  }
  EXPECT_THROW((void)text.substr(4), std::exception);
  std::vector<int> numbers(2);
  EXPECT_THROW((void)numbers.at(2), std::exception);
}

struct CountsUncaught {
  int* seen;
  ~CountsUncaught() { *seen = std::uncaught_exceptions(); }
};

// Throws, catches, throws again from the handler and rethrows, then checks
// the count of exceptions in flight seen during and after.
int throwAndCatch(int rounds) {
  int failures = 0;
  for (int i = 0; i < rounds; ++i) {
    int seenWhileUnwinding = -1;
    try {
      try {
        CountsUncaught counter{&seenWhileUnwinding};
        throw i;
      } catch (int caught) {
        if (caught != i) ++failures;
        try {
          throw std::runtime_error("inner");
        } catch (const std::runtime_error&) {
          if (std::current_exception() == nullptr) ++failures;
        }
        throw;
      }
    } catch (int rethrown) {
      if (rethrown != i) ++failures;
    }
    if (seenWhileUnwinding != 1 || std::uncaught_exceptions() != 0 || std::current_exception() != nullptr) ++failures;
  }
  return failures;
}

struct Threads {
  std::vector<HANDLE> handles;
  void start(int count, LPTHREAD_START_ROUTINE function, void* argument) {
    for (int i = 0; i < count; ++i)
      handles.push_back(CreateThread(nullptr, 0, function, argument, 0, nullptr));
  }
  ~Threads() {
    for (HANDLE h : handles) {
      WaitForSingleObject(h, INFINITE);
      CloseHandle(h);
    }
  }
};

DWORD WINAPI throwAndCatchOnThread(void* failures) {
  static_cast<std::atomic<int>*>(failures)->fetch_add(throwAndCatch(2000));
  return 0;
}

TEST(InstallerRuntime, ExceptionsOnSeveralThreadsAtOnceKeepTheirOwnState) {
  EXPECT_EQ(throwAndCatch(10), 0);
  std::atomic<int> failures{0};
  {
    Threads threads;
    threads.start(6, throwAndCatchOnThread, &failures);
  }
  EXPECT_EQ(failures.load(), 0);
}

TEST(InstallerRuntime, ExceptionsKeepTheLastErrorCode) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  try {
    throw 1;
  } catch (int) {
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  }
}

std::atomic<int> built{0};

struct SlowToBuild {
  int value;
  SlowToBuild() : value(built.fetch_add(1) + 1) { Sleep(50); }
};

int sharedValue() {
  static const SlowToBuild shared;
  return shared.value;
}

DWORD WINAPI readSharedValueOnThread(void* wrong) {
  if (sharedValue() != 1) static_cast<std::atomic<int>*>(wrong)->fetch_add(1);
  return 0;
}

TEST(InstallerRuntime, AStaticReachedByManyThreadsAtOnceIsBuiltOnce) {
  std::atomic<int> wrong{0};
  {
    Threads threads;
    threads.start(8, readSharedValueOnThread, &wrong);
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(built.load(), 1);
}

int attempts = 0;

int builtOnSecondAttempt() {
  static const int value = [] {
    if (++attempts == 1) throw std::runtime_error("first attempt fails");
    return attempts;
  }();
  return value;
}

TEST(InstallerRuntime, AStaticWhoseConstructorThrewIsBuiltAgainNextTime) {
  EXPECT_THROW(builtOnSecondAttempt(), std::runtime_error);
  EXPECT_EQ(builtOnSecondAttempt(), 2);
  EXPECT_EQ(builtOnSecondAttempt(), 2);
}

}  // namespace
