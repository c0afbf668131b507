// main.cpp - vorn command line (placeholder).
#include <cstdio>

int main() {
  std::puts("vorn " VORN_VERSION);
  return 0;
}
