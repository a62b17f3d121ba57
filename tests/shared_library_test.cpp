// A library opened by its SONAME when first needed: what it finds, and how it words what it
// does not.
#include "platform/shared_library.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

namespace tilvex {
namespace {

TEST(SharedLibrary, FindsTheFunctionsOfALibraryThatIsThere) {
  SharedLibrary library("libturbojpeg.so.0", "JPEG pictures");
  auto* errorCode = library.Find<decltype(tjGetErrorCode)>("tjGetErrorCode");
  ASSERT_NE(errorCode, nullptr);
  EXPECT_FALSE(library.Failed());
  // The very function the program links: the same library, not a look-alike.
  EXPECT_EQ(errorCode, &tjGetErrorCode);
}

TEST(SharedLibrary, SaysWhichLibraryIsMissingAndWhatNeedsIt) {
  SharedLibrary library("libtilvex-absent.so.9", "XYZ pictures");
  ASSERT_TRUE(library.Failed());
  const std::string reason = library.Failed()->Reason();
  EXPECT_EQ(reason.rfind("XYZ pictures need libtilvex-absent.so.9, which could not be loaded: ", 0),
            0u)
      << reason;
  EXPECT_EQ(library.Find<decltype(tjGetErrorCode)>("tjGetErrorCode"), nullptr);
}

TEST(SharedLibrary, SaysWhichFunctionIsMissingAndKeepsTheFirst) {
  SharedLibrary library("libturbojpeg.so.0", "JPEG pictures");
  EXPECT_EQ(library.Find<void()>("tjNoSuchFunction"), nullptr);
  EXPECT_NE(library.Find<decltype(tjGetErrorCode)>("tjGetErrorCode"), nullptr);
  EXPECT_EQ(library.Find<void()>("tjNorThisOne"), nullptr);
  ASSERT_TRUE(library.Failed());
  const std::string reason = library.Failed()->Reason();
  EXPECT_EQ(reason.rfind("JPEG pictures need libturbojpeg.so.0, which lacks tjNoSuchFunction", 0),
            0u)
      << reason;
}

}  // namespace
}  // namespace tilvex
