// Writes the tests' sample page of each version into a folder, for trying the commands and for
// the fuzz target's seeds: make-obml-pages FOLDER
#include <cstdio>
#include <string>

#include "obml_sample.h"
#include "test_support.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-obml-pages FOLDER\n");
    return 2;
  }
  for (int32_t version : {6, 12, 13, 15, 16}) {
    const std::string path = std::string(argv[1]) + "/tiles_v" + std::to_string(version) + ".obml";
    tilvex::test::WriteFile(path, tilvex::test::MakeObmlSample(version).bytes);
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
