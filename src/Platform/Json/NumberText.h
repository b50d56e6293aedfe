#pragma once

#include <string>

namespace platform {

// A double as Swift's `description` writes it: the shortest digits that read back to the same
// value, "2.0", "500.0", "0.1", "0.0001", "1e-05", "1e+16", "-0.0", "inf", "nan". Numbers below
// 1e-4 in magnitude and above 2^53 use exponent form with at least two exponent digits.
std::string swiftNumberText(double value);

// A finite double as the platform's JSON encoder writes it: swiftNumberText without a trailing
// ".0" ("2", "0.5", "1e-05"). Non-finite values have no JSON form; callers check first.
std::string jsonNumberText(double value);

}  // namespace platform
