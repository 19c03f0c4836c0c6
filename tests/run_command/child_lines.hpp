// SPDX-License-Identifier: MIT
// Line i of what the stand-in interpreter prints for "lines N": long lines, TAB, BS and CR
// mixed. Shared by the interpreter and the test that checks where its output lands.
#pragma once

#include <string>

inline std::string line_for(int i) {
    std::string s = "L" + std::to_string(i);
    switch (i % 5) {
        case 0:
            s += std::string(90 + i % 40, static_cast<char>('a' + i % 26));
            break;
        case 1:
            s += "\tTAB\t|";
            break;
        case 2:
            s += "abc\b\bXY";
            break;
        case 3:
            s += "overwrite\rOV";
            break;
        default:
            break;
    }
    return s + "\r\n";
}
