// What the after-save checkers collect: one sentence per broken promise, so
// the tests can report them through GoogleTest and the fuzzers abort on them.
// Also how a refusal is compared, in both.
#pragma once

#include <string>
#include <vector>

#include "model/byte_fields.h"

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

// The text of the ParseError that f throws, or "" when it throws none.
template <class F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const ParseError& error) {
        return error.what();
    }
    return "";
}

}  // namespace quorvel::testing
