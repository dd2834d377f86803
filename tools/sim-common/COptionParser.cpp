/*
 * Walks the arguments in name and value pairs and gives each value to the handler registered under
 * its name. Handlers run during the walk, so options before a refused one have already taken
 * effect. The number helpers write their result only on success and can serve inside such
 * handlers.
 */
#include "sim-common/COptionParser.h"

#include <utility>

void COptionParser::Add(const std::string& name, Handler handler) {
    handlers[name] = std::move(handler);
}

bool COptionParser::Parse(const std::vector<std::string>& arguments, std::string* error) const {
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        const auto found = handlers.find(name);
        if (found == handlers.end()) {
            *error = "unknown option " + name;
            return false;
        }
        if (i + 1 >= arguments.size()) {
            *error = "option " + name + " needs a value";
            return false;
        }
        if (!found->second(arguments[i + 1])) {
            *error = "bad value for " + name + ": " + arguments[i + 1];
            return false;
        }
    }
    return true;
}

bool ParseUnsigned(const std::string& text, uint32_t max, uint32_t* value) {
    // Ten digits stay far below the 64-bit limit, so the sum can't overflow before the range
    // check. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        result = result * 10 + static_cast<uint64_t>(c - '0');
    }
    if (result > max) {
        return false;
    }
    *value = static_cast<uint32_t>(result);
    return true;
}

bool ParseSeconds(const std::string& text, uint32_t* milliseconds) {
    // Gives at most 4000000999 ms, below the 32-bit limit of 4294967295.
    constexpr uint32_t kMaxSeconds = 4000000;
    const std::size_t point = text.find('.');
    uint32_t whole = 0;
    // Without a point, substr takes the whole text. A text such as ".5" is refused, its whole part
    // being empty.
    if (!ParseUnsigned(text.substr(0, point), kMaxSeconds, &whole)) {
        return false;
    }
    uint32_t fraction = 0;
    if (point != std::string::npos) {
        const std::string decimals = text.substr(point + 1);
        if (decimals.empty() || decimals.size() > 3 || !ParseUnsigned(decimals, 999, &fraction)) {
            return false;
        }
        // Scales to thousandths: "25" has two digits, so one pass makes it 250.
        for (std::size_t i = decimals.size(); i < 3; ++i) {
            fraction *= 10;
        }
    }
    *milliseconds = whole * 1000 + fraction;
    return true;
}

std::string SecondsText(uint32_t milliseconds) {
    std::string text = std::to_string(milliseconds / 1000);
    uint32_t fraction = milliseconds % 1000;
    if (fraction == 0) {
        return text;
    }
    // Adding 1000 keeps leading zeros: 50 becomes "1050", then "050", and after trimming "05".
    std::string decimals = std::to_string(fraction + 1000).substr(1);
    while (decimals.back() == '0') {
        decimals.pop_back();
    }
    return text + "." + decimals;
}
