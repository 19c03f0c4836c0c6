// SPDX-License-Identifier: MIT
// Times DirView::lookup of names that are not on disk in capitals, in a folder of N archives
// (J00001.ZIP ...) and half as many descriptions (J00001.DIZ ...), by each way of searching.
//
//   bench_dosname FOLDER N [runs]
//
// FOLDER must not exist; it is made, filled and removed. Prints one line per case and way:
// the median, lowest and highest time of one look-up in microseconds. The cases:
//   absent, unseen   a name no one has asked for in the folder (a new one each time: the
//                    new name of a rename, NAME.DIZ);
//   absent, second   a new name looked up a second time, after one automatic look-up (the
//                    second archive's FILE_ID.DIZ: where the automatic way starts asking
//                    for the variants of a name it reads the folder for);
//   absent, seen     the same absent name every time (FILE_ID.DIZ, looked for per archive);
//   twin             a name on disk only in small letters (file_id.diz), so every variant
//                    before it is asked for.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dos/names.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
    const char* what;
    const char* name;  // nullptr: a new name of `letters` letters each time
    int letters;
    bool present;
    bool second = false;
};

std::string fresh_name(std::mt19937& rng, int letters) {
    // Letters only, up to 8 in the base and 3 in the extension; never a name in the folder.
    std::uniform_int_distribution<int> pick('A', 'Z');
    int base = std::min(letters, 8);
    int ext = letters - base;
    if (ext == 0) {
        base = letters - 1;
        ext = 1;
    }
    std::string s = "Q";
    for (int i = 1; i < base; ++i) s += static_cast<char>(pick(rng));
    s += '.';
    for (int i = 0; i < ext; ++i) s += static_cast<char>(pick(rng));
    return s;
}

const char* way_name(dos::TwinSearch w) {
    switch (w) {
        case dos::TwinSearch::whole_folder:
            return "read";
        case dos::TwinSearch::variants:
            return "variants";
        default:
            return "automatic";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_dosname FOLDER N [runs]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const int n = std::atoi(argv[2]);
    const int runs = argc > 3 ? std::atoi(argv[3]) : 51;
    if (!std::filesystem::create_directory(dir)) {
        std::fprintf(stderr, "%s exists\n", dir.c_str());
        return 2;
    }
    for (int i = 1; i <= n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "J%05d.ZIP", i);
        ::close(::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (i % 2 == 0) {
            std::snprintf(name, sizeof name, "J%05d.DIZ", i);
            ::close(::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        }
    }
    ::close(::open((dir / "file_id.diz").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ::close(::open((dir / "games.zip").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    struct stat st;
    ::stat(dir.c_str(), &st);
    std::printf("# N=%d archives, %d entries, folder size %lld bytes\n", n, n + n / 2 + 2,
                static_cast<long long>(st.st_size));

    const Case cases[] = {
        {"absent, unseen, 8 letters", nullptr, 8, false},
        {"absent, unseen, 9 letters", nullptr, 9, false},
        {"absent, unseen, 11 letters", nullptr, 11, false},
        {"absent, second, 9 letters", nullptr, 9, false, true},
        {"absent, second, 11 letters", nullptr, 11, false, true},
        {"absent, seen, 9 letters", "FILE_ID.DIX", 0, false},
        {"absent, seen, 11 letters", "ABCDEFGH.IJK", 0, false},
        {"twin, 8 letters", "GAMES.ZIP", 0, true},
        {"twin, 9 letters", "FILE_ID.DIZ", 0, true},
    };
    std::mt19937 rng(12345);
    std::printf("%-28s %-10s %10s %10s %10s\n", "case", "way", "median_us", "min_us", "max_us");
    for (const Case& c : cases) {
        for (dos::TwinSearch way : {dos::TwinSearch::whole_folder, dos::TwinSearch::variants,
                                    dos::TwinSearch::automatic}) {
            std::vector<double> us;
            // A seen name is asked for once before timing, as the archive before would have.
            if (c.name != nullptr) (void)dos::DirView::lookup(dir, c.name, way);
            for (int r = 0; r < runs; ++r) {
                const std::string name = c.name ? std::string(c.name) : fresh_name(rng, c.letters);
                if (c.second) (void)dos::DirView::lookup(dir, name);
                const auto t0 = Clock::now();
                const auto e = dos::DirView::lookup(dir, name, way);
                const auto t1 = Clock::now();
                if (e.has_value() != c.present) {
                    std::fprintf(stderr, "wrong answer for %s\n", name.c_str());
                    return 1;
                }
                us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            }
            std::sort(us.begin(), us.end());
            std::printf("%-28s %-10s %10.1f %10.1f %10.1f\n", c.what, way_name(way),
                        us[us.size() / 2], us.front(), us.back());
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
