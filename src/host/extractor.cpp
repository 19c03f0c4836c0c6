#include "host/extractor.hpp"

#include "pkunzip/tool.hpp"

namespace kelpot {

int run_bundled_extractor(const std::vector<std::string>& argv, int out, int err) {
    return pkunzip::run_tool(argv, pkunzip::Streams{out, err});
}

}  // namespace kelpot
