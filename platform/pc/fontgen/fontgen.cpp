// SPDX-License-Identifier: MIT
// Build-time generator of the PC fonts: reads 8x14 PSF console fonts (gzip-compressed, PSF1
// or PSF2 with a Unicode table), picks through the Unicode table the glyph of each of the
// 256 characters of every DOS code page (text/codepage.hpp), and writes a C++ source
// implementing pc::glyph().
//
// usage: kelpot_fontgen OUTPUT.cpp PRIMARY.psf.gz [FALLBACK.psf.gz ...] [-- MORE.psf.gz ...]
// A character the primary font lacks comes from the first fallback that has it (reported
// on standard error); a character no font has (or has only as an empty cell) fails the build.
// The fonts after "--" serve only the upper halves of the code pages other than 437; their
// lower halves are code page 437's glyphs, as on the PC.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pc/font.hpp"
#include "posix/file.hpp"
#include "text/codepage.hpp"
#include "text/cp437.hpp"
#include "text/utf8.hpp"

namespace {

using Glyph = pc::Glyph;

struct Font {
    std::string path;
    std::vector<Glyph> glyphs;
    std::map<char32_t, std::size_t> by_unicode;  // code point -> glyph index
};

std::vector<std::uint8_t> read_gz(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    std::vector<std::uint8_t> data;
    std::array<std::uint8_t, 65536> buf{};
    for (;;) {
        int n = gzread(f, buf.data(), static_cast<unsigned>(buf.size()));
        if (n < 0) {
            gzclose(f);
            throw std::runtime_error("cannot read " + path);
        }
        if (n == 0) break;
        data.insert(data.end(), buf.begin(), buf.begin() + n);
    }
    gzclose(f);
    return data;
}

std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) |
           (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

Font load(const std::string& path) {
    const std::vector<std::uint8_t> d = read_gz(path);
    Font font{path, {}, {}};
    auto bad = [&](const char* why) { return std::runtime_error(path + ": " + why); };
    std::size_t count = 0, charsize = 0, glyphs_at = 0, height = 0, width = 8;
    bool psf2 = false;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        if (!(d[2] & 0x02)) throw bad("PSF1 font without a Unicode table");
        count = (d[2] & 0x01) ? 512 : 256;
        charsize = height = d[3];
        glyphs_at = 4;
    } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572u) {
        psf2 = true;
        glyphs_at = le32(d, 8);
        if (!(le32(d, 12) & 1)) throw bad("PSF2 font without a Unicode table");
        count = le32(d, 16);
        charsize = le32(d, 20);
        height = le32(d, 24);
        width = le32(d, 28);
    } else {
        throw bad("not a PSF font");
    }
    if (height != 14 || width != 8 || charsize != 14) throw bad("not an 8x14 font");
    std::size_t i = glyphs_at + count * charsize;
    if (i > d.size()) throw bad("truncated glyph data");

    font.glyphs.resize(count);
    for (std::size_t index = 0; index < count; ++index)
        for (std::size_t r = 0; r < 14; ++r)
            font.glyphs[index][r] = d[glyphs_at + index * charsize + r];
    // Only single code points name a glyph; sequences (combining forms) are skipped.
    for (std::size_t index = 0; index < count; ++index) {
        bool in_sequence = false;
        if (!psf2) {
            for (;;) {
                if (i + 2 > d.size()) throw bad("truncated Unicode table");
                std::uint16_t u = static_cast<std::uint16_t>(d[i] | (d[i + 1] << 8));
                i += 2;
                if (u == 0xFFFF) break;
                if (u == 0xFFFE)
                    in_sequence = true;
                else if (!in_sequence)
                    font.by_unicode.emplace(u, index);
            }
        } else {
            for (;;) {
                if (i >= d.size()) throw bad("truncated Unicode table");
                if (d[i] == 0xFF) {
                    ++i;
                    break;
                }
                if (d[i] == 0xFE) {
                    ++i;
                    in_sequence = true;
                    continue;
                }
                const text::Utf8Char u = text::decode_utf8(
                    std::string_view(reinterpret_cast<const char*>(d.data()) + i, d.size() - i));
                if (u.status != text::Utf8Status::ok) throw bad("malformed Unicode table");
                i += u.length;
                if (!in_sequence) font.by_unicode.emplace(u.code, index);
            }
        }
    }
    return font;
}

