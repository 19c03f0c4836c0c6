// Placeholder until the build-time font generator lands: every glyph blank.
#include "pc/font.hpp"

namespace pc {
const Glyph& glyph(std::uint8_t) {
    static const Glyph blank{};
    return blank;
}
}  // namespace pc
