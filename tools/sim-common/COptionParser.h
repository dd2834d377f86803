// Command lines of the form "--name value ...". Each option has a handler
// that checks and stores its value; the first refusal ends the parse.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class COptionParser {
public:
    // The handler returns false when the value is not acceptable.
    using Handler = std::function<bool(const std::string& value)>;

    void Add(const std::string& name, Handler handler);
    // False with a one-line reason in error for an unknown option, a missing
    // value or a refused one.
    bool Parse(const std::vector<std::string>& arguments, std::string* error) const;

private:
    std::map<std::string, Handler> handlers;
};

// Decimal digits only, at most max.
bool ParseUnsigned(const std::string& text, uint32_t max, uint32_t* value);

// Seconds with up to three decimals ("2", "0.25") as milliseconds, at most
// about 49 days so that the result still fits the 32-bit clock.
bool ParseSeconds(const std::string& text, uint32_t* milliseconds);

// Milliseconds as seconds with the decimals that are not zero ("2.5").
std::string SecondsText(uint32_t milliseconds);
