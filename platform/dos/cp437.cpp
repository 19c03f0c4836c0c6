#include "dos/cp437.hpp"

#include "pc/font.hpp"

namespace dos {

// One table serves the font, the screen and the file names: the PC's own.
char32_t cp437_to_unicode(std::uint8_t byte) { return pc::glyph_unicode(byte); }

std::optional<std::uint8_t> unicode_to_cp437(char32_t c) { return pc::unicode_glyph(c); }

}  // namespace dos
