// Pools of job tokens on Windows: a named semaphore whose count is the
// tokens free. The makes that speak the protocol there name the semaphore
// in MAKEFLAGS and open it by that name, whatever style was asked for.
#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/system_jobserver.h"

namespace vanto {

namespace {

class Win32JobServer : public JobServer {
 public:
  Win32JobServer(HANDLE semaphore, std::string word)
      : semaphore_(semaphore), word_(std::move(word)) {}
  ~Win32JobServer() override {
    while (held_ > 0) Release();
    CloseHandle(semaphore_);
  }
  Win32JobServer(const Win32JobServer&) = delete;
  Win32JobServer& operator=(const Win32JobServer&) = delete;

  bool TryAcquire() override {
    if (WaitForSingleObject(semaphore_, 0) != WAIT_OBJECT_0) return false;
    ++held_;
    return true;
  }

  void Release() override {
    if (held_ > 0) --held_;
    ReleaseSemaphore(semaphore_, 1, nullptr);
  }

  std::string MakeflagsWord() const override { return word_; }

 private:
  HANDLE semaphore_;
  std::string word_;
  int held_ = 0;
};

}  // namespace

std::unique_ptr<JobServer> JoinSystemJobServer(std::string_view auth) {
  if (auth.empty()) return nullptr;
  const std::string name(auth);
  HANDLE semaphore = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str());
  if (semaphore == nullptr) return nullptr;
  return std::make_unique<Win32JobServer>(semaphore, "");
}

std::unique_ptr<JobServer> CreateSystemJobServer(int tokens, JobServerStyle /*style*/, int* error) {
  if (tokens < 0) {
    *error = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  // A name no semaphore has yet: one process may make more than one pool.
  const std::string stem = "vanto_semaphore_" + std::to_string(GetCurrentProcessId());
  for (int n = 0;; ++n) {
    const std::string name = n == 0 ? stem : stem + "_" + std::to_string(n);
    // The largest count is at least 1, as the system requires.
    HANDLE semaphore = CreateSemaphoreA(nullptr, tokens, tokens > 0 ? tokens : 1, name.c_str());
    if (semaphore == nullptr) {
      *error = static_cast<int>(GetLastError());
      return nullptr;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return std::make_unique<Win32JobServer>(semaphore, "--jobserver-auth=" + name);
    }
    CloseHandle(semaphore);
  }
}

}  // namespace vanto
