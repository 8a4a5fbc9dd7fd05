// What the after-save checkers collect: one sentence per broken promise, so
// the tests can report them through GoogleTest and the fuzzers abort on them.
#pragma once

#include <string>
#include <vector>

namespace quorvel::testing {

class Findings {
  public:
    // Records `what` unless ok; returns ok, so a check that later ones need
    // can end the walk.
    bool require(bool ok, const std::string& what) {
        if (!ok) {
            list.push_back(what);
        }
        return ok;
    }

    std::vector<std::string> list;
};

}  // namespace quorvel::testing
