#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", KLMOBILE_APP_VERSION);
    return 0;
  }
  std::printf("usage: klmobile [--help] [--version]\n");
  return 0;
}
