#pragma once

#include <string>

namespace vel::engine {

// Overwrites a secret's bytes in a way the compiler may not leave out, then empties it.
void wipe(std::string& secret);

// While one of these lives the process holds a secret: it cannot be dumped (no core file, no
// debugger attach by other users) and the secret's memory is kept out of swap where the system
// allows. On the last guard's end the secret is wiped and dumping is allowed again.
class SecretGuard {
  public:
    explicit SecretGuard(std::string& secret);
    ~SecretGuard();
    SecretGuard(const SecretGuard&) = delete;
    SecretGuard& operator=(const SecretGuard&) = delete;

  private:
    std::string& secret_;
    bool locked_ = false;
};

// Whether the process may be dumped now (false while a SecretGuard lives).
bool processDumpable();

}  // namespace vel::engine
