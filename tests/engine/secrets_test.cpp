#include "engine/secrets.h"

#include <gtest/gtest.h>

namespace vel::engine {
namespace {

// While a password is held the process cannot be dumped (no core file holds it); afterwards
// it is wiped and the process is as it was.
TEST(SecretGuard, NoDumpWhileASecretIsHeldAndWipedAfter) {
    const bool before = processDumpable();
    std::string password = "correct horse battery staple";
    {
        const SecretGuard outer(password);
        EXPECT_FALSE(processDumpable());
        std::string copy = password;
        {
            const SecretGuard inner(copy);
            EXPECT_FALSE(processDumpable());
        }
        EXPECT_TRUE(copy.empty());
        EXPECT_FALSE(processDumpable()) << "the outer guard still holds its secret";
    }
    EXPECT_TRUE(password.empty());
    EXPECT_EQ(processDumpable(), before);
}

}  // namespace
}  // namespace vel::engine
