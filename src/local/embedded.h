// The files of ui/, compiled into the program by the build.
#pragma once

#include <string_view>
#include <vector>

namespace vsk {

struct EmbeddedFile {
  std::string_view name;  // "index.html"
  std::string_view bytes;
};

const std::vector<EmbeddedFile>& embeddedFiles();

}  // namespace vsk
