// A console program that counts: it writes a growing number into the file named by its
// argument until it is ended, so a test can tell that a console program lives on.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    for (unsigned long n = 1;; ++n) {
        if (FILE* f = std::fopen(argv[1], "wb")) {
            std::fprintf(f, "%lu\n", n);
            std::fclose(f);
        }
        Sleep(20);
    }
}
