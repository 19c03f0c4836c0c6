// SPDX-License-Identifier: MIT
#include "member_names.hpp"

#include "dos/names.hpp"
#include "text/ascii.hpp"
#include "text/cp437.hpp"
#include "text/utf8.hpp"

namespace pkunzip {

bool usable_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

bool spec_matches(const std::string& spec, const std::string& file_name) {
    if (!dos::has_wildcard(spec)) return text::ascii_iequal(spec, file_name);
    return dos::wildcard_match(spec, file_name);
}

std::string cp437_to_host(std::string_view name) {
    std::string out;
    for (char ch : name) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out.push_back(ch);
        else
            text::append_utf8(out, text::cp437_to_unicode(b));
    }
    return out;
}

}  // namespace pkunzip
