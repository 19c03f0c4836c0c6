// SPDX-License-Identifier: MIT
// Prints "host<TAB>short" for every entry of the folder given, in the DirView's order.
#include <cstdio>

#include "dos/names.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    try {
        const dos::DirView view = dos::DirView::read(argv[1]);
        for (const auto& e : view.entries())
            std::printf("%s\t%s\n", e.host_name.c_str(), e.short_name.c_str());
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "%s\n", ex.what());
        return 1;
    }
    return 0;
}
