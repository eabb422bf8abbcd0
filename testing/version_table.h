// What both libraries' version queries promise a caller (the About page):
// every component of the product's version, the last row the product's
// build, and any out-pointer may be left null. For tests (GoogleTest).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "common/plenvok_shared.h"

namespace plenvok::test {

template <typename GetVersions>
void expectProductVersionTable(GetVersions getVersions) {
  uint32_t v[8] = {};
  EXPECT_EQ(getVersions(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]), 0);
  for (int row = 0; row < 4; ++row) EXPECT_EQ(v[2 * row], kPackedVersion) << "row " << row;
  EXPECT_EQ(v[7], kBuildNumber);
  uint32_t productBuild = 0;
  EXPECT_EQ(getVersions(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &productBuild), 0);
  EXPECT_EQ(productBuild, kBuildNumber);
}

}  // namespace plenvok::test
