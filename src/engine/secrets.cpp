/*
 * Keeps secrets out of core dumps and swap. A mutex-guarded count of living SecretGuards turns
 * dumping and core files off at the first guard and back on at the last. Each guard locks its own
 * string's buffer in memory and overwrites the string when it ends.
 */
#include "engine/secrets.h"

#include <openssl/crypto.h>

#include <atomic>
#include <mutex>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace vel::engine {

namespace {

std::mutex gGuardMutex;
int gGuards = 0;
#if defined(__linux__)
rlimit gCoreLimit{};
#endif

}  // namespace

void wipe(std::string& secret) {
    if (!secret.empty()) {
        OPENSSL_cleanse(secret.data(), secret.size());
    }
    secret.clear();
}

SecretGuard::SecretGuard(std::string& secret) : secret_(secret) {
    const std::lock_guard lock(gGuardMutex);
    // The core limit in force at the first guard is saved for the last guard to restore; only the
    // soft limit drops to 0.
    if (gGuards++ == 0) {
#if defined(__linux__)
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        ::getrlimit(RLIMIT_CORE, &gCoreLimit);
        rlimit none = gCoreLimit;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &none);
#endif
    }
#if defined(__linux__)
    // The string's own buffer; a short secret sits inside the object, which is locked with it.
    if (secret_.capacity() > 0) {
        // A failed mlock leaves locked_ false, so the destructor does not unlock.
        locked_ = ::mlock(secret_.data(), secret_.capacity()) == 0;
    }
#endif
}

SecretGuard::~SecretGuard() {
#if defined(__linux__)
    const void* data = secret_.data();
    const std::size_t size = secret_.capacity();
#endif
    // Each guard overwrites its own secret, whether or not other guards still live.
    if (!secret_.empty()) {
        OPENSSL_cleanse(secret_.data(), secret_.size());
    }
#if defined(__linux__)
    if (locked_) {
        ::munlock(data, size);
    }
#endif
    secret_.clear();
    const std::lock_guard lock(gGuardMutex);
    if (--gGuards == 0) {
#if defined(__linux__)
        ::setrlimit(RLIMIT_CORE, &gCoreLimit);
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
#endif
    }
}

bool processDumpable() {
#if defined(__linux__)
    return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
#else
    return true;
#endif
}

}  // namespace vel::engine
