// SPDX-License-Identifier: MIT
// The run: one run of the program as one object, holding a slot for each layer's state.
// main() builds one and hands it the machine; each test builds a fresh one. While a Run
// lives it is the current run, which the console, graphics, channel, command and run-control
// functions act on, so that the stages still read as a script of plain calls. A Run built
// while another lives stands in for it until it is destroyed.
//
// Each layer defines its own state and reaches it through the current run: the run holds only
// a slot for it, empty until the layer first asks (made()), and emptied when the run goes. So
// this header names none of the layers' types, and every layer of a fresh run starts from its
// defaults.
#pragma once

#include <memory>

namespace kelpot {

class Machine;

// The layers' states, each defined by its layer: the console (screen), the list stage's panels,
// the numbered channels and running commands (host), the name list and the report's counts
// (report), the extraction, and run control.
struct ConsoleState;
struct PanelState;
struct ChannelState;
struct CommandState;
struct NameListState;
struct ReportState;
struct ExtractState;
struct ControlState;

// A slot: an owned pointer to a type this header does not see, destroyed by the function the
// layer that made it passed along.
template <typename T>
struct Disposer {
    void (*destroy)(T*) = nullptr;
    void operator()(T* p) const { destroy(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Disposer<T>>;

// The state in `slot`, made with its defaults on first use. Called where T is complete: by the
// layer that defines it.
template <typename T>
T& made(Owned<T>& slot) {
    if (!slot) [[unlikely]]
        slot = Owned<T>(new T(), Disposer<T>{[](T* p) { delete p; }});
    return *slot;
}

struct Run {
    Run();
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // The emulated PC the run draws on and takes keys from (not owned).
    Machine* machine = nullptr;

    // The layers' slots, emptied in the reverse order: run control first, the console last.
    Owned<ConsoleState> console;
    Owned<PanelState> panels;
    Owned<ChannelState> channels;
    Owned<CommandState> commands;
    Owned<NameListState> name_list;
    Owned<ReportState> report;
    Owned<ExtractState> extraction;
    Owned<ControlState> control;

  private:
    Run* previous_;
};

namespace detail {
// The one slot every layer reaches the run through (run() below).
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables,readability-identifier-naming)
inline Run* current_run = nullptr;
[[noreturn]] void no_run();
}  // namespace detail

// The current run; throws std::logic_error when none has been built.
inline Run& run() {
    if (detail::current_run == nullptr) [[unlikely]]
        detail::no_run();
    return *detail::current_run;
}
inline bool run_built() { return detail::current_run != nullptr; }

}  // namespace kelpot
