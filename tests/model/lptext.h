// Model text written to a file of the running test's own, so that tests
// run in parallel never share one.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

inline std::string writelptext(const std::string &text) {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string path = ::testing::TempDir() + info->test_suite_name() + "_" + info->name() + ".lp";
  std::ofstream(path) << text;
  return path;
}
