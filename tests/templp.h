// An LP-format text in a temporary file of its own, removed afterwards.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace tvktest {

struct TempLp {
  std::string path;
  explicit TempLp(const std::string &text, const char *stem = "model") {
    path = (std::filesystem::temp_directory_path() /
            (std::string(stem) + "_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".lp"))
               .string();
    std::ofstream(path) << text;
  }
  ~TempLp() { std::remove(path.c_str()); }
};

}  // namespace tvktest
