// SPDX-License-Identifier: MIT
// Keys from standard input when it is not a terminal (a pipe, a file): each byte or key
// sequence one press, decoded like a terminal's, read only when a key is asked for, so that a
// script's keys are never read ahead of the question they answer.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "keys/keys.hpp"
#include "pc/keyboard.hpp"
#include "pc/timer.hpp"

namespace frontend {

class StdinKeys {
  public:
    StdinKeys();
    // Standard input while it may still give a key and none is decoded yet, else -1.
    int fd() const;
    // Reads what standard input has now; at its end, a lone Esc still waiting for the rest
    // of a sequence is an Esc.
    void read(pc::Nanos now);
    std::optional<pc::Nanos> deadline() const { return decoder_.deadline(); }
    void timeout(pc::Nanos now);
    // The next key, reading input that is ready without blocking; nullopt when none is.
    std::optional<pc::KeyPress> take(pc::Nanos now);
    // Keys handed out but never read, put back in front of the others, in order.
    void give_back(const std::vector<pc::KeyPress>& keys);
    // No key can come any more.
    bool ended() const { return eof_ && pending_.empty(); }

  private:
    keys::KeyDecoder decoder_;
    std::deque<pc::KeyPress> pending_;
    bool eof_;
};

}  // namespace frontend