// Characters a font may list under a neighbouring code point of the same shape.
std::vector<char32_t> alternatives(char32_t u) {
    switch (u) {
        case 0x00DF:
            return {0x03B2};  // sharp s / beta
        case 0x00B5:
            return {0x03BC};  // micro / mu
        case 0x03C6:
            return {0x03D5, 0x2205};  // phi
        case 0x03B5:
            return {0x2208};  // epsilon / element of
        case 0x03A9:
            return {0x2126};  // omega / ohm
        case 0x2219:
            return {0x00B7};  // bullet operator / middle dot
        case 0x03A3:
            return {0x2211};  // sigma / n-ary sum
        case 0x25BA:
            return {0x25B6};  // right-pointing pointer / triangle
        case 0x25C4:
            return {0x25C0};  // left-pointing pointer / triangle
        default:
            return {};
    }
}

bool is_blank(const Glyph& g) {
    for (auto row : g)
        if (row) return false;
    return true;
}

// The 256 glyphs of one code page from the fonts, in order of preference; `from` is the
// first character looked for (the lower half of every page but 437 is 437's).
void pick(const std::vector<const Font*>& fonts, text::CodePage page, int from,
          std::array<Glyph, 256>& glyphs, std::vector<std::string>& missing) {
    // In each font, the glyph index of every character of the page it lists.
    std::vector<std::array<std::optional<std::size_t>, 256>> index_of(fonts.size());
    for (std::size_t f = 0; f < fonts.size(); ++f) {
        for (int ch = 0; ch < 256; ++ch) {
            const char32_t u = text::to_unicode(page, static_cast<std::uint8_t>(ch));
            std::vector<char32_t> wanted{u};
            for (char32_t alt : alternatives(u)) wanted.push_back(alt);
            for (char32_t w : wanted) {
                auto it = fonts[f]->by_unicode.find(w);
                if (it == fonts[f]->by_unicode.end()) continue;
                index_of[f][static_cast<std::size_t>(ch)] = it->second;
                break;
            }
        }
    }
    // A usable glyph is not empty (Uni2-VGA14 lists the pilcrow against an empty cell)
    // and, in the strict pass, not shared with another character of the page in the same
    // font: fonts with a reduced repertoire list approximations that way, such as the
    // double-line box corners on the single-line glyphs.
    auto usable = [&](std::size_t f, int ch, bool strict) {
        const auto idx = index_of[f][static_cast<std::size_t>(ch)];
        if (!idx || is_blank(fonts[f]->glyphs[*idx])) return false;
        if (!strict) return true;
        for (int other = 1; other < 255; ++other)
            if (other != ch && other != 0x20 && index_of[f][static_cast<std::size_t>(other)] == idx)
                return false;
        return true;
    };

    for (int ch = from; ch < 256; ++ch) {
        // 00h, 20h and FFh are blank in the PC font whatever a console font shows.
        const char32_t u = text::to_unicode(page, static_cast<std::uint8_t>(ch));
        if (ch == 0x00 || ch == 0x20 || ch == 0xFF) continue;
        bool found = false;
        for (bool strict : {true, false}) {
            for (std::size_t f = 0; f < fonts.size() && !found; ++f) {
                if (!usable(f, ch, strict)) continue;
                glyphs[static_cast<std::size_t>(ch)] =
                    fonts[f]->glyphs[*index_of[f][static_cast<std::size_t>(ch)]];
                found = true;
                if (f > 0 || !strict)
                    std::fprintf(stderr, "fontgen: %d %02Xh (U+%04X) from %s%s\n",
                                 static_cast<int>(page), ch, static_cast<unsigned>(u),
                                 fonts[f]->path.c_str(), strict ? "" : " (shared glyph)");
            }
            if (found) break;
        }
        if (!found) {
            char buf[48];
            std::snprintf(buf, sizeof buf, "%d %02Xh (U+%04X)", static_cast<int>(page), ch,
                          static_cast<unsigned>(u));
            missing.emplace_back(buf);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s OUTPUT.cpp PRIMARY.psf.gz [FALLBACK.psf.gz ...] [-- MORE.psf.gz "
                     "...]\n",
                     argv[0]);
        return 2;
    }
    try {
        std::vector<Font> fonts;
        std::size_t first_extra = 0;
        bool extras = false;
        for (int a = 2; a < argc; ++a) {
            if (std::string_view(argv[a]) == "--") {
                first_extra = fonts.size();
                extras = true;
                continue;
            }
            fonts.push_back(load(argv[a]));
        }
        if (!extras) first_extra = fonts.size();
        std::vector<const Font*> base, all;
        for (std::size_t f = 0; f < fonts.size(); ++f) {
            if (f < first_extra) base.push_back(&fonts[f]);
            all.push_back(&fonts[f]);
        }

        std::vector<std::array<Glyph, 256>> pages(text::kCodePages.size());
        std::vector<std::string> missing;
        pick(base, text::CodePage::cp437, 0, pages[0], missing);
        for (std::size_t p = 1; p < text::kCodePages.size(); ++p) {
            std::copy_n(pages[0].begin(), 0x80, pages[p].begin());
            pick(all, text::kCodePages[p], 0x80, pages[p], missing);
            // A character code page 437 has too looks as it does there.
            for (int ch = 0x80; ch < 0x100; ++ch)
                if (const auto in437 = text::unicode_to_cp437(
                        text::to_unicode(text::kCodePages[p], static_cast<std::uint8_t>(ch))))
                    pages[p][static_cast<std::size_t>(ch)] = pages[0][*in437];
        }
        if (!missing.empty()) {
            std::string list;
            for (const auto& m : missing) list += " " + m;
            throw std::runtime_error("no font has a glyph for" + list);
        }

        std::ostringstream out;
        out << "// Generated by kelpot_fontgen from " << argv[2] << "; do not edit.\n"
            << "#include \"pc/font.hpp\"\n\nnamespace pc {\nnamespace {\n";
        for (std::size_t p = 0; p < pages.size(); ++p) {
            out << "constexpr std::array<Glyph, 256> kGlyphs"
                << static_cast<int>(text::kCodePages[p]) << " = {{\n";
            for (int ch = 0; ch < 256; ++ch) {
                out << "    {{";
                for (int r = 0; r < 14; ++r) {
                    char buf[8];
                    std::snprintf(
                        buf, sizeof buf, "0x%02X",
                        pages[p][static_cast<std::size_t>(ch)][static_cast<std::size_t>(r)]);
                    out << (r ? ", " : "") << buf;
                }
                char buf[16];
                std::snprintf(buf, sizeof buf, "}},  // %02X\n", ch);
                out << buf;
            }
            out << "}};\n";
        }
        out << "}  // namespace\n\n"
            << "const Glyph& glyph(std::uint8_t ch) { return kGlyphs437[ch]; }\n\n"
            << "const Glyph& glyph(text::CodePage page, std::uint8_t ch) {\n"
            << "    switch (page) {\n";
        for (std::size_t p = 1; p < pages.size(); ++p)
            out << "        case text::CodePage::cp" << static_cast<int>(text::kCodePages[p])
                << ":\n            return kGlyphs" << static_cast<int>(text::kCodePages[p])
                << "[ch];\n";
        out << "        default:\n            return kGlyphs437[ch];\n    }\n}\n\n}  // namespace "
               "pc\n";

        const std::string target = argv[1];
        if (const int err = posix::replace_file(target, out.str()); err != 0)
            throw std::runtime_error("cannot write " + target + ": " + std::strerror(err));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fontgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
