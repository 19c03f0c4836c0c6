// SPDX-License-Identifier: MIT
// A stand-in for pkunzip: appends its arguments (one line, separated by '|') to the file named
// by FAKE_LOG and writes FILE_ID.DIZ in the current folder, naming the archive it was given.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    std::string args;
    for (int i = 1; i < argc; ++i) args += (i > 1 ? "|" : "") + std::string(argv[i]);
    if (const char* log = std::getenv("FAKE_LOG")) {
        if (FILE* f = std::fopen(log, "ab")) {
            std::fprintf(f, "%s\n", args.c_str());
            std::fclose(f);
        }
    }
    if (argc >= 3) {
        if (FILE* f = std::fopen("FILE_ID.DIZ", "wb")) {
            std::fprintf(f, "Description of %s\r\n", argv[2]);
            std::fclose(f);
        }
    }
    std::printf("extracting\n");
    return 0;
}
