// kelpot: pulls FILE_ID.DIZ out of every ZIP archive in the current folder.
#include <cstdio>
#include <exception>

#include "control/runner.hpp"
#include "control/startup.hpp"
#include "frontend/frontend.hpp"
#include "screen/machine.hpp"
#include "archive_list/archive_list.hpp"
#include "extract/extract.hpp"

int main(int argc, char** argv) {
    auto fe = frontend::make_default_frontend();
    frontend::FrontEnd* front = fe.get();
    kelpot::Machine machine(std::move(fe), std::make_unique<pc::SteadyClock>());
    kelpot::install_machine(&machine);
    kelpot::set_missing_description_action(kelpot::write_missing_description);
    kelpot::set_extraction_stage(kelpot::extract_descriptions);
    int status = 0;
    try {
        kelpot::run_program(kelpot::command_tail(argc, argv), kelpot::archive_list_stage);
    } catch (const kelpot::ProgramEnd& end) {
        status = end.status;
    } catch (const std::exception& e) {
        front->restore();
        std::fprintf(stderr, "kelpot: internal error: %s\n", e.what());
        return 2;
    }
    front->restore();
    return status;
}
