// A program built as the installer program is (without exceptions, with its
// runtime stand-ins), for runtime_test.cpp: `runtime_probe CASE` does one
// thing that the runtime answers, and its exit status says what happened.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Sizes the compiler cannot see through.
volatile size_t hugeSize = size_t(-1) / 2;
volatile size_t pastTheEnd = 3;
// Where allocations go, so that the compiler cannot leave them out.
char* volatile kept;

std::atomic<int> built{0};

struct SlowToBuild {
  int value;
  SlowToBuild() : value(built.fetch_add(1) + 1) { Sleep(50); }
};

int sharedValue() {
  static const SlowToBuild shared;
  return shared.value;
}

DWORD WINAPI readSharedValue(void* wrong) {
  if (sharedValue() != 1) static_cast<std::atomic<int>*>(wrong)->fetch_add(1);
  return 0;
}

// 0 when 8 threads racing to a function-local static see it built once.
int staticBuiltOnce() {
  std::atomic<int> wrong{0};
  HANDLE threads[8];
  for (HANDLE& thread : threads) thread = CreateThread(nullptr, 0, readSharedValue, &wrong, 0, nullptr);
  for (HANDLE thread : threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  return wrong.load() == 0 && built.load() == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* what = argc > 1 ? argv[1] : "";
  if (!std::strcmp(what, "length")) {
    std::vector<int> numbers;
    numbers.reserve(numbers.max_size() + 1);
  } else if (!std::strcmp(what, "position")) {
    const std::u16string text = u"abc";
    return text.at(pastTheEnd) == u'c' ? 10 : 11;
  } else if (!std::strcmp(what, "memory")) {
    kept = new char[hugeSize];
    return kept ? 12 : 13;
  } else if (!std::strcmp(what, "nothrow")) {
    kept = new (std::nothrow) char[hugeSize];
    if (kept) return 1;
    kept = new (std::nothrow) char[16];
    if (!kept) return 2;
    delete[] kept;
    return 0;
  } else if (!std::strcmp(what, "statics")) {
    return staticBuiltOnce();
  }
  return 20;  // not stopped where it should have been, or no such case
}
