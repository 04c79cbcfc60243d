/*
 * Checks the backend's file names. The target-qualified form adds a dash and a target triple. On
 * Windows both names end in .exe. Elsewhere the triple comes from OSTRANE_TARGET_TRIPLE, pinned to
 * the GNU/Linux triple on x86-64 Linux.
 */
#include <gtest/gtest.h>

#include "backend/names.hpp"

using namespace ostrane::backend;

TEST(BackendNames, TargetQualifiedAndPlain) {
#ifdef _WIN32
    EXPECT_EQ(target_qualified_name("ostrane_backend"), "ostrane_backend-x86_64-pc-windows-msvc.exe");
    EXPECT_EQ(plain_name("ostrane_backend"), "ostrane_backend.exe");
#else
    EXPECT_EQ(target_qualified_name("ostrane_backend"), std::string("ostrane_backend-") + OSTRANE_TARGET_TRIPLE);
    EXPECT_EQ(plain_name("ostrane_backend"), "ostrane_backend");
#endif
#if defined(__linux__) && defined(__x86_64__)
    EXPECT_EQ(target_qualified_name("ostrane_backend"), "ostrane_backend-x86_64-unknown-linux-gnu");
#endif
}
