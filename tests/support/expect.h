// Assertions shared by the test layers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "model/byte_fields.h"

namespace quorvel::testing {

// Runs f and expects a ParseError whose what() is exactly text.
template <class F>
void expect_parse_error(F&& f, const std::string& text) {
    try {
        f();
        ADD_FAILURE() << "no ParseError, expected \"" << text << "\"";
    } catch (const ParseError& error) {
        EXPECT_EQ(error.what(), text);
    }
}

}  // namespace quorvel::testing
