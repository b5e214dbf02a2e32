#pragma once
// Table rows of (payload, input JSON, expected written JSON or expected what()).

#include "PayloadRegistry.h"

#include <gtest/gtest.h>

#include <string>

namespace ocpp2test {

struct PayloadCase
{
    const char* payload;
    std::string input;
    // The written text (compared as dumped, so 5 and 5.0 differ), or the reader's what().
    std::string expected;
};

inline void PrintTo(const PayloadCase& c, std::ostream* os)
{
    *os << c.payload << " " << c.input;
}

inline void checkCase(const PayloadCase& c)
{
    nlohmann::json written;
    const std::string error = rewriteError(c.payload, nlohmann::json::parse(c.input), &written);
    if (c.expected.rfind("[json.exception.", 0) == 0) {
        EXPECT_EQ(error, c.expected);
    } else {
        ASSERT_EQ(error, "");
        EXPECT_EQ(written.dump(), nlohmann::json::parse(c.expected).dump());
    }
}

template <std::size_t N>
void checkCases(const PayloadCase (&cases)[N])
{
    for (const PayloadCase& c : cases) {
        SCOPED_TRACE(std::string(c.payload) + " " + c.input.substr(0, 300));
        checkCase(c);
    }
}

} // namespace ocpp2test
