#include "document.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace cadrix {
namespace {

TEST(Document, HoldsTheBuiltPageByteForByte) {
  std::ifstream file(CADRIX_PAGE, std::ios::binary);
  ASSERT_TRUE(file) << "cannot read " << CADRIX_PAGE;
  const std::string built{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(built.empty());
  // Compare sizes first so that a mismatch does not print a megabyte.
  ASSERT_EQ(document().size(), built.size());
  EXPECT_TRUE(document() == built);
}

TEST(Document, EndsInANulOutsideItsBytes) {
  EXPECT_EQ(document().data()[document().size()], '\0');
  EXPECT_EQ(document().find('\0'), std::string_view::npos);
}

}  // namespace
}  // namespace cadrix
