// Shared libraries opened by name while the program runs: a function found
// is the library's own and can be called; a library or a function the host
// does not have fails with its name and the host's reason.
#include "platform/library.h"

#include <gtest/gtest.h>

#include <string>

namespace hk::platform {
namespace {

#ifdef _WIN32
constexpr const char* kMathLibrary = "msvcrt.dll";
#else
constexpr const char* kMathLibrary = "libm.so.6";
#endif

using Cosine = double (*)(double);

TEST(SharedLibrary, AFunctionFoundIsTheLibrarysOwn) {
    const auto library = openSharedLibrary(kMathLibrary);
    ASSERT_TRUE(library) << library.error().said;
    EXPECT_EQ(library.value().name(), kMathLibrary);
    const auto cosine = library.value().function("cos");
    ASSERT_TRUE(cosine) << cosine.error().said;
    const auto cos = reinterpret_cast<Cosine>(cosine.value());
    EXPECT_EQ(cos(0.0), 1.0);
    EXPECT_NEAR(cos(3.14159265358979), -1.0, 1e-12);
    // Opened again, it is the same library.
    const auto again = openSharedLibrary(kMathLibrary);
    ASSERT_TRUE(again);
    const auto cosineAgain = again.value().function("cos");
    ASSERT_TRUE(cosineAgain);
    EXPECT_EQ(cosineAgain.value(), cosine.value());
}

TEST(SharedLibrary, WhatCannotBeHadFailsWithTheHostsReason) {
    struct Case {
        const char* library;
        const char* function;  // nullptr: the library itself fails
        std::string said;      // POSIX hosts' text (glibc's); a Windows host's own is only looked at for its form
    };
    const Case cases[] = {
        {"libhk-no-such-library.so.7", nullptr, "cannot open shared object file: No such file or directory"},
        {kMathLibrary, "hk_no_such_function", "undefined symbol: hk_no_such_function"},
#ifdef HK_NEEDS_ABSENT_LIBRARY
        // The library is there, one it needs is not: the host's reason names
        // that one, and is kept whole.
        {HK_NEEDS_ABSENT_LIBRARY, nullptr,
         "libhk-absent-dependency.so: cannot open shared object file: No such file or directory"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        LibraryError error;
        const auto library = openSharedLibrary(c.library);
        if (c.function == nullptr) {
            ASSERT_FALSE(library);
            error = library.error();
        } else {
            ASSERT_TRUE(library);
            const auto found = library.value().function(c.function);
            ASSERT_FALSE(found);
            error = found.error();
        }
        EXPECT_EQ(error.library, c.library);
        EXPECT_EQ(error.symbol, c.function == nullptr ? "" : c.function);
#ifdef _WIN32
        EXPECT_FALSE(error.said.empty());
        EXPECT_NE(error.said.back(), '\n');
#else
        // The reason alone, without the file the host named first.
        EXPECT_EQ(error.said, c.said);
#endif
    }
}

}  // namespace
}  // namespace hk::platform
